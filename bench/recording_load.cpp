// The cost of filming a session in the real desktop window (run under
// xvfb-run, with WebKit's mock camera and microphone): the detection lab page
// listens and classifies as a live session does, first alone, then together
// with the camera and the page's own WebM recorder (WebCodecs + webm-muxer),
// whose pieces are appended to a recording file over the bridge.
//
// Per phase: CPU of the whole process tree (this UI process and every WebKit
// child) and of the web process's main thread, in per cent of one core; the
// classifier's median per one-second chunk. For the recording: main-thread
// ms per second of recording (the recorder's own accounting plus the
// appends), file size per minute, and the drift between sound and pictures.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/recording_load [seconds per phase]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "page_driver.h"
#include "process_figures.h"
#include "recording_probe.h"

namespace {

namespace fs = std::filesystem;

// CPU ticks of this process and all its descendants.
long long tree_ticks() {
    long long total = 0;
    for (const auto& [pid, process] : hl::test::app_processes()) total += process.cpu_ticks;
    return total;
}

// The web process: this process's child running WebKitWebProcess (named by
// its command line: /proc's comm holds only its first 15 characters).
int web_process() {
    for (const auto& [pid, process] : hl::test::app_processes())
        if (process.name == "WebKitWebProcess" && process.ppid == getpid()) return pid;
    return -1;
}

long long main_thread_ticks(int pid) {
    auto stat = hl::test::read_proc_stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    return stat ? stat->cpu_ticks : 0;
}

struct Phase {
    double tree_cpu = 0;    // % of one core
    double main_cpu = 0;    // % of one core
    double median_ms = 0;   // classifier per chunk
};

// Runs `seconds` of listening (and whatever else runs), classifying a chunk
// about every 1.3 s on top, as the listener's own chunks arrive.
Phase measure(WebKitWebView* view, int web_pid, int seconds) {
    const long hz = sysconf(_SC_CLK_TCK);
    const long long tree0 = tree_ticks(), main0 = main_thread_ticks(web_pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<double> times;
    int seed = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        times.push_back(std::atof(hl::test::eval_js(view, "return await window.__detectionLab.time(" + std::to_string(seed++ % 8) + ");").c_str()));
        hl::test::spin(1300);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::sort(times.begin(), times.end());
    Phase p;
    p.tree_cpu = 100.0 * double(tree_ticks() - tree0) / hz / wall;
    p.main_cpu = 100.0 * double(main_thread_ticks(web_pid) - main0) / hz / wall;
    p.median_ms = times.empty() ? 0 : times[times.size() / 2];
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    char tmpl[] = "/tmp/houndlog-recbench-XXXXXX";
    setenv("HOUNDLOG_DATA_DIR", mkdtemp(tmpl), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    WebKitWebView* view = hl::test::open_app_window().view();

    const std::string url = "app://localhost/detection-lab.html?enumerate=1";
    webkit_web_view_load_uri(view, url.c_str());
    for (int i = 0; i < 300 && hl::test::eval_js(view, "return location.href === '" + url + "' && !!window.__detectionLab;") != "true"; ++i)
        hl::test::spin(100);
    std::cout << "model: " << hl::test::eval_js(view, "return await window.__detectionLab.load();") << std::endl;
    std::cout << "listening: " << hl::test::eval_js(view, "await window.__detectionLab.start(); return window.__detectionLab.state().isListening;") << std::endl;
    const int web_pid = web_process();
    hl::test::spin(3000);

    const Phase alone = measure(view, web_pid, seconds);
    std::cout << "recording: " << hl::test::eval_js(view, "return await window.__detectionLab.recording.start(990001);") << std::endl;
    hl::test::spin(3000);
    const Phase filmed = measure(view, web_pid, seconds);
    const std::string load = hl::test::eval_js(view, "return await window.__detectionLab.recording.stop();", 30);
    hl::test::eval_js(view, "window.__detectionLab.stop(); return true;");
    std::cout << "recorder: " << load << std::endl;

    auto number = [&](const std::string& key) {
        auto at = load.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : std::atof(load.c_str() + at + key.size() + 3);
    };
    std::string path;
    if (auto at = load.find("\"path\":\""); at != std::string::npos) path = load.substr(at + 8, load.find('"', at + 8) - at - 8);
    const double recorded = number("seconds");
    const double video_end = path.empty() ? -1 : hl::test::stream_end(path, 'v');
    const double audio_end = path.empty() ? -1 : hl::test::stream_end(path, 'a');
    const double bytes = path.empty() ? 0 : double(fs::file_size(path));

    std::printf("\n%-34s %12s %12s\n", "", "detection", "+ recording");
    std::printf("%-34s %11.1f%% %11.1f%%\n", "process tree CPU (one core = 100%)", alone.tree_cpu, filmed.tree_cpu);
    std::printf("%-34s %11.1f%% %11.1f%%\n", "web process main thread CPU", alone.main_cpu, filmed.main_cpu);
    std::printf("%-34s %12.1f %12.1f\n", "classifier median ms per chunk", alone.median_ms, filmed.median_ms);
    std::printf("\nrecorder main thread: %.1f ms per second of recording (%.0f frames, %.0f sound blocks, appends %.1f ms)\n",
                number("busyMsPerSecond"), number("frames"), number("audioBlocks"), number("appendMs"));
    std::printf("file: %.0f bytes over %.1f s = %.2f MB per minute\n", bytes, recorded, recorded > 0 ? bytes / recorded * 60 / 1e6 : 0);
    std::printf("stream ends: video %.2f s, sound %.2f s, drift %.2f s\n", video_end, audio_end, audio_end - video_end);
    const double ratio = alone.median_ms > 0 ? filmed.median_ms / alone.median_ms : 0;
    std::printf("classifier median with recording / without: %.2f (budget 1.25): %s\n", ratio, ratio <= 1.25 ? "within" : "OVER");
    std::fflush(stdout);
    std::_Exit(0);
}
