// The session report in the real desktop window under Xvfb: the reel plays
// and seeks through the loopback media server, and Copy to Clipboard, clicked
// with the real pointer (xdotool), puts a real image/png on the desktop
// clipboard, read back with xclip.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "page_driver.h"

namespace {

using hl::test::check;
using hl::test::wait_until;

// Runs a command on another thread while the GTK loop keeps running: the
// window owns the clipboard and must answer the reader's selection requests.
std::string run_while_spinning(const std::string& command) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread reader([&] {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
            pclose(pipe);
        }
        done = true;
    });
    for (int i = 0; i < 150 && !done; ++i) hl::test::spin(100);
    reader.join();
    return out;
}

std::uint32_t be32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// A finished session of ten minutes with one bark, stored through the page's
// own bridge and the real SQL service; on a fresh data directory it is session 1.
const char* kSeed = R"JS((async () => {
    await __pageSteps.seedProfile("Biscuit");
    const [id] = await __pageSteps.seedSessions({
      rows: [{ started_at: "2024-03-04 09:05:00", ended_at: "2024-03-04 09:15:00", duration_seconds: 600 }],
      stats: () => ({ total: 1, rate: 0.1, ttf: 95, streak: 505, quiet: 0.99, barks: 1, howls: 0, whimpers: 0 }),
    });
    await __pageSteps.seedEvents(id, [{ offsetMs: 95000, type: "bark", confidence: 0.9 }]);
    return id === 1;
})())JS";

}  // namespace

int main() {
    char tmpl[] = "/tmp/houndlog-report-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    const std::filesystem::path data = root / "data";
    setenv("HOUNDLOG_DATA_DIR", data.c_str(), 1);
    auto& main = hl::test::open_app_window().main;

    check(wait_until(main.view, "window.webkit && document.body && document.body.innerText.includes('Welcome to HoundLog')", 30000),
          "the page loads");
    check(hl::test::page_steps(main.view, kSeed) == "true", "a finished session is stored through the page's bridge");

    // A four-second reel, as the reel job leaves it in the session's folder.
    std::filesystem::create_directories(data / "clips" / "1");
    const std::string reel = (data / "clips" / "1" / "reel.mp4").string();
    const std::string make_reel =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k -movflags +faststart -shortest '" + reel + "'";
    check(std::system(make_reel.c_str()) == 0, "ffmpeg makes the reel");

    webkit_web_view_load_uri(main.view, "app://localhost/session/1");
    bool shown = wait_until(main.view, "document.querySelector('[data-testid=reel-card] video')", 30000);
    check(shown, "the report shows the reel card");
    if (!shown) return 1;

    std::string played = hl::test::eval_js(main.view, R"JS(
        const v = document.querySelector("[data-testid=reel-card] video");
        v.muted = true;
        await v.play();
        const t0 = performance.now();
        while (v.currentTime < 0.3 && performance.now() - t0 < 30000) await new Promise((r) => setTimeout(r, 100));
        const state = { paused: v.paused, readyState: v.readyState, error: v.error && v.error.message };
        v.pause();
        const played = v.currentTime;
        const seeked = new Promise((r) => v.addEventListener("seeked", r, { once: true }));
        v.currentTime = 3.2;
        await seeked;
        const seekable = v.seekable.length ? v.seekable.end(0) : 0;
        return { src: v.currentSrc.replace(/token=\w+/, "token=…"), played: played >= 0.3, state, at: Math.round(v.currentTime * 10) / 10,
                 seekable: Math.round(seekable), time: document.querySelector("[data-testid=reel-card] [data-testid=video-time]").textContent };)JS",
                                             70);
    std::cout << "     " << played << std::endl;
    check(played.find(R"("src":"http://127.0.0.1:)") != std::string::npos, "the reel comes from the loopback media server");
    check(played.find(R"("played":true)") != std::string::npos, "the reel plays");
    check(played.find(R"("at":3.2)") != std::string::npos && played.find(R"("seekable":4)") != std::string::npos,
          "the reel seeks to 3.2 s and its whole length is seekable (Range requests)");
    check(played.find(R"("time":"0:03 / 0:04")") != std::string::npos, "the player's time follows the seek");

    // Share, then Copy to Clipboard with a real pointer click: the page's
    // clipboard write needs the user's own gesture, which a script click is not.
    hl::test::eval_js(main.view, "document.querySelector('[data-testid=share]').click(); return true;");
    check(wait_until(main.view, "document.querySelector('img[alt=\"Report card preview\"]')", 30000), "the share dialog shows the preview");
    std::string at = hl::test::eval_js(main.view, R"JS(
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Copy to Clipboard");
        const r = button.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];)JS");
    int x = 0, y = 0, ox = 0, oy = 0;
    std::sscanf(at.c_str(), "[%d,%d]", &x, &y);
    GtkAllocation box;
    gtk_widget_get_allocation(GTK_WIDGET(main.view), &box);
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main.view)), &ox, &oy);
    if (!gtk_widget_get_has_window(GTK_WIDGET(main.view))) ox += box.x, oy += box.y;
    run_while_spinning("xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1 2>&1");
    check(wait_until(main.view, "[...document.querySelectorAll('button')].some((b) => b.textContent === 'Copied!')", 10000),
          "the button reads Copied!");

    std::string targets = run_while_spinning("xclip -selection clipboard -t TARGETS -o 2>&1");
    check(targets.find("image/png") != std::string::npos, "the clipboard offers image/png");
    std::string png = run_while_spinning("xclip -selection clipboard -t image/png -o 2>/dev/null");
    check(png.size() > 24 && png.compare(1, 3, "PNG") == 0 && be32(png, 16) == 2160 && be32(png, 20) == 2160,
          "xclip reads back a 2160 × 2160 PNG (" + std::to_string(png.size()) + " bytes)");

    std::filesystem::remove_all(root);
    hl::test::finish_checks();
}
