// A long unattended session in the real desktop window (run under xvfb-run,
// with WebKit's mock camera and microphone): the app as the owner meets it,
// onboarded, a session started with the camera recording, the phone monitor
// publishing to a phone client that reads the picture stream and the
// figures-and-sound socket the whole time, and the classifier listening.
//
// Every sample (a minute by default): the resident memory and CPU time of
// each process of the app (this core process, which also runs the phone
// client's two reading threads, and every WebKit child; Xvfb is not one of
// them), the data folder's size on disk, and from a probe put in
// the page before its own scripts: TF.js's tensor count, event listeners on
// live targets, open audio contexts and the nodes made in them, object URLs
// not revoked, intervals not cleared, DOM elements. At the end: each figure at
// the start, after the warm-up and at the end, each process's growth from
// the first ten minutes after the warm-up to the last ten, each process's CPU
// in per cent of one core after the warm-up, and the disk used per hour.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/bench/long_session [minutes=60] [sample seconds=15] [warm-up minutes=5] [app|parts]
//
// With parts (a comma list of listen, camera, draw, record, record-video,
// record-audio, publish), only those
// run, on the detection lab page, to find which of them makes a figure grow.
//
// The phone monitor listens on a port of the system's choice, started over
// the bridge before onboarding (whose own start then keeps it), so the run
// never holds 7743, which window checks need.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_driver.h"
#include "phone_client.h"
#include "process_figures.h"
#include "watched_session.h"

#ifndef HOUNDLOG_PAGE_PROBE
#error "HOUNDLOG_PAGE_PROBE names tests/support/page_probe.js"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes of every file under `dir`.
std::uintmax_t folder_bytes(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

// A number from the probe's flat JSON answer; -1 when absent.
double field(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::atof(json.c_str() + at + key.size() + 3);
}

std::string object_field(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":{");
    if (at == std::string::npos) return "{}";
    return json.substr(at + key.size() + 3, json.find('}', at) - at - key.size() - 2);
}

struct Sample {
    double minute = 0;
    std::map<std::string, long> rss_kb;  // by process name (a second one of a name gets "#2")
    std::map<std::string, long long> cpu_ticks;  // by the same names
    std::uintmax_t disk_bytes = 0;
    std::string probe;
};

const char* kPageFigures[] = {"tensors", "listeners", "nodesInOpenContexts", "openContexts", "objectUrls", "intervals", "elements"};

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const int sample_s = argc > 2 ? std::atoi(argv[2]) : 15;
    const double warmup_min = argc > 3 ? std::atof(argv[3]) : 5;
    // "app": the app's own session. Else the named parts (listen, camera, draw, record, publish) on the detection lab page.
    const std::string parts = argc > 4 && std::string(argv[4]) != "app" ? argv[4] : "";
    char tmpl[] = "/tmp/houndlog-longsession-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    setenv("HOUNDLOG_DATA_DIR", root.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    WebKitWebView* view = hl::test::open_app_window().view();

    // The probe goes in before the page's own scripts, so the page is loaded again with it.
    const std::string probe = hl::test::read_text(HOUNDLOG_PAGE_PROBE);
    // Reading is all the phone does; its threads count what arrives until the program ends.
    static hl::test::PhoneCounts phone;
    bool watched = false;
    int port = 0;
    if (parts.empty()) {
        if (!hl::test::reload_with_script(view, probe, "window.__pageProbe && document.body && document.body.innerText.includes('Welcome to HoundLog')")) {
            std::cerr << "the onboarding page did not show with the probe in it\n";
            return 1;
        }
        auto session = hl::test::start_watched_session(view, root);
        if (!session) return 1;
        port = session->port;
        std::cout << "monitor server on " << port << ": " << session->monitor_answer << std::endl;
        hl::test::watch_as_phone(port, session->key, phone);
        watched = true;
    } else {
        // Parts of a session on the detection lab page, to find which of them grows.
        const std::string url = "app://localhost/detection-lab.html?enumerate=0";
        hl::test::add_script_before_page(view, probe);
        webkit_web_view_load_uri(view, url.c_str());
        if (!hl::test::wait_until(view, "location.href === '" + url + "' && window.__pageProbe && window.__detectionLab && window.__sessionLoad", 60000)) {
            std::cerr << "the detection lab did not load with the probe in it\n";
            return 1;
        }
        auto has = [&](const std::string& part) { return ("," + parts + ",").find("," + part + ",") != std::string::npos; };
        if (has("listen")) std::cout << "listening: " << hl::test::eval_js(view, "await window.__detectionLab.load(); await window.__detectionLab.start(); return window.__detectionLab.state().isListening;", 120) << std::endl;
        if (has("camera") || has("draw") || has("record") || has("record-video") || has("record-audio") || has("publish")) std::cout << "camera: " << hl::test::eval_js(view, "return await window.__sessionLoad.camera();") << std::endl;
        // The camera drawn onto the frame source's shared canvas five times a second, and nothing else done with it.
        if (has("draw")) std::cout << "drawing: " << hl::test::eval_js(view, "setInterval(() => window.__sessionLoad.drawCost(1), 200); return true;") << std::endl;
        if (has("record")) std::cout << "recording: " << hl::test::eval_js(view, "return window.__sessionLoad.record(1);") << std::endl;
        // The recording of the picture or the sound alone, to tell their encoders apart.
        if (has("record-video")) std::cout << "recording pictures: " << hl::test::eval_js(view, "return window.__sessionLoad.record(1, 'video');") << std::endl;
        if (has("record-audio")) std::cout << "recording sound: " << hl::test::eval_js(view, "return window.__sessionLoad.record(1, 'audio');") << std::endl;
        if (has("publish")) {
            port = hl::test::free_loopback_port();
            std::cout << "monitor server on " << port << ": " << hl::test::start_monitor_server(view, port) << std::endl;
            std::string key;
            std::ifstream(root / "monitor_pairing_key") >> key;
            std::cout << "publishing: " << hl::test::eval_js(view, "return window.__sessionLoad.publish();") << std::endl;
            hl::test::watch_as_phone(port, key, phone);
            watched = true;
        }
    }
    // Without a monitor the phone only retries on a port nothing listens on.
    if (!watched) hl::test::watch_as_phone(hl::test::free_loopback_port(), "none", phone);

    const auto t0 = Clock::now();
    std::vector<Sample> samples;
    std::printf("%6s %-74s %s\n", "min", "resident MB by process", "page");
    for (int i = 0;; ++i) {
        const auto due = t0 + std::chrono::seconds(i * sample_s);
        while (Clock::now() < due) hl::test::spin(200);
        Sample s;
        s.minute = std::chrono::duration<double>(Clock::now() - t0).count() / 60;
        for (const auto& [pid, process] : hl::test::app_processes()) {
            std::string label = process.name;
            for (int n = 2; s.rss_kb.count(label); ++n) label = process.name + "#" + std::to_string(n);
            s.rss_kb[label] = hl::test::resident_kb(pid);
            s.cpu_ticks[label] = process.cpu_ticks;
        }
        s.disk_bytes = folder_bytes(root);
        s.probe = hl::test::eval_js(view, "return window.__pageProbe.snapshot();");
        std::ostringstream line;
        for (const auto& [name, kb] : s.rss_kb) line << name << " " << kb / 1024 << "  ";
        std::printf("%6.1f %-74s tensors %.0f listeners %.0f audio nodes %.0f (contexts %.0f) urls %.0f intervals %.0f elements %.0f | clock %s, phone %lld KB + %lld msgs\n",
                    s.minute, line.str().c_str(), field(s.probe, "tensors"), field(s.probe, "listeners"),
                    field(s.probe, "nodesInOpenContexts"), field(s.probe, "openContexts"), field(s.probe, "objectUrls"),
                    field(s.probe, "intervals"), field(s.probe, "elements"),
                    hl::test::eval_js(view, "return document.querySelector('[role=timer]')?.textContent ?? 'gone';").c_str() ,
                    phone.stream_bytes.load() / 1024, phone.socket_messages.load());
        std::fflush(stdout);
        samples.push_back(s);
        if (s.minute >= minutes - 1e-6) break;
    }

    const Sample& first = samples.front();
    const Sample* warm = &samples.back();
    for (const auto& s : samples)
        if (s.minute >= warmup_min - 1e-6) {
            warm = &s;
            break;
        }
    const Sample& last = samples.back();
    std::printf("\nafter %.1f min (warm-up %.1f min); phone reconnects %lld\n", last.minute, warm->minute, phone.reconnects.load());
    // The web process's memory rises and falls by hundreds of MB with its garbage
    // collections, and nothing outside WebKit can ask it to collect, so one
    // sample says little: the end sample can fall on a peak and the warm-up one
    // in a trough. Growth is judged on two windows instead, the first ten
    // minutes after the warm-up and the last ten (a third of the run after the
    // warm-up when that is shorter), by their medians, which a collection's
    // peak or trough cannot move; sample every 15 s so each window holds dozens.
    // Beside it: the least-squares trend through every sample after the
    // warm-up, and each window's lowest sample, the memory a collection could
    // not give back.
    std::vector<const Sample*> after;
    for (const auto& s : samples)
        if (s.minute >= warm->minute) after.push_back(&s);
    const double span = after.back()->minute - after.front()->minute;
    const double window_min = std::min(10.0, span / 3);
    std::printf("windows: minutes %.1f-%.1f and %.1f-%.1f\n", after.front()->minute, after.front()->minute + window_min,
                after.back()->minute - window_min, after.back()->minute);
    std::printf("%-24s %8s %8s %8s %14s %14s %10s %12s %20s\n", "resident MB", "start", "warm", "end", "median first", "median last",
                "growth", "trend MB/h", "lowest first/last");
    for (const auto& [name, kb] : last.rss_kb) {
        auto at = [&](const Sample& s) { return s.rss_kb.count(name) ? s.rss_kb.at(name) / 1024.0 : 0.0; };
        std::vector<double> first_window, last_window;
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Sample* s : after) {
            const double mb = at(*s);
            n += 1, sx += s->minute, sy += mb, sxx += s->minute * s->minute, sxy += s->minute * mb;
            if (s->minute <= after.front()->minute + window_min + 1e-6) first_window.push_back(mb);
            if (s->minute >= after.back()->minute - window_min - 1e-6) last_window.push_back(mb);
        }
        const double slope = n > 1 && n * sxx - sx * sx > 0 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        const double m_first = median(first_window), m_last = median(last_window);
        const double growth = m_first > 0 ? 100.0 * (m_last - m_first) / m_first : 0;
        std::printf("%-24s %8.1f %8.1f %8.1f %14.1f %14.1f %9.1f%% %12.1f %9.1f/%-9.1f %s\n", name.c_str(), at(first), at(*warm), at(last), m_first,
                    m_last, growth, slope * 60, *std::min_element(first_window.begin(), first_window.end()),
                    *std::min_element(last_window.begin(), last_window.end()), growth <= 5 ? "within 5%" : "OVER 5%");
    }
    std::printf("%-24s %10s %10s %10s\n", "page", "start", "warm", "end");
    for (const char* key : kPageFigures)
        std::printf("%-24s %10.0f %10.0f %10.0f\n", key, field(first.probe, key), field(warm->probe, key), field(last.probe, key));
    bool tensors_constant = true;
    for (const auto& s : samples)
        if (s.minute >= warm->minute && field(s.probe, "tensors") != field(warm->probe, "tensors")) tensors_constant = false;
    std::printf("tensor count after the warm-up: %s\n", tensors_constant ? "constant" : "CHANGED");
    const double seconds = (last.minute - warm->minute) * 60;
    if (seconds > 0) {
        const double hz = double(sysconf(_SC_CLK_TCK));
        double total = 0;
        std::printf("%-24s %10s\n", "CPU after the warm-up", "% of a core");
        for (const auto& [name, ticks] : last.cpu_ticks) {
            const long long before = warm->cpu_ticks.count(name) ? warm->cpu_ticks.at(name) : 0;
            const double percent = 100.0 * double(ticks - before) / hz / seconds;
            total += percent;
            std::printf("%-24s %10.1f\n", name.c_str(), percent);
        }
        std::printf("%-24s %10.1f\n", "all of the app", total);
        std::printf("disk: %.1f MB after the warm-up, %.1f MB at the end: %.1f MB per hour\n", warm->disk_bytes / 1048576.0,
                    last.disk_bytes / 1048576.0, (double(last.disk_bytes) - double(warm->disk_bytes)) / 1048576.0 / seconds * 3600);
    }
    std::printf("listeners at the end by target and type: %s\n", object_field(last.probe, "listenersByType").c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    std::_Exit(0);
}
