// The motion measure's cost and the door sounds' cost in the real window (run
// under xvfb-run, with WebKit's mock camera): the page's main-thread
// milliseconds per second for motion at the recording's five pictures a
// second, taken from the drawing the recorder shares (goal: at most 2 ms/s),
// and the classifier's median ms per chunk with and without the door and
// destruction sounds, in alternating rounds so the machine's load falls on
// both alike.
//
//   xvfb-run -a ./build/bench/motion_window [motion seconds=30] [rounds=6]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "page_driver.h"

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> classify(WebKitWebView* view, int chunks, int& seed) {
    std::vector<double> ms;
    for (int i = 0; i < chunks; ++i) {
        std::string t = hl::test::eval_js(view, "return await window.__detectionLab.time(" + std::to_string(seed++ % 8) + ");");
        ms.push_back(std::atof(t.c_str()));
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 6;
    char tmpl[] = "/tmp/houndlog-motionbench-XXXXXX";
    setenv("HOUNDLOG_DATA_DIR", mkdtemp(tmpl), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    WebKitWebView* view = hl::test::open_app_window().view();

    const std::string url = "app://localhost/detection-lab.html?enumerate=0";
    webkit_web_view_load_uri(view, url.c_str());
    for (int i = 0; i < 300 && hl::test::eval_js(view, "return location.href === '" + url + "' && !!window.__detectionLab && !!window.__motionLab;") != "true"; ++i)
        hl::test::spin(100);

    const std::string motion = hl::test::eval_js(view, "return await window.__motionLab.run(" + std::to_string(seconds) + ");", seconds + 30);
    std::cout << "motion: " << motion << std::endl;

    std::cout << "model: " << hl::test::eval_js(view, "return await window.__detectionLab.load();", 120) << std::endl;
    int seed = 0;
    classify(view, 5, seed);  // warm-up
    std::vector<double> with, without;
    for (int r = 0; r < rounds; ++r) {
        hl::test::eval_js(view, "return window.__detectionLab.soundEvents(true);");
        auto a = classify(view, 10, seed);
        with.insert(with.end(), a.begin(), a.end());
        hl::test::eval_js(view, "return window.__detectionLab.soundEvents(false);");
        auto b = classify(view, 10, seed);
        without.insert(without.end(), b.begin(), b.end());
    }
    hl::test::eval_js(view, "return window.__detectionLab.soundEvents(true);");

    auto number = [&](const std::string& key) {
        auto at = motion.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : std::atof(motion.c_str() + at + key.size() + 3);
    };
    const double per_second = number("msPerSecond");
    std::printf("\nmotion main thread: %.2f ms per second (%.0f images, median %.3f ms, max %.3f ms each): %s\n", per_second,
                number("images"), number("medianMs"), number("maxMs"), per_second >= 0 && per_second <= 2.0 ? "within 2 ms/s" : "OVER");
    std::printf("camera drawn %.1f times a second for the recorder and motion together (the recorder alone: 5)\n",
                number("cameraDrawsPerSecond"));
    std::printf("classifier median ms per chunk: with sounds %.2f, without %.2f (%zu chunks each)\n", median(with),
                median(without), with.size());
    std::fflush(stdout);
    std::_Exit(0);
}
