#include "page_driver.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace hl::test {

std::string eval_js(WebKitWebView* view, const std::string& body, int timeout_s) {
    struct Result {
        bool done = false;
        std::string text;
    } r;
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
        },
        &r);
    gint64 deadline = g_get_monotonic_time() + gint64(timeout_s) * G_USEC_PER_SEC;
    while (!r.done && g_get_monotonic_time() < deadline) gtk_main_iteration_do(FALSE), g_usleep(1000);
    return r.done ? r.text : "timeout";
}

void spin(int ms) {
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) gtk_main_iteration_do(FALSE), g_usleep(1000);
}

}  // namespace hl::test
