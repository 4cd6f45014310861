// The phone monitor's publishing inside the real desktop window (run under
// xvfb-run; WebKit's mock camera): main-thread ms per second taken by
// publishing (frames, figures and a second of sound a second), alone and
// beside the session's recording with the camera's picture drawn once for
// both or once for each; and the classifier's median per one-second chunk
// while recording and publishing run, against idle.
//
//   xvfb-run -a build-x/bench/monitor_publish_bench --benchmark_counters_tabular=true
//
// The publisher's main-thread time is counted inside the page (its timer's
// ticks and each push of bytes); the camera's drawings per second show what
// sharing one picture between the recording and the publisher saves, at the
// measured cost of one drawing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "page_driver.h"

namespace {

std::string js(const std::string& body, int timeout_s = 60);

hl::test::AppWindow& window() {
    static hl::test::AppWindow* w = [] {
        char tmpl[] = "/tmp/houndlog-bench-XXXXXX";
        setenv("HOUNDLOG_DATA_DIR", mkdtemp(tmpl), 1);
        setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
        auto* win = &hl::test::open_app_window();
        const std::string url = "app://localhost/detection-lab.html?enumerate=0";
        webkit_web_view_load_uri(win->view(), url.c_str());
        for (int i = 0; i < 600; ++i) {
            hl::test::spin(10);
            if (i % 10 == 0 && hl::test::eval_js(win->view(), "return !!window.__sessionLoad && !!window.__detectionLab;") == "true") break;
        }
        return win;
    }();
    return *w;
}

std::string js(const std::string& body, int timeout_s) { return hl::test::eval_js(window().view(), body, timeout_s); }

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

// Opens the camera and the monitor server and loads the model, once.
bool prepare(benchmark::State& state) {
    static bool ready = [] {
        std::string size = js("return await window.__sessionLoad.camera();");
        std::string url = js("return await window.__sessionLoad.monitor();");
        std::string model = js("return (await window.__detectionLab.load()).backend;", 120);
        std::fprintf(stderr, "camera %s, monitor %s, model %s\n", size.c_str(), url.c_str(), model.c_str());
        return !(size == "null" || size.rfind("JS error", 0) == 0 || url.rfind("JS error", 0) == 0 || model.rfind("JS error", 0) == 0);
    }();
    if (!ready) state.SkipWithError("the camera, the monitor server or the model did not start");
    return ready;
}

enum Load { kPublish = 1, kRecord = 2 };

void start(int load, int sharing_ms) {
    js("window.__sessionLoad.sharing(" + std::to_string(sharing_ms) + "); return true;");
    if (load & kRecord) js("return window.__sessionLoad.record(1);");
    if (load & kPublish) js("return window.__sessionLoad.publish();");
    hl::test::spin(1500);  // past the recorder's start and the first frames
}

void stop() { js("await window.__sessionLoad.stop(); window.__sessionLoad.sharing(100); return true;", 30); }

// Each iteration: two seconds under the load. The publisher's main-thread
// time is counted in the page; recording's drawings are counted, and what one
// drawing of the camera costs is measured on its own.
void main_thread(benchmark::State& state, int load, int sharing_ms) {
    if (!prepare(state)) return;
    std::vector<double> ms, draws;
    for (auto _ : state) {
        start(load, sharing_ms);
        double before = std::stod(js("return window.__sessionLoad.draws();"));
        hl::test::spin(2000);
        draws.push_back((std::stod(js("return window.__sessionLoad.draws();")) - before) / 2.0);
        if (load & kPublish) ms.push_back(std::stod(js("return window.__sessionLoad.publishLoad();")));
        stop();
        state.SetIterationTime(2.0);
    }
    if (!ms.empty()) {
        state.counters["publish_main_ms_per_s"] = median(ms);
        state.counters["min_ms_per_s"] = *std::min_element(ms.begin(), ms.end());
        state.counters["max_ms_per_s"] = *std::max_element(ms.begin(), ms.end());
    }
    state.counters["camera_draws_per_s"] = median(draws);
    state.counters["one_draw_ms"] = std::stod(js("return await window.__sessionLoad.drawCost(20);"));
}

// Each iteration: five chunks idle, then five while recording and publishing, each timed inside the page.
void classify(benchmark::State& state) {
    if (!prepare(state)) return;
    for (int i = 0; i < 3; ++i) js("return await window.__detectionLab.time(" + std::to_string(i) + ");");
    std::vector<double> idle, loaded;
    int seed = 0;
    auto chunk = [&] {
        double t = std::stod(js("return await window.__detectionLab.time(" + std::to_string(seed++ % 8) + ");"));
        hl::test::spin(300);  // a chunk a second in a session; the timers run between chunks
        return t;
    };
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) idle.push_back(chunk());
        start(kRecord | kPublish, 100);
        for (int i = 0; i < 5; ++i) loaded.push_back(chunk());
        stop();
        state.SetIterationTime(1.0);
    }
    state.counters["idle_median_ms"] = median(idle);
    state.counters["loaded_median_ms"] = median(loaded);
    state.counters["loaded_over_idle"] = median(loaded) / median(idle);
}

BENCHMARK_CAPTURE(main_thread, publish, kPublish, 100)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(main_thread, record, kRecord, 100)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(main_thread, record_publish_shared, kRecord | kPublish, 100)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(main_thread, record_publish_unshared, kRecord | kPublish, 0)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(classify)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
