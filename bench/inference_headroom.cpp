// The classifier's time per chunk in the real desktop window (run under
// xvfb-run, with WebKit's mock camera and microphone), as the live listener
// meets it: each one-second chunk of the microphone, timed from the
// listener's call to its result, first while only listening, then during a
// full session's load (the camera, the page's WebM recording, and the phone
// monitor's publishing of pictures, figures and sound to a running monitor
// server), in alternating rounds so the machine's drift falls on both alike.
// With "worker", each round runs once with inference on the page's main
// thread and once in a worker of its own.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/inference_headroom [seconds per round=30] [rounds=3] [worker]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "page_driver.h"

namespace {

std::string js(WebKitWebView* view, const std::string& body, int timeout_s = 60) { return hl::test::eval_js(view, body, timeout_s); }

std::vector<double> numbers(const std::string& json_array) {
    std::vector<double> out;
    std::string text = json_array;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::replace(text.begin(), text.end(), '[', ' ');
    std::replace(text.begin(), text.end(), ']', ' ');
    std::istringstream in(text);
    for (double x; in >> x;) out.push_back(x);
    return out;
}

double quantile(std::vector<double> xs, double q) {
    if (xs.empty()) return -1;
    std::sort(xs.begin(), xs.end());
    return xs[std::min(xs.size() - 1, static_cast<size_t>(q * double(xs.size())))];
}

std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool worker = argc > 3 && std::string(argv[3]) == "worker";
    char tmpl[] = "/tmp/houndlog-inference-XXXXXX";
    setenv("HOUNDLOG_DATA_DIR", mkdtemp(tmpl), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    WebKitWebView* view = hl::test::open_app_window().view();
    const std::string url = "app://localhost/detection-lab.html?enumerate=0";
    webkit_web_view_load_uri(view, url.c_str());
    if (!hl::test::wait_until(view, "location.href === '" + url + "' && !!window.__detectionLab && !!window.__sessionLoad", 30000)) {
        std::cerr << "the detection lab did not load\n";
        return 1;
    }
    std::cout << "model: " << js(view, "return await window.__detectionLab.load();", 120) << std::endl;
    if (worker) std::cout << "worker model: " << js(view, "return await window.__detectionLab.inferenceIn('worker');", 120) << std::endl;
    std::cout << "camera: " << js(view, "return await window.__sessionLoad.camera();") << std::endl;
    std::cout << "monitor: " << js(view, "return await window.__sessionLoad.monitor();") << std::endl;
    js(view, "await window.__detectionLab.start(); return true;");
    hl::test::spin(3000);

    // (place, load) -> every chunk's ms
    std::map<std::string, std::vector<double>> times;
    std::vector<std::string> places = worker ? std::vector<std::string>{"main", "worker"} : std::vector<std::string>{"main"};
    int session = 990100;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& place : places) {
            if (worker) js(view, "return await window.__detectionLab.inferenceIn('" + place + "');", 60);
            for (const bool full : {false, true}) {
                if (full) {
                    js(view, "return window.__sessionLoad.record(" + std::to_string(session++) + ");");
                    js(view, "return window.__sessionLoad.publish();");
                }
                hl::test::spin(2000);  // past a start's first frames and a chunk already under way
                js(view, "return window.__detectionLab.chunkTimes();");
                hl::test::spin(seconds * 1000);
                auto got = numbers(js(view, "return window.__detectionLab.chunkTimes();"));
                auto& all = times[place + (full ? " full session" : " listening")];
                all.insert(all.end(), got.begin(), got.end());
                std::printf("round %d %-7s %-13s %3zu chunks, median %6.1f ms, p95 %6.1f ms (load %s)\n", round + 1, place.c_str(),
                            full ? "full session" : "listening", got.size(), quantile(got, 0.5), quantile(got, 0.95), loadavg().c_str());
                std::fflush(stdout);
                if (full) js(view, "await window.__sessionLoad.stop(); return true;", 30);
            }
        }
    }
    std::printf("\n%-22s %7s %10s %10s\n", "ms per chunk", "chunks", "median", "p95");
    for (const auto& [name, xs] : times)
        std::printf("%-22s %7zu %10.1f %10.1f\n", name.c_str(), xs.size(), quantile(xs, 0.5), quantile(xs, 0.95));
    std::printf("load average at the end: %s\n", loadavg().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}
