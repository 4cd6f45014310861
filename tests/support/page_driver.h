#pragma once
// Drives the page inside a real WebKitGTK window from test and benchmark
// programs: run page script, pump the GTK loop.
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace hl::test {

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

// Prints PASSED or FAILED and leaves at once: the window's teardown is not
// part of what the program checks.
[[noreturn]] void finish_checks();

}  // namespace hl::test
