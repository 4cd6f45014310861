// Drives the real desktop window under Xvfb: the page must load from the
// app:// origin under its content security policy, a bridge round trip must
// work from page script, the window must refuse to shrink below 900x600, and
// a screenshot is written for a human to look at.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "page_driver.h"
#include "platform/page_values.h"

namespace {

using hl::test::check;

}  // namespace

int main(int argc, char** argv) {
    std::string shot = argc > 1 ? argv[1] : "window.png";
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/houndlog-smoke-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    // Every setenv in this function comes before open_app_window, so the window starts with these
    // values. A new directory per run means no earlier data can hide the onboarding text that the
    // first check looks for.
    setenv("HOUNDLOG_DATA_DIR", (root / "data").c_str(), 1);
    // A marker value: the page values check further down searches for this host and port and
    // expects not to find it.
    setenv("HOUNDLOG_VENDOR_ORIGIN", "http://127.0.0.1:9", 1);
    // A stand-in default browser registered the freedesktop way, so the real
    // desktop handoff runs and leaves a trace we can read.
    const auto opened_log = root / "opened.txt";
    std::filesystem::create_directories(root / "xdg-data" / "applications");
    std::filesystem::create_directories(root / "xdg-config");
    {
        // The desktop launcher replaces %u with the clicked URL. In sh -c the word after the
        // script becomes $0 and the URL becomes $1, so each opened link adds one line to
        // opened.txt. The enclosing block closes both streams, which flushes the files to disk
        // before the window opens.
        std::ofstream desktop(root / "xdg-data" / "applications" / "stand-in-browser.desktop");
        desktop << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=sh -c 'echo \"$1\" >> "
                << opened_log.string() << "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
        std::ofstream mime(root / "xdg-config" / "mimeapps.list");
        mime << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n"
                "x-scheme-handler/http=stand-in-browser.desktop\n";
    }
    // GLib caches the XDG directories the first time they are asked for, so these must be set
    // before GTK starts.
    setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg-config").c_str(), 1);
    auto& main = hl::test::open_app_window().main;

    // Wait for the page and its script to be ready.
    std::string loaded;
    // Tries up to 100 times and stops once the text test yields true. If it never does, loaded
    // keeps the last result and the check below prints it.
    for (int i = 0; i < 100; ++i) {
        hl::test::spin(100);
        loaded = hl::test::eval_js(main.view, "return [location.href, document.body.innerText.includes('Welcome to HoundLog')];");
        if (loaded.find("true") != std::string::npos) break;
    }
    check(loaded == R"(["app://localhost/",true])", "page loads from app:// and a fresh D shows onboarding (" + loaded + ")");

    // The bridge replies with a JSON string. Parsing it here means eval_js hands back the object
    // itself, not a quoted and escaped string.
    std::string version = hl::test::eval_js(main.view, R"(
        const reply = await window.webkit.messageHandlers.houndlog.postMessage(
            JSON.stringify({cmd: "plugin:app|version", args: {}}));
        return JSON.parse(reply);)");
    check(version == R"({"ok":"1.0.0"})", "bridge round trip from page script (" + version + ")");

    std::string refused = hl::test::eval_js(main.view, R"(
        const reply = await window.webkit.messageHandlers.houndlog.postMessage(
            JSON.stringify({cmd: "plugin:shell|execute", args: {}}));
        return JSON.parse(reply);)");
    check(refused == R"({"err":"Command plugin:shell|execute not allowed by ACL"})", "ACL refusal in the window");

    // new Function throws unless the policy grants unsafe-eval, so reaching the catch shows the
    // policy is in force. The result arrives as JSON, hence the quotes inside the expected text.
    std::string csp = hl::test::eval_js(main.view, R"(
        try { new Function("return 1")(); return "eval allowed"; } catch (e) { return "eval blocked"; })");
    check(csp == R"("eval blocked")", "content security policy applies to the page");

    // The window's vendor origin is the built-in one, whatever the
    // environment says: only serve mode takes a loopback stand-in.
    std::string values = hl::test::eval_js(main.view, "return window.__HOUNDLOG_PAGE__;");
    // Equality alone would still pass if both sides had picked up the environment value, so the
    // marker address is searched for separately.
    check(values == hl::platform::page_values_json(hl::platform::page_values()) &&
              values.find("127.0.0.1:9") == std::string::npos && values.find("\"osPlatform\":\"linux\"") != std::string::npos,
          "page values in the window ignore HOUNDLOG_VENDOR_ORIGIN (" + values + ")");

    // alert() becomes a native message box; answer it as a user would.
    struct AlertSeen { std::string text; } alert_seen;
    // The timer has to be armed before the script runs, because alert() holds the script until the
    // box is answered. It polls every 100 ms and removes itself after answering one dialog.
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<AlertSeen*>(data);
            // The caller owns the list but not the windows in it, so g_list_free is called on both
            // ways out. The text from g_object_get is a copy and is freed too.
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l; l = l->next) {
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    gchar* text = nullptr;
                    g_object_get(l->data, "text", &text, nullptr);
                    seen->text = text ? text : "";
                    g_free(text);
                    gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
                    g_list_free(windows);
                    return G_SOURCE_REMOVE;
                }
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        &alert_seen);
    std::string after_alert = hl::test::eval_js(main.view, "alert('Biscuit barked 3 times'); return 'closed';");
    check(after_alert == R"("closed")" && alert_seen.text == "Biscuit barked 3 times",
          "alert() shows a native message box with its text (" + alert_seen.text + ")");

    // A target=_blank link goes to the desktop's browser, never into the window.
    hl::test::eval_js(main.view, R"(
        const a = document.createElement('a');
        a.href = 'https://example.org/tips?x=1'; a.target = '_blank'; a.textContent = 'tips';
        document.body.appendChild(a); a.click(); return true;)");
    std::string opened;
    // The handler runs in a separate process and may write late, so the log is reopened on each
    // round. While the file is missing, getline leaves opened empty and the loop goes on.
    for (int i = 0; i < 50 && opened.empty(); ++i) {
        hl::test::spin(100);
        std::ifstream in(opened_log);
        std::getline(in, opened);
    }
    check(opened == "https://example.org/tips?x=1", "target=_blank https link opens in the default browser (" + opened + ")");
    std::string still = hl::test::eval_js(main.view, "return location.href;");
    check(still == R"("app://localhost/")", "the window stays on the app (" + still + ")");

    gtk_window_resize(main.window, 500, 400);
    // Resizing is only a request, so the main loop must run before the size is read back.
    hl::test::spin(800);
    int w = 0, h = 0;
    gtk_window_get_size(main.window, &w, &h);
    check(w >= 900 && h >= 600, "window refuses to shrink below 900x600 (got " + std::to_string(w) + "x" + std::to_string(h) + ")");
    gtk_window_resize(main.window, 1200, 800);
    hl::test::spin(800);

    // Screenshot of what the user would see.
    hl::test::spin(500);
    bool shot_done = false;
    // A bare name such as window.png has an empty parent path, which create_directories would
    // reject, so "." is used instead.
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path().empty() ? "." : std::filesystem::path(shot).parent_path());
    struct Shot { bool* done; std::string path; } s{&shot_done, shot};
    webkit_web_view_get_snapshot(
        main.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            // Returns null on failure. done is set either way, so the wait below ends and the file
            // check reports the result.
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            if (surface) {
                cairo_surface_write_to_png(surface, s->path.c_str());
                cairo_surface_destroy(surface);
            }
            *s->done = true;
        },
        &s);
    // Monotonic time is in microseconds, so this allows 10 seconds. The loop iterates without
    // blocking, so the deadline is still tested when no events arrive.
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!shot_done && g_get_monotonic_time() < deadline) gtk_main_iteration_do(FALSE), g_usleep(1000);
    check(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 1000, "screenshot written to " + shot);

    std::filesystem::remove_all(root);
    hl::test::finish_checks();
}
