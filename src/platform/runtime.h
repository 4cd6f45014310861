#pragma once
// The asynchronous runtime: an io_context for sockets (media server, serve
// mode, monitor server), a task pool for async command bodies (SQLite, the
// monitor commands), and a separate lane for external tool runs. A tool run
// holds its thread until the child exits, often for many seconds; in a lane
// of their own, any number of them cannot keep SQL or the monitor commands
// from answering.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <functional>
#include <thread>
#include <vector>

namespace hl::platform {

class Runtime {
public:
    explicit Runtime(unsigned io_threads = 2, unsigned task_threads = 8, unsigned tool_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    void run_task(std::function<void()> task);
    // Tool runs beyond the lane's threads wait their turn in the lane.
    void run_tool(std::function<void()> task);
    // Stops the sockets, finishes the tasks already queued, and abandons tool
    // runs that have not started (their callers are going away with us).
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool tasks_;
    boost::asio::thread_pool tools_;
    std::vector<std::thread> io_threads_;
    bool stopped_ = false;
};

// Runs `task` on the GLib main loop's thread (the default main context).
void run_on_main(std::function<void()> task);

// The process's main loop (window or serve mode). run_main_loop() runs the
// default context until quit_main_loop() is called and answers its code;
// quitting returns to the owner of the runtime, which then stops children,
// workers and sockets in order before the process exits. A quit requested
// before the loop runs ends the next run at once. Main thread only.
int run_main_loop();
void quit_main_loop(int code);

}  // namespace hl::platform
