// The CPU of a full session in the real desktop window (run under xvfb-run,
// with WebKit's mock camera and microphone), where it goes, and what the
// session delivered meanwhile. The app as the owner meets it: onboarded, a
// session started from the Monitor screen (camera, continuous recording,
// detection, publishing), and a phone that reads the picture stream (/stream)
// and the figures-and-sound socket (/ws) the whole time.
//
// The phone runs in a process of its own and the window's main loop blocks
// in GLib between events (no polling), so the core process's figure is the
// core's own. Per run, after a warm-up, over a measured window:
//   - CPU of each process of the app (core, web process, network process;
//     Xvfb is printed beside them and not counted), in per cent of one core,
//     and their sum;
//   - each process's threads by name (the web process's main thread is
//     "main"), the same unit;
//   - the page's main-thread activities from bench/session_activity_probe.js:
//     calls per second and script ms per second of animation frames, timers
//     by delay, worklet and worker messages, canvas drawings and JPEG
//     encodings, frames handed to the encoders, bridge calls by command with
//     their bytes per second, React commits;
//   - what was delivered: the phone's pictures and socket messages per
//     second, and the recording's picture rate, largest key-frame gap and
//     sound (ffprobe over the recording so far).
// Each run is a fresh process; the figures are printed run by run and as
// medians with their range. Further executables (another build's
// session_cpu) take turns with this one run by run (A B A B ...), for
// before/after comparisons on a machine whose speed drifts.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/bench/session_cpu [seconds=60] [warm-up s=20] [runs=5] [other session_cpu ...]
//
// SESSION_CPU_PHONE=none: no phone watches (the session and its monitor
// server run as ever), to see what the phone's feeds cost the desktop.
// SESSION_CPU_EVAL: script run in the page (as an async function's body)
// once the session records, before the warm-up: to switch a part off and
// see what it cost. SESSION_CPU_PERF=DIR: perf record -g of the app's
// processes over each measured window, into DIR/perf-<pid>.data.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_driver.h"
#include "phone_client.h"
#include "process_figures.h"
#include "recording_probe.h"
#include "watched_session.h"

#ifndef HOUNDLOG_ACTIVITY_PROBE
#error "HOUNDLOG_ACTIVITY_PROBE names bench/session_activity_probe.js"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using hl::test::first_line;
using hl::test::read_text;

// The Xvfb serving this display, or -1.
int xvfb_pid() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return -1;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (first_line(entry.path() / "comm") != "Xvfb") continue;
        std::string cmdline = read_text(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if ((cmdline + " ").find(std::string(" ") + display + " ") != std::string::npos) return std::atoi(name.c_str());
    }
    return -1;
}

// Runs the GTK main loop for `ms`, blocking between events as the app's own loop does.
void idle_for(int ms) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(guint(ms), [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// The activity probe's totals: {"key":{"count":n,"ms":x,"bytes":b},...}, read without a JSON library.
std::map<std::string, std::array<double, 3>> activities(const std::string& json) {
    std::map<std::string, std::array<double, 3>> out;
    for (size_t at = 0; (at = json.find("\\\"", at)) != std::string::npos;) {
        // eval_js answers the snapshot as a JSON string of JSON: its quotes come escaped.
        const size_t end = json.find("\\\"", at + 2);
        if (end == std::string::npos) break;
        const std::string key = json.substr(at + 2, end - at - 2);
        const size_t open = json.find('{', end), close = json.find('}', end);
        if (open == std::string::npos || close == std::string::npos) break;
        const std::string body = json.substr(open, close - open);
        auto number = [&](const char* name) {
            const auto p = body.find(std::string("\\\"") + name + "\\\":");
            return p == std::string::npos ? 0.0 : std::atof(body.c_str() + p + std::strlen(name) + 5);
        };
        out[key] = {number("count"), number("ms"), number("bytes")};
        at = close + 1;
    }
    return out;
}

// The recording so far: pictures per second, the largest gap between key frames, and how much sound it holds.
void recording_figures(const fs::path& root, std::ostream& out) {
    fs::path file;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == "full_recording.webm") file = it->path();
    if (file.empty()) {
        out << "R rec: none\t0\n";
        return;
    }
    // A copy: the file grows while it is read.
    const fs::path copy = root / "probe_copy.webm";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    std::istringstream video(hl::test::command_output("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" +
                                                      copy.string() + "'"));
    std::vector<double> pts, keys;
    for (std::string line; std::getline(video, line);) {
        double t = 0;
        char flags[16] = {};
        if (std::sscanf(line.c_str(), "%lf,%15s", &t, flags) >= 1) {
            pts.push_back(t);
            if (flags[0] == 'K') keys.push_back(t);
        }
    }
    const double sound_end = std::max(0.0, hl::test::stream_end(copy, 'a'));
    fs::remove(copy, ec);
    double key_gap = 0;
    for (size_t i = 1; i < keys.size(); ++i) key_gap = std::max(key_gap, keys[i] - keys[i - 1]);
    const double video_end = pts.empty() ? 0 : *std::max_element(pts.begin(), pts.end());
    out << "R rec: pictures per s\t" << (video_end > 0 ? double(pts.size() - 1) / video_end : 0) << "\n";
    out << "R rec: largest key-frame gap s\t" << key_gap << "\n";
    out << "R rec: sound s per picture s\t" << (video_end > 0 ? sound_end / video_end : 0) << "\n";
}

int run_one(int seconds, int warmup_s) {
    // The phone's process is made before GTK starts any thread; it waits for the server's port and key.
    auto* counts = static_cast<hl::test::PhoneCounts*>(
        mmap(nullptr, sizeof(hl::test::PhoneCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (counts) hl::test::PhoneCounts;
    int to_phone[2];
    if (pipe(to_phone) != 0) return 1;
    const pid_t phone = fork();
    if (phone == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(to_phone[1]);
        char buf[256] = {};
        if (read(to_phone[0], buf, sizeof buf - 1) <= 0) _exit(0);
        int port = 0;
        char key[200] = {};
        if (std::sscanf(buf, "%d %199s", &port, key) != 2) _exit(0);
        const char* phone_mode = std::getenv("SESSION_CPU_PHONE");
        if (!phone_mode || std::string(phone_mode) != "none") hl::test::watch_as_phone(port, key, *counts);
        for (;;) pause();
    }
    close(to_phone[0]);
    std::set<int> left_out{phone};

    char tmpl[] = "/tmp/houndlog-sessioncpu-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    setenv("HOUNDLOG_DATA_DIR", root.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    WebKitWebView* view = hl::test::open_app_window().view();
    if (!hl::test::reload_with_script(view, read_text(HOUNDLOG_ACTIVITY_PROBE),
                                      "window.__activityProbe && document.body && document.body.innerText.includes('Welcome to HoundLog')")) {
        std::cerr << "the onboarding page did not show with the probe in it\n";
        return 1;
    }
    const auto session = hl::test::start_watched_session(view, root);
    if (!session) return 1;
    const std::string handshake = std::to_string(session->port) + " " + session->key + "\n";
    if (write(to_phone[1], handshake.data(), handshake.size()) < 0) return 1;
    if (const char* js = std::getenv("SESSION_CPU_EVAL")) std::cerr << "SESSION_CPU_EVAL: " << hl::test::eval_js(view, js) << std::endl;
    idle_for(warmup_s * 1000);

    const int xvfb = xvfb_pid();
    const auto before = hl::test::app_processes(left_out, /*with_threads=*/true);
    const long long xvfb_before = hl::test::cpu_ticks(xvfb);
    const long long pictures0 = counts->pictures, messages0 = counts->socket_messages, socket_bytes0 = counts->socket_bytes,
                    stream_bytes0 = counts->stream_bytes;
    const auto page0 = activities(hl::test::eval_js(view, "return JSON.stringify(window.__activityProbe.snapshot());"));
    const auto t0 = Clock::now();
    pid_t perf = -1;
    if (const char* dir = std::getenv("SESSION_CPU_PERF")) {
        std::string pids;
        for (const auto& [pid, p] : before) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
        const std::string out = std::string(dir) + "/perf-" + std::to_string(getpid()) + ".data";
        const std::string secs = std::to_string(seconds);
        std::vector<std::string> args{"perf", "record", "-g", "-F", "499", "-o", out, "-p", pids, "--", "sleep", secs};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnp(&perf, "perf", nullptr, nullptr, argv.data(), environ);
        left_out.insert(perf);
    }
    idle_for(seconds * 1000);
    const auto after = hl::test::app_processes(left_out, /*with_threads=*/true);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const long long xvfb_after = hl::test::cpu_ticks(xvfb);
    const long long pictures1 = counts->pictures, messages1 = counts->socket_messages, socket_bytes1 = counts->socket_bytes,
                    stream_bytes1 = counts->stream_bytes;
    const auto page1 = activities(hl::test::eval_js(view, "return JSON.stringify(window.__activityProbe.snapshot());"));
    const std::string clock = hl::test::eval_js(view, "return document.querySelector('[role=timer]')?.textContent ?? 'gone';");
    if (perf > 0) waitpid(perf, nullptr, 0);

    const double hz = double(sysconf(_SC_CLK_TCK));
    auto percent = [&](long long ticks) { return 100.0 * double(ticks) / hz / wall; };
    std::ostringstream out;
    double total = 0;
    std::map<std::string, int> seen;
    for (const auto& [pid, p] : after) {
        if (!before.count(pid)) continue;
        const hl::test::AppProcess& b = before.at(pid);
        std::string label = p.name;
        if (seen[p.name]++) label += "#" + std::to_string(seen[p.name]);
        const double cpu = percent(p.cpu_ticks - b.cpu_ticks);
        total += cpu;
        out << "R cpu: " << label << "\t" << cpu << "\n";
        std::map<std::string, long long> by_name;
        long long in_threads = 0;
        for (const auto& [tid, thread] : p.threads) {
            const auto was = b.threads.find(tid);
            const long long ticks = thread.second - (was == b.threads.end() ? 0 : was->second.second);
            by_name[thread.first] += ticks;
            in_threads += ticks;
        }
        for (const auto& [name, ticks] : by_name) out << "R thread: " << label << " / " << name << "\t" << percent(ticks) << "\n";
        out << "R thread: " << label << " / (threads that ended)\t" << std::max(0.0, cpu - percent(in_threads)) << "\n";
    }
    out << "R cpu: all of the app\t" << total << "\n";
    out << "R cpu: Xvfb (not counted)\t" << percent(xvfb_after - xvfb_before) << "\n";
    for (const auto& [key, v] : page1) {
        const auto was = page0.count(key) ? page0.at(key) : std::array<double, 3>{0, 0, 0};
        out << "R page: " << key << " per s\t" << (v[0] - was[0]) / wall << "\n";
        if (v[1] - was[1] > 0) out << "R page: " << key << " ms per s\t" << (v[1] - was[1]) / wall << "\n";
        if (v[2] - was[2] > 0) out << "R page: " << key << " KB per s\t" << (v[2] - was[2]) / wall / 1024 << "\n";
    }
    out << "R phone: pictures per s\t" << double(pictures1 - pictures0) / wall << "\n";
    out << "R phone: picture KB per s\t" << double(stream_bytes1 - stream_bytes0) / wall / 1024 << "\n";
    out << "R phone: socket messages per s\t" << double(messages1 - messages0) / wall << "\n";
    out << "R phone: socket KB per s\t" << double(socket_bytes1 - socket_bytes0) / wall / 1024 << "\n";
    out << "R phone: reconnects\t" << counts->reconnects.load() << "\n";
    recording_figures(root, out);
    std::cout << "run: " << wall << " s measured after " << warmup_s << " s of warm-up, session clock " << clock << "\n" << out.str() << std::flush;
    kill(phone, SIGKILL);
    waitpid(phone, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::_Exit(0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--one") return run_one(argc > 2 ? std::atoi(argv[2]) : 60, argc > 3 ? std::atoi(argv[3]) : 20);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int warmup_s = argc > 2 ? std::atoi(argv[2]) : 20;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<std::string> builds{fs::canonical("/proc/self/exe").string()};
    for (int i = 4; i < argc; ++i) builds.push_back(fs::absolute(argv[i]).string());
    const std::string log = "/tmp/session_cpu-" + std::to_string(getpid()) + ".log";
    std::cout << "each run: " << warmup_s << " s warm-up, " << seconds << " s measured; the windows' own messages go to " << log << std::endl;

    // figures[key][build] = one value per run; keys in the order first printed.
    std::map<std::string, std::vector<std::vector<double>>> figures;
    std::vector<std::string> order;
    for (int run = 0; run < runs; ++run)
        for (size_t b = 0; b < builds.size(); ++b) {
            const std::string command = "'" + builds[b] + "' --one " + std::to_string(seconds) + " " + std::to_string(warmup_s) + " 2>>" + log;
            std::string output = hl::test::command_output(command);
            std::printf("--- run %d, build %c (%s)\n", run + 1, char('A' + b), builds[b].c_str());
            std::istringstream lines(output);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("R ", 0) != 0) {
                    std::printf("%s\n", line.c_str());
                    continue;
                }
                const auto tab = line.find('\t');
                const std::string key = line.substr(2, tab - 2);
                const double value = std::atof(line.c_str() + tab + 1);
                if (key.rfind("cpu: ", 0) == 0) std::printf("  %-50s %8.1f\n", key.c_str(), value);
                auto& per_build = figures[key];
                if (per_build.empty()) {
                    per_build.resize(builds.size());
                    order.push_back(key);
                }
                per_build[b].push_back(value);
            }
            std::fflush(stdout);
        }

    std::printf("\nmedians over %d runs (min-max)", runs);
    for (size_t b = 0; b < builds.size(); ++b) std::printf("   %c: %s", char('A' + b), builds[b].c_str());
    std::printf("\n%% is of one core; page ms per s is the script's own time of those calls\n");
    std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
        auto rank = [](const std::string& k) { return k.rfind("cpu:", 0) == 0 ? 0 : k.rfind("thread:", 0) == 0 ? 1 : k.rfind("page:", 0) == 0 ? 2 : 3; };
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    for (const auto& key : order) {
        const auto& per_build = figures[key];
        // Threads that stay under half a per cent in every build are left out.
        if (key.rfind("thread:", 0) == 0) {
            bool any = false;
            for (const auto& v : per_build) any = any || median(v) >= 0.5;
            if (!any) continue;
        }
        std::printf("%-56s", key.c_str());
        for (const auto& v : per_build) {
            if (v.empty()) {
                std::printf(" %24s", "-");
                continue;
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.1f (%.1f-%.1f)", median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
            std::printf(" %24s", cell);
        }
        std::printf("\n");
    }
    return 0;
}
