// A filmed live session in the real desktop window under Xvfb, its process
// killed (SIGKILL) at several moments, then the window started again on the
// same data directory: the session is finished with its events and
// statistics, its reel is made from the leftover recording, the owner is
// told, no event row stored before the kill is lost and the database is
// intact. WebKit's mock camera and microphone are recorded by the page's own
// recorder. The mock microphone plays a tone, not a dog, so the listener
// finds nothing: the events are stored through the page's bridge while the
// session runs, as the listener would store them (the detection itself is
// checked with real barks in Chromium).
//
// While a session runs, the recording on disk is read every few seconds: it
// never lags the session by more than a few seconds (measured from where the
// session stored that its recording began), which is all a kill may lose.
// One session runs under two busy loops, as on a laptop whose owner left
// other programs running.
//
// The program runs itself as the window process: `--session DATA MOMENT`
// runs a session until the moment, printing "CLOCK <seconds>" each second,
// then prints "AT <clock> <seconds since the click> <event ids>", and
// `--recover DATA SESSION REEL` opens the window again and prints what it
// finds as "FOUND <json>".
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_driver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hl::test::check;
using hl::test::wait_until;
using nlohmann::json;

constexpr const char* kNotice = "Recovered an interrupted report card";

struct Moment {
    const char* name;
    // Page condition that marks the moment; then `finish` presses Finish and waits 300 ms.
    const char* reached;
    bool finish;
    // Two busy loops run while the session does.
    bool busy;
};

const Moment kMoments[] = {
    {"20 s into a session with events", "window.__events >= 2 && window.__clockNow() >= 20", false, false},
    {"just after Finish was pressed", "window.__events >= 2 && window.__clockNow() >= 10", true, false},
    {"40 s into a session on a busy machine", "window.__events >= 2 && window.__clockNow() >= 40", false, true},
};

// How far the recording on disk may lag the session at any read: its pieces
// are handed out every 2 s, and a kill loses what has not been handed out.
constexpr double kMaxLagSec = 3;
// The session's first seconds, while the model's first runs and the screen
// compete with the recorder's start, are read but not held to that.
constexpr double kLagFromRecordingSec = 8;

// Two CPU-bound loops at a lower priority, as other programs on the owner's laptop; gone with this object.
struct BusyLoops {
    std::vector<pid_t> pids;
    BusyLoops() {
        for (int i = 0; i < 2; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                execlp("nice", "nice", "-n", "10", "sha256sum", "/dev/zero", static_cast<char*>(nullptr));
                std::_Exit(127);
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Seconds of packets ffmpeg reads from the file (0 when none or unreadable).
double readable_seconds(const fs::path& file) {
    std::string out = hl::test::command_output("ffmpeg -hide_banner -nostdin -v error -nostats -progress pipe:1 -i " + quoted(file) +
                          " -map 0 -c copy -f null - 2>/dev/null; echo rc=$?");
    if (out.find("rc=0") == std::string::npos) return 0;
    auto at = out.rfind("out_time_us=");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 12) / 1e6;
}

std::string page(WebKitWebView* view, const std::string& body, int timeout_s = 60) {
    return hl::test::session_steps(view, body, timeout_s);
}

WebKitWebView* open_window(const fs::path& data) {
    setenv("HOUNDLOG_DATA_DIR", data.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    auto& app = hl::test::open_app_window(2);
    gtk_window_resize(app.window(), 1200, 900);
    WebKitWebView* view = app.view();
    if (!wait_until(view, "window.webkit && document.readyState === 'complete'", 30000)) std::_Exit(3);
    return view;
}

// The window process of a session killed at `moment`.
[[noreturn]] void session_process(const fs::path& data, const Moment& moment) {
    WebKitWebView* view = open_window(data);
    hl::test::seed_dog(view, "Biscuit");
    hl::test::spin(1000);
    // Start stays disabled until the page can start (a microphone listed, the model loaded); a click before does nothing.
    if (!wait_until(view, "[...document.querySelectorAll('button')].some((b) => b.textContent.includes(\"Start Biscuit's Report Card\") && !b.disabled)", 30000))
        std::_Exit(4);
    page(view, "window.__clickedAt = Date.now(); window.__button(\"Start Biscuit's Report Card\").click(); return true;");
    if (!wait_until(view, "document.querySelector('[role=timer]')", 60000)) std::_Exit(5);
    // An event every two seconds of the clock, stored as the listener stores one, from two
    // seconds into the recording: on a busy machine the recorder starts seconds after the
    // clock, and a reel is cut from events the recording holds.
    page(view, R"JS(
        window.__events = 0;
        const [{ id }] = await window.__sql("SELECT id FROM sessions WHERE ended_at IS NULL ORDER BY id DESC LIMIT 1");
        const recording = () => document.body.innerText.includes("\u25cf REC");
        let recordingSince = null;
        const store = async () => {
            const at = window.__clockNow();
            if (recordingSince === null && recording()) recordingSince = at;
            if (recordingSince !== null && at >= recordingSince + 2 && document.querySelector("[role=timer]")) {
                await window.__bridge("plugin:sql|execute", {db: "sqlite:houndlog.db",
                    query: "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence) VALUES ($1, $2, 'bark', 0.8)",
                    values: [id, at * 1000]});
                window.__events++;
            }
        };
        setInterval(() => { store().catch(() => {}); }, 2000);
        return true;)JS");
    const std::string reached = std::string("return ") + moment.reached + ";";
    for (int waited = 0;; ++waited) {
        if (page(view, reached) == "true") break;
        if (waited >= 90) std::_Exit(6);
        std::cout << "CLOCK " << page(view, "return window.__clockNow();") << std::endl;
        hl::test::spin(1000);
    }
    if (moment.finish) {
        page(view, "window.__clock = (document.querySelector('[role=timer]')?.textContent ?? '0:00').split(':').reduce((a, p) => a * 60 + Number(p), 0); "
                     "window.__button('Finish Report Card').click(); return true;");
        hl::test::spin(300);
    }
    std::string facts = page(view, R"JS(
        const clock = window.__clock ?? (document.querySelector('[role=timer]')?.textContent ?? '0:00').split(':').reduce((a, p) => a * 60 + Number(p), 0);
        const ids = (await window.__sql("SELECT id FROM vocalization_events ORDER BY id")).map((r) => r.id);
        return clock + " " + Math.ceil((Date.now() - window.__clickedAt) / 1000 + 1) + " " + JSON.stringify(ids);)JS");
    std::cout << "AT " << json::parse(facts).get<std::string>() << std::endl;
    for (;;) hl::test::spin(1000);
}

// The window started again: waits for the notice (and the reel when one is due) and reports.
[[noreturn]] void recover_process(const fs::path& data, const std::string& session, bool reel) {
    WebKitWebView* view = open_window(data);
    bool told = wait_until(view, std::string("[...document.querySelectorAll('[role=status]')].some((s) => s.textContent.includes('") + kNotice + "'))", 30000);
    // The reel job waits a moment, then cuts the clips and stitches them.
    for (int waited = 0; reel && waited < 90000; waited += 500) {
        if (page(view, "return await window.__bridge('get_reel_path', {sessionId: " + session + "});") != "null") break;
        hl::test::spin(500);
    }
    std::string found = page(view, "const id = " + session + R"JS(;
        const [row] = await window.__sql("SELECT * FROM sessions WHERE id = $1", [id]);
        const events = await window.__sql("SELECT id, session_offset_ms, clip_path FROM vocalization_events WHERE session_id = $1", [id]);
        const [stats] = await window.__sql("SELECT * FROM session_stats WHERE session_id = $1", [id]);
        const [integrity] = await window.__sql("PRAGMA integrity_check");
        const reel = await window.__bridge("get_reel_path", {sessionId: id});
        return JSON.stringify({row, events, stats: stats ?? null, integrity: integrity.integrity_check, reel});)JS");
    std::cout << "FOUND " << (told ? "told " : "silent ") << json::parse(found).get<std::string>() << std::endl;
    std::_Exit(0);
}

// Runs this program with `args`; its stdout comes back line by line through `line`.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    Child(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"/proc/self/exe"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::_Exit(7);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~Child() {
        kill_now();
        close(out);
    }
    // The next line starting with `prefix`, or "" when the child ends or `timeout_s` passes first.
    // Every other line is shown, and passed to `other` when given.
    std::string line(const std::string& prefix, int timeout_s, const std::function<void(const std::string&)>& other = {}) {
        for (int waited = 0; waited < timeout_s * 10;) {
            for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (l.rfind(prefix, 0) == 0) {
                    std::cout << "     | " << l.substr(0, 300) << std::endl;
                    return l.substr(prefix.size());
                }
                if (other) other(l);
                else std::cout << "     | " << l.substr(0, 300) << std::endl;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                ++waited;
                continue;
            }
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return "";
            buffer.append(buf, std::size_t(n));
        }
        return "";
    }
    void kill_now() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    // How the child ended, for a check that got no line from it ("still running" when it did not).
    std::string ending() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return "still running";
        pid = -1;
        if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
        return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "ended";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--session") session_process(argv[2], kMoments[std::atoi(argv[3])]);
    if (argc >= 5 && std::string(argv[1]) == "--recover")
        recover_process(argv[2], argv[3], std::string(argv[4]) == "1");

    char tmpl[] = "/tmp/houndlog-kill-window-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    for (std::size_t m = 0; m < std::size(kMoments); ++m) {
        const Moment& moment = kMoments[m];
        std::cout << "-- killed " << moment.name << std::endl;
        const fs::path data = root / ("data" + std::to_string(m));
        fs::create_directories(data);
        std::string at, ending;
        // The session's own id: the only row, once it exists.
        auto session_id = [&] {
            if (!fs::exists(data / "houndlog.db")) return std::string();
            std::string id = hl::test::command_output("sqlite3 " + quoted(data / "houndlog.db") + " 'SELECT id FROM sessions' 2>/dev/null");
            id.erase(id.find_last_not_of("\n") + 1);
            return id;
        };
        // Where the session stored that its recording began (after its first heartbeat), s.
        auto recording_start = [&]() -> std::optional<double> {
            std::string ms = hl::test::command_output("sqlite3 " + quoted(data / "houndlog.db") +
                                                      " 'SELECT recording_start_ms FROM sessions' 2>/dev/null");
            if (ms.find_first_of("0123456789") == std::string::npos) return std::nullopt;
            return std::atof(ms.c_str()) / 1000;
        };
        // The recording read from a copy every third second of the clock: seconds of the
        // recording the session has had so far, and seconds the file holds.
        std::vector<std::pair<double, double>> reads;
        int last_read_clock = -3;
        {
            std::optional<BusyLoops> busy;
            if (moment.busy) busy.emplace();
            Child session({"--session", data.string(), std::to_string(m)});
            const fs::path snapshot = root / "snapshot.webm";
            at = session.line("AT ", 180, [&](const std::string& l) {
                if (l.rfind("CLOCK ", 0) != 0) return std::cout << "     | " << l.substr(0, 300) << std::endl, void();
                const int clock = std::atoi(l.c_str() + 6);
                const std::string id = session_id();
                if (clock < last_read_clock + 3 || id.empty()) return;
                const auto start = recording_start();
                if (!start) return;
                last_read_clock = clock;
                const fs::path file = data / "clips" / id / "full_recording.webm";
                std::error_code ec;
                fs::remove(snapshot, ec);
                const double readable = fs::copy_file(file, snapshot, ec) ? readable_seconds(snapshot) : 0;
                reads.emplace_back(clock - *start, readable);
                std::cout << "     clock " << clock << " s, recording began at " << *start << " s, file " << readable << " s" << std::endl;
            });
            if (at.empty()) ending = " (its window " + session.ending() + " first)";
            session.kill_now();
        }
        check(!at.empty(), "the session reached the moment and its process was killed" + ending);
        if (at.empty()) continue;
        std::istringstream facts(at);
        int clock = 0, up_to = 0;
        std::string ids_text;
        facts >> clock >> up_to >> ids_text;
        json stored = json::parse(ids_text);

        // The clock shows whole seconds, so a read may understate the lag by up to a second.
        double worst_lag = 0;
        int held = 0;
        for (const auto& [recorded_so_far, readable] : reads) {
            if (recorded_so_far < kLagFromRecordingSec) continue;
            worst_lag = std::max(worst_lag, recorded_so_far - readable);
            ++held;
        }
        std::ostringstream lag_text;
        lag_text << "the recording on disk stays within " << kMaxLagSec << " s of the session (worst " << worst_lag << " s over "
                 << held << " reads)";
        // A session finished within seconds may end before any read counts; the long ones may not.
        if (held > 0 || moment.busy) check(held > 0 && worst_lag <= kMaxLagSec, lag_text.str());
        else std::cout << "     no read past the recording's first " << kLagFromRecordingSec << " s" << std::endl;

        const std::string session = session_id();
        const fs::path recording = data / "clips" / session / "full_recording.webm";
        // Read from a copy taken at once: the recovery changes the file.
        const fs::path leftover = root / ("leftover" + std::to_string(m) + ".webm");
        if (fs::exists(recording)) fs::copy_file(recording, leftover);
        const double recorded = fs::exists(leftover) ? readable_seconds(leftover) : 0;
        // Pictures the page still held in memory at the kill are gone, so some events may lie
        // past what the file holds; their clips are cut from its last readable stretch. A reel
        // is due whenever events were stored and a second or more of recording can be read.
        const std::string first_ms =
            hl::test::command_output("sqlite3 " + quoted(data / "houndlog.db") + " 'SELECT MIN(session_offset_ms) FROM vocalization_events'");
        const double first_event = first_ms.find_first_of("0123456789") == std::string::npos ? 1e9 : std::atof(first_ms.c_str()) / 1000;
        const bool reel_due = !stored.empty() && recorded >= 1;
        const bool reel_impossible = stored.empty() || recorded == 0;
        std::cout << "     killed at " << clock << " s with " << stored.size() << " events stored (the first at " << first_event
                  << " s), " << recorded << " s of recording readable" << std::endl;

        std::string found_line;
        {
            Child again({"--recover", data.string(), session, reel_due ? "1" : "0"});
            found_line = again.line("FOUND ", 150);
            if (found_line.empty()) ending = " (the window started again reported nothing: it " + again.ending() + ")";
        }
        check(found_line.rfind("told ", 0) == 0, std::string("the owner is told: \"") + kNotice + "\"" + ending);
        if (found_line.size() < 6) continue;
        json found = json::parse(found_line.substr(found_line.find(' ') + 1));
        check(!found["row"]["ended_at"].is_null(), "the session is finished");
        const int duration = found["row"]["duration_seconds"].is_number() ? found["row"]["duration_seconds"].get<int>() : -1;
        // At least the clock shown less one heartbeat period; at most the time since the click.
        check(duration >= clock - 6 && duration <= up_to,
              "its length is about the clock at the kill (" + std::to_string(duration) + " s, clock " + std::to_string(clock) +
                  " s, " + std::to_string(up_to) + " s since the click)");
        std::set<int> ids;
        for (const auto& e : found["events"]) ids.insert(e["id"].get<int>());
        bool all_there = true;
        for (const auto& id : stored) all_there = all_there && ids.count(id.get<int>());
        check(all_there, "every event row stored before the kill is there (" + std::to_string(stored.size()) + " of " +
                             std::to_string(ids.size()) + ")");
        check(found["stats"].is_object() && found["stats"]["total_vocalizations"] == found["events"].size(),
              "its statistics count its events");
        if (reel_due) check(found["reel"].is_string() && fs::exists(found["reel"].get<std::string>()), "its reel is made from the recording");
        else if (reel_impossible) check(found["reel"].is_null(), "no reel without events inside the readable recording");
        else std::cout << "     under a second of recording (" << recorded << " s): a reel or none" << std::endl;
        check(found["integrity"] == "ok", "PRAGMA integrity_check is ok");
    }
    if (std::getenv("HOUNDLOG_KEEP_ARTIFACTS")) std::cout << "kept " << root << std::endl;
    else fs::remove_all(root);
    hl::test::finish_checks();
}
