// Bridge round trips inside the real WebKitGTK window (run under xvfb-run):
// a small call and a 192,000-element byte array posted as one JSON string.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/host.h"
#include "platform/webview_gtk.h"

static std::string eval_async(WebKitWebView* view, const std::string& body) {
    struct R { bool done = false; std::string text; } r;
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<R*>(data);
            GError* e = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &e);
            if (v) {
                gchar* s = jsc_value_to_string(v);
                r->text = s;
                g_free(s);
                g_object_unref(v);
            } else {
                r->text = e ? e->message : "error";
                g_clear_error(&e);
            }
            r->done = true;
        },
        &r);
    while (!r.done) gtk_main_iteration_do(TRUE);
    return r.text;
}

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/houndlog-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("HOUNDLOG_DATA_DIR", dir.c_str(), 1);
    if (!gtk_init_check(&argc, &argv)) return 1;
    GtkWindow* slot = nullptr;
    auto host = hl::app::build_host([&] { return slot; });
    auto w = hl::platform::create_main_window(*host);
    slot = w.window;
    while (eval_async(w.view, "return document.body.innerText.includes('Welcome to HoundLog');") != "true") gtk_main_iteration_do(FALSE);
    std::string out = eval_async(w.view, R"(
        const post = (cmd, args) => window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd, args}));
        const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        const time = async (fn, n) => { const o = []; for (let i = 0; i < n; i++) { const t = performance.now(); await fn(); o.push(performance.now() - t); } return median(o); };
        const data = Array.from(new Uint8Array(192000).map((_, i) => (i * 7) & 255));
        return {
          small_ms: await time(() => post("plugin:app|version", {}), 200),
          bytes192k_ms: await time(() => post("push_video_frame", {data}), 50),
        };)");
    std::cout << "{\"transport\":\"webkitgtk-message-handler\"," << out.substr(1) << std::endl;
    std::filesystem::remove_all(dir);
    std::_Exit(0);
}
