#pragma once
// The asynchronous runtime: an io_context for sockets (media server, serve
// mode, monitor server) and a task pool for async command bodies, which may
// block on child processes or SQLite without holding up the network threads.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <functional>
#include <thread>
#include <vector>

namespace hl::platform {

class Runtime {
public:
    explicit Runtime(unsigned io_threads = 2, unsigned task_threads = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    void run_task(std::function<void()> task);
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool tasks_;
    std::vector<std::thread> io_threads_;
    bool stopped_ = false;
};

// Runs `task` on the GLib main loop's thread (the default main context).
void run_on_main(std::function<void()> task);

}  // namespace hl::platform
