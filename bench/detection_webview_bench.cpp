// YAMNet classification of one-second chunks inside the real desktop window
// (run under xvfb-run), per inference backend. Each iteration is one chunk
// of 48 kHz audio (resampling included), timed inside the page; the model
// load is outside the timing. Counters: the median, and the page's tensor
// count before and after the run.
//
//   xvfb-run -a build-x/bench/detection_webview_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "page_driver.h"

namespace {

hl::test::AppWindow& window() {
    static hl::test::AppWindow* w = [] {
        char tmpl[] = "/tmp/houndlog-bench-XXXXXX";
        setenv("HOUNDLOG_DATA_DIR", mkdtemp(tmpl), 1);
        return &hl::test::open_app_window();
    }();
    return *w;
}

// The page's answer as a number, or nothing when it answered something else
// ("timeout", "JS error: …", a lab not loaded): the benchmark then stops
// with that text, and the others still run.
std::optional<double> page_number(benchmark::State& state, WebKitWebView* view, const std::string& body, int timeout_s = 60) {
    const std::string text = hl::test::eval_js(view, body, timeout_s);
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size() && errno == 0) return value;
    state.SkipWithError(("the page answered " + text.substr(0, 300) + " to: " + body).c_str());
    return std::nullopt;
}

// A fresh page per backend: the model slot lives as long as the page.
std::string open_lab(const std::string& backend) {
    WebKitWebView* view = window().view();
    // Each opening has an address of its own: with the previous page's address
    // (kernel_profile opens the same backend just before), the old page would
    // pass the readiness check below and be gone by the first timing.
    static int openings = 0;
    const std::string url =
        "app://localhost/detection-lab.html?enumerate=0&backend=" + backend + "&opening=" + std::to_string(++openings);
    webkit_web_view_load_uri(view, url.c_str());
    // The previous page answers until the new one has replaced it.
    const std::string ready = "return location.href === \"" + url + "\" && !!window.__detectionLab;";
    for (int i = 0; i < 600; ++i) {
        gtk_main_iteration_do(FALSE);
        g_usleep(10000);
        if (i % 10 == 0 && hl::test::eval_js(view, ready) == "true") break;
    }
    return hl::test::eval_js(view, "return await window.__detectionLab.load();");
}

void classify_chunk(benchmark::State& state, const std::string& backend) {
    WebKitWebView* view = window().view();
    std::string loaded = open_lab(backend);
    if (loaded.find("\"backend\":\"" + backend + "\"") == std::string::npos) {
        state.SkipWithError(("backend did not start: " + loaded).c_str());
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (!page_number(state, view, "return await window.__detectionLab.time(" + std::to_string(i) + ");")) return;
    auto tensors_before = page_number(state, view, "return window.__detectionLab.tensors();");
    if (!tensors_before) return;
    std::vector<double> ms;
    int seed = 0;
    for (auto _ : state) {
        auto t = page_number(state, view, "return await window.__detectionLab.time(" + std::to_string(seed++ % 8) + ");");
        if (!t) break;
        ms.push_back(*t);
        state.SetIterationTime(*t / 1000.0);
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["tensors_before"] = *tensors_before;
    if (auto after = page_number(state, view, "return window.__detectionLab.tensors();")) state.counters["tensors_after"] = *after;
    state.SetLabel(backend);
}

// Where one chunk's time goes on the shipped backend: TF.js's own kernel
// timings, averaged over 20 runs, printed as JSON on stderr; the counters
// carry the wall time per run, whether our front end feeds the model and
// whether the SIMD binary runs.
void kernel_profile(benchmark::State& state) {
    WebKitWebView* view = window().view();
    open_lab("wasm");
    std::string out;
    for (auto _ : state) out = hl::test::eval_js(view, "return await window.__detectionLab.profile(20);", 300);
    std::cerr << "kernel profile: " << out << "\n";
    state.counters["split"] = out.find("\"split\":true") != std::string::npos ? 1 : 0;
    state.counters["simd"] = out.find("\"simd\":true") != std::string::npos ? 1 : 0;
    const auto wall = out.find("\"wallMs\":");
    if (wall != std::string::npos) state.counters["wall_ms"] = std::strtod(out.c_str() + wall + 9, nullptr);
}

}  // namespace

BENCHMARK(kernel_profile)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(classify_chunk, wasm, std::string("wasm"))->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(classify_chunk, webgl, std::string("webgl"))->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(classify_chunk, cpu, std::string("cpu"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// A long run on the shipped backend: the tensor count must not grow.
BENCHMARK_CAPTURE(classify_chunk, wasm_long_run, std::string("wasm"))->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
