// Closing the real desktop window under Xvfb while a filmed session runs: the
// window stays open and the page asks "A session is running. Finish it and
// quit?"; "Keep monitoring" leaves the session running; "Finish and quit"
// ends the row with its statistics, keeps the recording (or the reel made
// from it) on disk and quits. WebKit's mock camera and microphone are
// recorded by the page's own recorder; the mock microphone plays a tone, so
// events are stored through the page's bridge as the listener would.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "page_driver.h"
#include "platform/runtime.h"

namespace {

namespace fs = std::filesystem;
using hl::test::check;
using hl::test::wait_until;
using nlohmann::json;

std::string page(WebKitWebView* view, const std::string& body, int timeout_s = 60) {
    return hl::test::session_steps(view, body, timeout_s);
}

void snapshot(WebKitWebView* view, const fs::path& path) {
    fs::create_directories(path.parent_path());
    struct Shot {
        bool done = false;
        std::string path;
    } shot{false, path.string()};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
                cairo_surface_write_to_png(surface, s->path.c_str());
                cairo_surface_destroy(surface);
            }
            s->done = true;
        },
        &shot);
    for (int i = 0; i < 1000 && !shot.done; ++i) hl::test::spin(10);
    check(fs::exists(path) && fs::file_size(path) > 1000, "screenshot " + path.string());
}

const std::string kDialogShown =
    "[...document.querySelectorAll('[data-testid=quit-dialog]')].some((d) => d.textContent.includes('A session is running. Finish it and quit?'))";

}  // namespace

int main(int argc, char** argv) {
    const fs::path artifacts = argc > 1 ? fs::path(argv[1]) : fs::path("test-artifacts");
    const fs::path data = fs::temp_directory_path() / ("houndlog-quit-window-" + std::to_string(getpid()));
    fs::remove_all(data);
    setenv("HOUNDLOG_DATA_DIR", data.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    auto& app = hl::test::open_app_window(2);
    gtk_window_resize(app.window(), 1200, 900);
    WebKitWebView* view = app.view();
    check(wait_until(view, "window.webkit && document.readyState === 'complete'", 30000), "the page loads");
    hl::test::seed_dog(view, "Biscuit");
    hl::test::spin(1000);
    // Start stays disabled until the page can start (a microphone listed, the model loaded); a click before does nothing.
    check(wait_until(view, "[...document.querySelectorAll('button')].some((b) => b.textContent.includes(\"Start Biscuit's Report Card\") && !b.disabled)", 30000),
          "the Monitor screen offers Start");

    page(view, "window.__button(\"Start Biscuit's Report Card\").click(); return true;");
    check(wait_until(view, "document.querySelector('[role=timer]') !== null", 60000), "the session runs");
    page(view, R"JS(
        const [{ id }] = await window.__sql("SELECT id FROM sessions WHERE ended_at IS NULL ORDER BY id DESC LIMIT 1");
        window.__session = id;
        window.__events = 0;
        setInterval(async () => {
            const at = window.__clockNow();
            if (!document.body.innerText.includes("\u25cf REC") || at < 3 || !document.querySelector("[role=timer]")) return;
            await window.__bridge("plugin:sql|execute", {db: "sqlite:houndlog.db",
                query: "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence) VALUES ($1, $2, 'bark', 0.8)",
                values: [id, at * 1000]}).catch(() => {});
            window.__events++;
        }, 2000);
        return true;)JS");
    check(wait_until(view, "window.__events >= 2 && window.__clockNow() >= 8", 60000), "two events stored while filming");
    const std::string session = page(view, "return window.__session;");

    // The owner closes the window, as its title bar's close button does.
    gtk_window_close(app.window());
    check(wait_until(view, kDialogShown, 5000), "closing during the session asks first");
    check(app.app->window->shown(), "the window stays open while it asks");
    check(page(view, "return document.querySelector('[data-testid=quit-dialog]').textContent;").find("otherwise the next time HoundLog starts") !=
              std::string::npos,
          "the dialog says when the reel is made");
    snapshot(view, artifacts / "quit-dialog-light.png");
    page(view, "document.documentElement.classList.replace('light', 'dark'); return true;");
    hl::test::spin(500);
    snapshot(view, artifacts / "quit-dialog-dark.png");
    page(view, "document.documentElement.classList.replace('dark', 'light'); return true;");

    page(view, "window.__button('Keep monitoring').click(); return true;");
    check(wait_until(view, "document.querySelector('[data-testid=quit-dialog]') === null", 5000), "Keep monitoring closes the question");
    const std::string clock = page(view, "return window.__clockNow();");
    hl::test::spin(2000);
    check(std::stoi(page(view, "return window.__clockNow();")) > std::stoi(clock), "the session runs on");

    gtk_window_close(app.window());
    check(wait_until(view, kDialogShown, 5000), "closing again asks again");
    // The quit the page asks for ends the main loop; the check runs it once
    // the row is ended, and a quit that never came shows as 99.
    page(view, "window.__button('Finish and quit').click(); return true;");
    const std::string finished = "(async () => { const [r] = await window.__sql('SELECT ended_at FROM sessions WHERE id = " + session +
                                 "'); return r && r.ended_at !== null; })()";
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = hl::test::page_steps(view, finished) == "true";
        if (!ended) hl::test::spin(200);
    }
    check(ended, "Finish and quit ends the session's row");
    g_timeout_add_seconds(20, [](gpointer) -> gboolean { hl::platform::quit_main_loop(99); return G_SOURCE_REMOVE; }, nullptr);
    const int code = hl::platform::run_main_loop();
    check(code == 0, "the page quit after finishing (exit code " + std::to_string(code) + ", 99: no quit within 20 s)");
    // The window outlives the loop here, so what the quit left is read from the page.
    const std::string facts = page(view, "const id = " + session + R"JS(;
        const [row] = await window.__sql("SELECT * FROM sessions WHERE id = $1", [id]);
        const [stats] = await window.__sql("SELECT * FROM session_stats WHERE session_id = $1", [id]);
        const recorded = await window.__bridge("list_recorded_sessions", {});
        return JSON.stringify({row, stats: stats ?? null, recorded, reel: await window.__bridge("get_reel_path", {sessionId: id})});)JS");

    json found = json::parse(json::parse(facts).get<std::string>());
    std::cout << "found " << found.dump() << "\n";
    check(found["row"]["duration_seconds"].is_number() && found["row"]["duration_seconds"].get<int>() >= 8,
          "the row has the session's length");
    check(found["stats"].is_object() && found["stats"]["total_vocalizations"].get<int>() >= 2, "the row has its statistics");
    const bool recording_kept = found["recorded"].is_array() && std::find(found["recorded"].begin(), found["recorded"].end(),
                                                                          json(std::stoi(session))) != found["recorded"].end();
    const bool reel_made = found["reel"].is_string();
    check(recording_kept || reel_made, "the recording is on disk for the next start's recovery, or the reel was made from it");
    std::cout << (reel_made ? "the reel was made before quitting\n" : "the reel is left to the next start's recovery\n");

    // A page that cannot ask must not keep the window open for good: with the
    // guard set behind the page's back (so nothing reads the desktop
    // channel), the first close is held and the second one closes.
    // The idle card says "Report card ready" once the reel job has ended, made
    // or failed (here the events were stored past the listener, so the page
    // starts no reel job and the next start's recovery cuts it).
    check(wait_until(view, "document.body.innerText.includes('Report card ready')", 90000),
          "the reel job ends, so the page no longer guards the closing");
    std::cout << "reel after the job: " << page(view, "return await window.__bridge('get_reel_path', {sessionId: " + session + "});") << "\n";
    hl::test::spin(1000);
    page(view, "await window.__bridge('set_close_guard', {active: true}); return true;");
    gtk_window_close(app.window());
    hl::test::spin(1000);
    check(app.app->window->shown(), "the first close is held for the page");
    gtk_window_close(app.window());
    hl::test::spin(500);
    check(!app.app->window->shown(), "a close request the page left unread lets the next close close the window");
    fs::remove_all(data);
    hl::test::finish_checks();
}
