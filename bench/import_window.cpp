// A 10-minute recording imported end to end in the real WebKitGTK window (run
// under xvfb-run): the Import Video tab is driven like a user would, the GTK
// open dialog is answered by this program, and the page times each step of
// the job from its card. Printed: step times, the real-time factors of the
// analysis and of the whole, and the longest gap of a 5 ms page timer while
// the analysis runs (the longest main-thread task, give or take the timer).
//
//   xvfb-run -a build-x/bench/import_window [recording] [worker|page]
// The default recording is the one bench/import_chromium.mjs makes:
// $TMPDIR/houndlog-bench-import/dog-600s.mp4 (600 s, barks every 30 s).
// "page" keeps the analysis on the page's thread (as when no worker can
// start), for a side-by-side run; "worker", as shipped, is the default.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "page_driver.h"

namespace fs = std::filesystem;

namespace {

std::string chosen_path;

// Answers the open dialog with the recording once the chooser has selected it.
gboolean answer_dialog(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        auto* chooser = GTK_FILE_CHOOSER(w->data);
        gchar* current = gtk_file_chooser_get_filename(chooser);
        bool ready = current && chosen_path == current;
        g_free(current);
        if (ready) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
        else gtk_file_chooser_set_filename(chooser, chosen_path.c_str());
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path recording = argc > 1 ? fs::path(argv[1]) : fs::path(tmp && *tmp ? tmp : "/tmp") / "houndlog-bench-import" / "dog-600s.mp4";
    if (!fs::exists(recording)) {
        std::cerr << "no recording at " << recording << " (run bench/import_chromium.mjs once to make it)\n";
        return 1;
    }
    const std::string analysis = argc > 2 ? argv[2] : "worker";
    if (analysis != "worker" && analysis != "page") {
        std::cerr << "analysis must be worker or page, not " << analysis << "\n";
        return 1;
    }
    chosen_path = fs::absolute(recording).string();
    char tmpl[] = "/tmp/houndlog-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    setenv("HOUNDLOG_DATA_DIR", (dir / "data").c_str(), 1);
    fs::create_directories(dir / "tmp");
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    auto& w = hl::test::open_app_window();

    while (hl::test::eval_js(w.view(), "return document.body.innerText.includes('Welcome to HoundLog');") != "true")
        gtk_main_iteration_do(FALSE);
    // A named dog, so the page opens on the Monitor screen.
    hl::test::eval_js(w.view(), R"JS(
        await window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd: "plugin:sql|execute", args: {
          db: "sqlite:houndlog.db",
          query: "INSERT INTO pet_profile (id, name, telemetry_enabled, updated_at) VALUES (1, 'Biscuit', 0, datetime('now'))",
          values: []}}));
        return true;)JS");
    webkit_web_view_load_uri(w.view(), (std::string(hl::window::kAppOrigin) + "/?analysis=" + analysis).c_str());
    for (int i = 0; i < 3000; ++i) {
        hl::test::spin(20);
        if (hl::test::eval_js(w.view(), "return !!document.querySelector('[role=tab]');") == "true") break;
    }

    g_timeout_add(100, answer_dialog, nullptr);
    std::string out = hl::test::eval_js(w.view(), R"JS(
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.includes(text));
        const until = async (fn, ms = 600000) => { const end = performance.now() + ms; for (;;) { const v = fn(); if (v) return v; if (performance.now() > end) throw new Error("timed out"); await sleep(20); } };
        // Radix tabs switch on mouse down.
        byText("[role=tab]", "Import Video").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
        (await until(() => byText("button", "Choose video"))).click();
        await until(() => document.querySelector("[data-testid=chosen-file]"));
        const marks = {};
        let analyzing = false, last = performance.now(), longestGap = 0;
        const lag = setInterval(() => { const now = performance.now(); if (analyzing) longestGap = Math.max(longestGap, now - last); last = now; }, 5);
        const poll = setInterval(() => {
          const now = performance.now();
          for (const line of document.querySelectorAll("[data-step]")) {
            const m = (marks[line.dataset.step] ??= {});
            const s = line.dataset.status;
            if (s !== "pending" && m.start === undefined) m.start = now;
            if ((s === "done" || s === "error") && m.end === undefined) m.end = now;
            if (line.dataset.step === "analyze") analyzing = s === "running";
          }
        }, 10);
        // Why the analysis stayed in the page, if it did (WebKit lists no worker scripts among the resources).
        const warnings = [];
        const warn = console.warn;
        console.warn = (...args) => { warnings.push(args.map(String).join(" ")); warn(...args); };
        const t0 = performance.now();
        byText("button", "Create Biscuit").click();
        await until(() => byText("h2", "Import Complete"));
        const total = performance.now() - t0;
        clearInterval(lag); clearInterval(poll);
        const steps = Object.fromEntries(Object.entries(marks).map(([k, m]) => [k, Math.round(m.end - m.start)]));
        const failed = [...document.querySelectorAll("[data-step]")].filter((l) => l.dataset.status !== "done").map((l) => l.dataset.step);
        // How the extracted sound was read: fetched from the media server, or as bytes on the bridge.
        const wav_fetches = performance.getEntriesByType("resource").filter((e) => e.name.includes("houndlog_audio_")).length;
        const worker_started = performance.getEntriesByType("resource").some((e) => e.name.includes("analysis.worker"));
        console.warn = warn;
        // What the analysis found, so a fast run that found nothing shows.
        const rows = await window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd: "plugin:sql|select", args: {
          db: "sqlite:houndlog.db", query: "SELECT COUNT(*) AS n FROM vocalization_events", values: []}}));
        const found = JSON.parse(typeof rows === "string" ? rows : JSON.stringify(rows));
        return { steps_ms: steps, total_ms: Math.round(total), failed_steps: failed, found, wav_fetches, worker_started, warnings,
                 analyze_ms: marks.analyze.end - marks.analyze.start, longest_timer_gap_during_analysis_ms: Math.round(longestGap) };)JS",
                                              1200);
    std::cout << "{\"run\":\"webkitgtk_window\",\"analysis_in\":\"" << analysis << "\",\"recording\":\""
              << recording.filename().string() << "\"," << out.substr(1) << std::endl;
    fs::remove_all(dir);
    std::_Exit(0);
}
