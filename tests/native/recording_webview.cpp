// A filmed live session in the real desktop window under Xvfb with WebKit's
// mock camera and microphone. WebKitGTK's MediaRecorder writes no WebM, so
// the page's own WebCodecs recorder films the session: the recording grows
// while the session runs, is WebM with a video and a sound stream, lasts as
// long as the session, and ffmpeg cuts a clip with both streams from it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "page_driver.h"
#include "recording_probe.h"

namespace {

using hl::test::check;
using hl::test::wait_until;

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The kinds of a media file's streams, sorted and comma-joined ("audio,video").
std::string stream_kinds(const std::filesystem::path& file) {
    std::istringstream lines(hl::test::command_output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + quoted(file)));
    std::string line, joined;
    std::vector<std::string> kinds;
    while (std::getline(lines, line))
        if (!line.empty()) kinds.push_back(line);
    std::sort(kinds.begin(), kinds.end());
    for (const auto& k : kinds) joined += (joined.empty() ? "" : ",") + k;
    return joined;
}

constexpr const char* kBridge = R"(
    window.__bridge = __pageSteps.bridge;  // the shared page steps' own
    window.__button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.includes(text));
)";

// Runs `body` in the page with the helpers above defined (a reload drops them).
std::string page(WebKitWebView* view, const std::string& body, int timeout_s = 60) {
    return hl::test::page_steps(view, std::string("(async () => {") + kBridge + body + "\n})()", timeout_s);
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/houndlog-recording-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    const std::filesystem::path data = root / "data";
    setenv("HOUNDLOG_DATA_DIR", data.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    const std::string shot = argc > 1 ? argv[1] : "";
    auto& main = hl::test::open_app_window().main;
    gtk_window_resize(main.window, 1200, 1000);
    WebKitWebView* view = main.view;

    // A dog's profile, so the app opens on the Monitor screen.
    check(wait_until(view, "window.webkit && document.readyState === 'complete'", 30000), "the app loads");
    check(hl::test::seed_dog(view, "Biscuit"), "profile stored");
    hl::test::spin(1000);
    // Start stays disabled until the page can start (a microphone listed, the model loaded); a click before does nothing.
    bool idle = wait_until(view, "document.body && [...document.querySelectorAll('button')].some((b) => b.textContent.includes(\"Start Biscuit's Report Card\") && !b.disabled)", 30000);
    check(idle, "the Monitor screen shows the start button");
    if (!idle) std::_Exit(1);
    hl::test::page_steps(view, "__pageSteps.watchProblems({ console: true })");
    std::string webm = hl::test::eval_js(view, "return MediaRecorder.isTypeSupported('video/webm');");
    std::cout << "     MediaRecorder writes WebM: " << webm << std::endl;

    page(view, "window.__button(\"Start Biscuit's Report Card\").click(); return true;");
    bool running = wait_until(view, "document.querySelector('[role=timer]')", 60000);
    check(running, "the session runs");
    if (!running) std::_Exit(1);
    const auto started = std::chrono::steady_clock::now();
    check(wait_until(view, "document.body.textContent.includes('● REC')", 10000), "the camera card shows ● REC");
    check(wait_until(view, "document.querySelector('[aria-label=\"Camera Preview\"] video')?.videoWidth > 0", 10000),
          "the preview plays the camera");

    std::string session = page(view, "return (await window.__bridge('plugin:sql|select', {db: 'sqlite:houndlog.db', query: 'SELECT id FROM sessions', values: []}))[0].id;");
    const std::filesystem::path folder = data / "clips" / session;
    const std::filesystem::path full = folder / "full_recording.webm";
    hl::test::spin(6000);
    const auto size_of = [](const std::filesystem::path& p) { std::error_code ec; auto n = std::filesystem::file_size(p, ec); return ec ? std::uintmax_t(0) : n; };
    const auto first = size_of(full);
    hl::test::spin(4500);
    const auto later = size_of(full);
    check(first > 0 && later > first, "the recording grows piece by piece (" + std::to_string(first) + " then " + std::to_string(later) + " bytes)");
    hl::test::spin(12000);

    // What a crash would leave: the pictures must reach the file while the
    // session runs, not wait in the page's muxer for the sound to catch up.
    {
        const double so_far = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::filesystem::path copy = folder.parent_path() / "recording_so_far.webm";
        std::filesystem::copy_file(full, copy, std::filesystem::copy_options::overwrite_existing);
        const double video_so_far = hl::test::stream_end(copy, 'v');
        const double audio_so_far = hl::test::stream_end(copy, 'a');
        std::cout << "     after " << so_far << " s the file holds video to " << video_so_far << " s, sound to " << audio_so_far << " s"
                  << std::endl;
        check(video_so_far >= so_far - 8.0 && audio_so_far >= so_far - 8.0,
              "pictures and sound reach the file during the session, within 8 s");
        std::filesystem::remove(copy);
    }

    if (!shot.empty()) {
        bool done = false;
        struct Shot { bool* done; std::string path; } s{&done, shot};
        std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer p) {
                auto* s = static_cast<Shot*>(p);
                if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
                    cairo_surface_write_to_png(surface, s->path.c_str());
                    cairo_surface_destroy(surface);
                }
                *s->done = true;
            },
            &s);
        for (int i = 0; i < 100 && !done; ++i) hl::test::spin(100);
    }

    page(view, "window.__button('Finish Report Card').click(); return true;");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    check(wait_until(view, "[...document.querySelectorAll('button')].some((b) => b.textContent.includes(\"Start Biscuit's Report Card\"))", 30000), "the session finishes");
    std::string duration = page(view, "return (await window.__bridge('plugin:sql|select', {db: 'sqlite:houndlog.db', query: 'SELECT duration_seconds FROM sessions', values: []}))[0].duration_seconds;");
    const double session_seconds = std::atof(duration.c_str());

    // Nothing barked at the mock microphone, so no reel job: the recording stays.
    check(std::filesystem::exists(full), "the recording is on disk after the finish");
    const std::string kinds = stream_kinds(full);
    check(kinds == "audio,video", "the recording is WebM with a video and a sound stream (" + kinds + ")");
    const std::string format = hl::test::command_output("ffprobe -v error -show_entries format=format_name -of csv=p=0 " + quoted(full));
    check(format.find("matroska,webm") != std::string::npos, "the container is WebM (" + format.substr(0, format.find('\n')) + ")");
    const double video_end = hl::test::stream_end(full, 'v');
    const double audio_end = hl::test::stream_end(full, 'a');
    std::cout << "     session " << session_seconds << " s (" << wall << " s on the test's clock), video to " << video_end
              << " s, sound to " << audio_end << " s, " << size_of(full) << " bytes" << std::endl;
    // The session's clock starts before the camera opens; in this webview the
    // camera and the recorder take about two seconds to deliver their first
    // picture, which the recording cannot hold.
    check(std::abs(video_end - session_seconds) <= 3.0 && std::abs(audio_end - session_seconds) <= 3.0,
          "video and sound last as long as the session, within 3 s");
    check(std::abs(video_end - audio_end) <= 0.5, "sound and pictures end together, within 0.5 s");

    std::string clip = page(view, "return await window.__bridge('extract_video_clip', {inputPath: " +
                                                   std::string("\"") + full.string() + "\", startSec: 5, durationSec: 2.5, outputPath: \"" +
                                                   (folder / "clip_5000ms.mp4").string() + "\"});");
    check(clip.find("clip_5000ms.mp4") != std::string::npos && stream_kinds(folder / "clip_5000ms.mp4") == "audio,video",
          "ffmpeg cuts a clip with both streams from it (" + clip + ")");

    // The update check has nothing to do with filming and fails where no release feed is set up.
    std::string problems = hl::test::eval_js(view, "return window.__problems.filter((p) => !p.startsWith('Failed to check for updates:'));");
    check(problems == "[]", "no page errors (" + problems + ")");

    std::filesystem::remove_all(root);
    hl::test::finish_checks();
}
