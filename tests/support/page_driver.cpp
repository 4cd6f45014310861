/*
 * Opens the app's window and runs JavaScript in its page, turning WebKit's asynchronous answers
 * into plain strings by pumping the GTK loop until they come. eval_js is the base: wait_until
 * repeats it, page_steps puts the shared script in front of it, and onboard, seed_dog and
 * session_steps build on page_steps. They iterate GTK's main loop themselves, so they belong on
 * the thread that runs GTK. check adds failures to a process-wide counter that finish_checks turns
 * into the exit code, so finish_checks comes last.
 */
#include "page_driver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "window/gtk_window.h"

// tests/support/page_steps.js, NUL-terminated (see the top-level CMakeLists).
extern "C" const char hl_page_steps[];

namespace hl::test {

AppWindow& open_app_window(int no_display_exit) {
    // Never freed: the programs that use it end with _Exit.
    auto* w = new AppWindow;
    try {
        w->app = app::open_window(app::read_run_context(), nullptr, nullptr);
    } catch (const app::NoDisplay&) {
        std::cerr << "no display: run under xvfb-run" << std::endl;
        std::_Exit(no_display_exit);
    } catch (const std::exception& e) {
        std::cerr << "cannot open the app's window: " << e.what() << std::endl;
        std::_Exit(1);
    }
    w->main = {window::gtk_window_of(*w->app->window), window::web_view_of(*w->app->window)};
    return *w;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
        // The exit status is dropped: a command that fails after it started yields whatever it had
        // printed. One the shell cannot find yields an empty string.
        pclose(pipe);
    }
    return out;
}

std::string eval_js(WebKitWebView* view, const std::string& body, int timeout_s) {
    // Shared with the callback: after a timeout it may still arrive, and then
    // it, not this frame, owns the result.
    struct Result {
        bool done = false;
        // Decides who deletes the Result: this frame normally, the callback once this is set. The
        // callback is dispatched by the loop pumped below, on the same thread, so plain bools are
        // enough.
        bool abandoned = false;
        std::string text;
    };
    auto* r = new Result;
    // The result is JSON text: "return 1 + 1;" gives 2, while "return 'a';" gives "a" with its
    // quotes. The body must not end in a // comment, which would swallow the closing brackets.
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
            if (v) {
                gchar* s = jsc_value_to_string(v);
                r->text = s;
                g_free(s);
                g_object_unref(v);
            } else {
                r->text = std::string("JS error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            }
            r->done = true;
            if (r->abandoned) delete r;
        },
        r);
    // The clock counts microseconds. The iteration does not block when nothing is pending, so the
    // 1 ms sleep keeps the wait from taking a whole core.
    gint64 deadline = g_get_monotonic_time() + gint64(timeout_s) * G_USEC_PER_SEC;
    while (!r->done && g_get_monotonic_time() < deadline) gtk_main_iteration_do(FALSE), g_usleep(1000);
    if (!r->done) {
        // From here on the callback owns r, and this frame must not touch it again.
        r->abandoned = true;
        return "timeout";
    }
    std::string text = std::move(r->text);
    delete r;
    return text;
}

void spin(int ms) {
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) gtk_main_iteration_do(FALSE), g_usleep(1000);
}

namespace {
int failed_checks = 0;
}

void check(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    if (!ok) ++failed_checks;
}

bool wait_until(WebKitWebView* view, const std::string& expression, int timeout_ms) {
    // Bounded by the clock, not by the number of questions: a page that stops
    // answering makes the check fail in time instead of hanging it.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (true) {
        const gint64 left_s = (deadline - g_get_monotonic_time()) / G_USEC_PER_SEC;
        // eval_js takes whole seconds: 2500 ms left gives 2, and 500 ms left gives 0, raised to 1
        // so that the page has time to answer. The wait may therefore overrun its limit by up to
        // about a second.
        std::string answer = eval_js(view, "return !!(" + expression + ");", int(std::max<gint64>(1, left_s)));
        if (answer == "true") return true;
        if (answer == "timeout") std::cerr << "the page did not answer within the wait for: " << expression << std::endl;
        // Tested after the question, so the page is asked at least once even with a limit of 0. A
        // "JS error" answer counts as not yet true and is asked again.
        if (g_get_monotonic_time() >= deadline) return false;
        spin(200);
    }
}

std::string page_steps(WebKitWebView* view, const std::string& expression, int timeout_s) {
    // The newline keeps a // comment at the script's end from swallowing the return. The
    // parentheses mean that only an expression fits here, not statements.
    return eval_js(view, std::string(hl_page_steps) + "\nreturn await (" + expression + ");", timeout_s);
}

// JSON escaping also serves JavaScript: Max "M" becomes "Max \"M\"". dump() throws on text that is
// not valid UTF-8.
std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

std::string session_steps(WebKitWebView* view, const std::string& body, int timeout_s) {
    // __clockNow folds the parts from the left, times 60 at each step: "1:02:03" gives 1, then 62,
    // then 3723.
    static const char* const kHelpers = R"(
    window.__bridge = __pageSteps.bridge;
    window.__sql = __pageSteps.select;
    window.__button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.includes(text));
    window.__clockNow = () => (document.querySelector("[role=timer]")?.textContent ?? "0:00").split(":").reduce((a, p) => a * 60 + Number(p), 0);
)";
    // Calling the async function on the spot turns the statements of `body` into the single
    // expression page_steps needs.
    return page_steps(view, std::string("(async () => {") + kHelpers + body + "\n})()", timeout_s);
}

bool onboard(WebKitWebView* view, const std::string& name) {
    return page_steps(view, "__pageSteps.onboard(" + js_string(name) + ")", 30) == "true";
}

bool seed_dog(WebKitWebView* view, const std::string& name) {
    // reload() only starts the reload, so a true answer means the row is stored, not that the new
    // page is up; follow it with wait_until.
    const std::string stored =
        page_steps(view, "__pageSteps.seedProfile(" + js_string(name) + ").then(() => { location.reload(); return true; })");
    if (stored != "true") std::cerr << "storing the dog " << name << " failed: " << stored << std::endl;
    return stored == "true";
}

int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is still 0, which makes the kernel pick a free port; getsockname then reads which
    // one. The socket is closed so that the caller can bind that port itself.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

void finish_checks() {
    std::cout << (failed_checks ? "FAILED" : "PASSED") << std::endl;
    // _Exit flushes no streams, so the std::endl above is what gets the verdict out.
    std::_Exit(failed_checks ? 1 : 0);
}

}  // namespace hl::test
