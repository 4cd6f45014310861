// Bridge round trips inside the real WebKitGTK window (run under xvfb-run):
// a small call and a 192,000-element byte array posted as one JSON string.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "page_driver.h"

int main() {
    char tmpl[] = "/tmp/houndlog-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // Set before the window is opened, so that code reading it during startup already finds the
    // temporary directory.
    setenv("HOUNDLOG_DATA_DIR", dir.c_str(), 1);
    auto& w = hl::test::open_app_window().main;
    while (hl::test::eval_js(w.view, "return document.body.innerText.includes('Welcome to HoundLog');") != "true") gtk_main_iteration_do(FALSE);
    // Each call is awaited before the next starts, and the median keeps a few slow calls from
    // shifting the result. Array.from matters: JSON.stringify would write a Uint8Array as an
    // object with index keys, not as an array.
    std::string out = hl::test::eval_js(w.view, R"(
        const post = (cmd, args) => window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd, args}));
        const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        const time = async (fn, n) => { const o = []; for (let i = 0; i < n; i++) { const t = performance.now(); await fn(); o.push(performance.now() - t); } return median(o); };
        const data = Array.from(new Uint8Array(192000).map((_, i) => (i * 7) & 255));
        return {
          small_ms: await time(() => post("plugin:app|version", {}), 200),
          bytes192k_ms: await time(() => post("push_video_frame", {data}), 50),
        };)", 600);
    // Drops the opening brace of the returned object, so its members continue the one begun here.
    std::cout << "{\"transport\":\"webkitgtk-message-handler\"," << out.substr(1) << std::endl;
    std::filesystem::remove_all(dir);
    // Skips destructors and exit handlers, so the directory is removed and the output flushed
    // beforehand.
    std::_Exit(0);
}
