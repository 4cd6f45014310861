#include "platform/runtime.h"

#include <boost/asio/post.hpp>
#include <glib.h>

#include <memory>

namespace hl::platform {

Runtime::Runtime(unsigned io_threads, unsigned task_threads, unsigned tool_threads)
    : guard_(boost::asio::make_work_guard(io_)), tasks_(task_threads), tools_(tool_threads) {
    for (unsigned i = 0; i < io_threads; ++i) io_threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::run_task(std::function<void()> task) { boost::asio::post(tasks_, std::move(task)); }

void Runtime::run_tool(std::function<void()> task) { boost::asio::post(tools_, std::move(task)); }

void Runtime::stop() {
    if (stopped_) return;
    stopped_ = true;
    guard_.reset();
    io_.stop();
    for (auto& t : io_threads_)
        if (t.joinable()) t.join();
    // Work posted just before the stop still runs once: a server that was
    // stopped has posted the closing of its connections, and a connection
    // that owns itself until it closes would otherwise outlive the
    // io_context (a leak LeakSanitizer reported). Closing makes the pending
    // operations ready, so they run here too; whatever is still waiting
    // after that is dropped with the io_context.
    io_.restart();
    for (int i = 0; i < 100000 && io_.poll_one() > 0; ++i) {
    }
    tasks_.join();
    tools_.stop();
    tools_.join();
}

namespace {
GMainLoop* g_loop = nullptr;
bool g_quit_requested = false;
int g_quit_code = 0;
}  // namespace

int run_main_loop() {
    if (!g_quit_requested) {
        g_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(g_loop);
        g_main_loop_unref(g_loop);
        g_loop = nullptr;
    }
    g_quit_requested = false;
    return g_quit_code;
}

void quit_main_loop(int code) {
    g_quit_code = code;
    g_quit_requested = true;
    if (g_loop) g_main_loop_quit(g_loop);
}

void run_on_main(std::function<void()> task) {
    // An idle source, not g_main_context_invoke: invoke runs the task on the
    // calling thread whenever the context happens to be unowned at that
    // moment, which would answer the webview from a worker.
    auto* heap = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace hl::platform
