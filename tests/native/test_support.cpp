/*
 * Gives each test a scratch directory and turns the dispatcher's callback answer into a return
 * value by polling GLib's default main context on the calling thread.
 */
#include "test_support.h"

#include <glib.h>
#include <stdlib.h>

#include <stdexcept>

namespace hl::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "houndlog-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so `tmpl` then holds the real
    // path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bridge::Outcome call(bridge::Dispatcher& d, const std::string& request, int timeout_ms) {
    bool done = false;
    bridge::Outcome result;
    d.dispatch(request, [&](bridge::Outcome o) {
        result = std::move(o);
        done = true;
    });
    // The monotonic clock counts microseconds: 20000 ms becomes 20000000.
    gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE), g_usleep(200);
    if (!done) throw std::runtime_error("no answer within the timeout: " + request.substr(0, 120));
    return result;
}

}  // namespace hl::test
