#pragma once
// Drives the page inside a real WebKitGTK window from test and benchmark
// programs: run page script, pump the GTK loop.
#include <memory>
#include <string>

#include "app/window_start.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace hl::test {

// The toolkit's objects of the window, for driving the page.
struct NativeWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// The app's window as the app opens it (app::open_window): its host with
// every native service and command, the media server, and the window showing
// the app's page once the database is ready.
struct AppWindow {
    std::unique_ptr<app::AppWindow> app;
    NativeWindow main;
    app::Host& host() const { return *app->host; }
    GtkWindow* window() const { return main.window; }
    WebKitWebView* view() const { return main.view; }
};

// Opens it; with no display to open it on, says so ("no display: run under
// xvfb-run") and exits with `no_display_exit`. It stays open until the
// program ends; each call opens another.
AppWindow& open_app_window(int no_display_exit = 1);

// Runs `body` as the body of an async JS function in the page and returns its
// result as JSON text; "JS error: …" when it throws, "timeout" when it does
// not settle within `timeout_s` seconds. The GTK loop runs meanwhile.
std::string eval_js(WebKitWebView* view, const std::string& body, int timeout_s = 60);

// Runs the GTK loop for `ms` milliseconds.
void spin(int ms);

// One line per check ("ok" or "FAIL" and what was checked); the failed ones
// decide the program's exit.
void check(bool ok, const std::string& what);

// Asks the page every 200 ms whether `expression` holds, for at most `timeout_ms`.
bool wait_until(WebKitWebView* view, const std::string& expression, int timeout_ms);

// The standard output of a shell command (ffprobe, sqlite3, …); empty when it
// cannot start.
std::string command_output(const std::string& command);

// Runs `expression` in the page with the page steps the browser tests share
// (tests/support/page_steps.js) defined as `__pageSteps`, and answers what it
// comes to, awaited, as eval_js answers.
std::string page_steps(WebKitWebView* view, const std::string& expression, int timeout_s = 60);

// Runs `body` as page_steps does, as an async function's body, with the
// session checks' helpers defined on window: __bridge and __sql (the page
// steps'), __button(text) (the first button whose text holds it) and
// __clockNow() (the session clock's seconds, 0 without one).
std::string session_steps(WebKitWebView* view, const std::string& body, int timeout_s = 60);

// A JS string literal of `text`, for an expression given to page_steps.
std::string js_string(const std::string& text);

// Walks the onboarding of a fresh data directory, naming the dog `name`;
// true once the Monitor screen shows ("NAME's Monitor").
bool onboard(WebKitWebView* view, const std::string& name);

// Stores a dog named `name` through the page's bridge and reloads the page, so
// that it starts as on a machine with a profile; false (and why, on standard
// error) when the row was not stored.
bool seed_dog(WebKitWebView* view, const std::string& name);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int free_loopback_port();

// Prints PASSED or FAILED and leaves at once: the window's teardown is not
// part of what the program checks.
[[noreturn]] void finish_checks();

}  // namespace hl::test
