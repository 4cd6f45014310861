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

}  // namespace hl::test
