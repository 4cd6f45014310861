// Cold start of the real window: from exec of the houndlog executable to the
// splash hidden and the first screen answering input, the page reporting that
// moment over the bridge. Two data directories, runs interleaved:
//   fresh     an empty data directory (the database is created and migrated;
//             the first screen is onboarding)
//   sessions  a named dog with 500 finished sessions, their events and
//             statistics (the first screen is the live screen)
// The disk cache is warm: one unmeasured run of each comes first; with
// --drop-caches (root only) the kernel's page cache is emptied before every
// run instead, as after a fresh boot: the first start of the day. Each run
// sets HOUNDLOG_STARTUP_TRACE, so the core writes its marks to standard error
// and the page's marks (performance.timeOrigin + now()) come back through it;
// all are wall-clock milliseconds, and this program notes the moment just
// before it spawns the executable.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/bench/cold_start [--drop-caches] [runs] [houndlog executable ...]
//
// With several executables (a build before and after a change) their runs
// take turns, A B A B, so a load that drifts meets both alike; each gets its
// own figures.
//
// A named dog opens the phone monitor's port 7743 during start-up; on a
// shared machine run it in a network namespace of its own:
//   unshare -rn sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/bench/cold_start'
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/startup_trace.h"
#include "db/migrations.h"
#include "db/migrator.h"
#include "db/sqlite.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Marks = std::map<std::string, double>;  // name -> ms after the spawn

constexpr int kRunTimeoutMs = 30000;

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---- the 500-session data directory ------------------------------------------

std::string utc_text(long long epoch_s) {
    time_t t = static_cast<time_t>(epoch_s);
    tm u{};
    gmtime_r(&t, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &u);
    return buf;
}

void bind_text(sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT); }

void step(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw hl::db::SqlError(db, sqlite3_errcode(db));
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

// One session every 20 hours up to yesterday, 20 to 120 minutes long, with
// 0 to 24 vocalizations that grow rarer as training goes on, each with its
// class scores as the classifier stores them, and the session's statistics.
void seed_sessions(const fs::path& dir, int count) {
    fs::create_directories(dir);
    auto conn = hl::db::open_connection(dir / "houndlog.db");
    sqlite3* db = conn.get();
    hl::db::apply_migrations(db, hl::db::houndlog_migrations());
    hl::db::exec(db, "BEGIN");
    hl::db::exec(db,
                 "INSERT INTO pet_profile (id, name, breed, birthdate, telemetry_enabled) "
                 "VALUES (1, 'Biscuit', 'Beagle', '2022-04-01', 0)");
    auto session = hl::db::prepare(db, "INSERT INTO sessions (started_at, ended_at, duration_seconds, title) VALUES (?, ?, ?, ?)");
    auto event = hl::db::prepare(db,
        "INSERT INTO vocalization_events (session_id, timestamp, session_offset_ms, event_type, confidence, scores_json) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    auto stats = hl::db::prepare(db,
        "INSERT INTO session_stats (session_id, total_vocalizations, vocalizations_per_minute, time_to_first_seconds, "
        "longest_quiet_streak_seconds, quiet_ratio, bark_count, howl_count, whimper_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    static const char* kTypes[] = {"bark", "yip", "howl", "growl", "whimper"};
    unsigned rng = 12345;
    auto next = [&rng](unsigned n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    const long long now = static_cast<long long>(time(nullptr));
    const long long first = now - 86400 - static_cast<long long>(count) * 20 * 3600;
    for (int i = 0; i < count; ++i) {
        long long start = first + static_cast<long long>(i) * 20 * 3600;
        int duration = 1200 + static_cast<int>(next(6000));
        bind_text(session.get(), 1, utc_text(start));
        bind_text(session.get(), 2, utc_text(start + duration));
        sqlite3_bind_int(session.get(), 3, duration);
        if (i % 7 == 0) bind_text(session.get(), 4, "Trip to the shops");
        step(db, session.get());
        sqlite3_int64 id = sqlite3_last_insert_rowid(db);

        double progress = static_cast<double>(i) / count;
        int events = static_cast<int>(next(static_cast<unsigned>(25 - 20 * progress)));
        std::vector<int> offsets;
        for (int e = 0; e < events; ++e) offsets.push_back(static_cast<int>(next(static_cast<unsigned>(duration) * 1000u)));
        std::sort(offsets.begin(), offsets.end());
        int counts[5] = {};
        for (int off : offsets) {
            int type = static_cast<int>(next(5));
            counts[type]++;
            double confidence = 0.3 + static_cast<double>(next(650)) / 1000.0;
            std::ostringstream scores;
            scores << "{\"Bark\":" << (type == 0 ? confidence : 0.02) << ",\"Yip\":" << (type == 1 ? confidence : 0.01)
                   << ",\"Howl\":" << (type == 2 ? confidence : 0.01) << ",\"Growling\":" << (type == 3 ? confidence : 0.01)
                   << ",\"Whimper (dog)\":" << (type == 4 ? confidence : 0.03) << ",\"Dog\":" << confidence * 0.9 << "}";
            sqlite3_bind_int64(event.get(), 1, id);
            bind_text(event.get(), 2, utc_text(start + off / 1000));
            sqlite3_bind_int(event.get(), 3, off);
            bind_text(event.get(), 4, kTypes[type]);
            sqlite3_bind_double(event.get(), 5, confidence);
            bind_text(event.get(), 6, scores.str());
            step(db, event.get());
        }
        int longest = offsets.empty() ? duration : offsets.front() / 1000;
        for (size_t k = 1; k < offsets.size(); ++k) longest = std::max(longest, (offsets[k] - offsets[k - 1]) / 1000);
        if (!offsets.empty()) longest = std::max(longest, duration - offsets.back() / 1000);
        sqlite3_bind_int64(stats.get(), 1, id);
        sqlite3_bind_int(stats.get(), 2, events);
        sqlite3_bind_double(stats.get(), 3, events / (duration / 60.0));
        if (offsets.empty()) sqlite3_bind_null(stats.get(), 4);
        else sqlite3_bind_double(stats.get(), 4, offsets.front() / 1000.0);
        sqlite3_bind_double(stats.get(), 5, longest);
        sqlite3_bind_double(stats.get(), 6, std::max(0.0, 1.0 - events * 4.0 / duration));
        sqlite3_bind_int(stats.get(), 7, counts[0] + counts[1]);
        sqlite3_bind_int(stats.get(), 8, counts[2]);
        sqlite3_bind_int(stats.get(), 9, counts[3] + counts[4]);
        step(db, stats.get());
    }
    hl::db::exec(db, "COMMIT");
    // A returning user's file: no write-ahead log left beside it.
    hl::db::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// ---- one run -------------------------------------------------------------------

// Every descendant, the WebKit children too, comes back to this process when
// its parent goes, so a run ends only when all of them are gone.
void reap_all(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int status;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (pid < 0 && errno == ECHILD) return;
        usleep(10000);
    }
}

void kill_descendants() {
    // The children of this process are the executable and, once orphaned, the WebKit processes.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) kill(std::stoi(name), SIGKILL);
    }
}

struct RunResult {
    Marks marks;
    std::string error;
};

RunResult run_once(const std::string& exe, const fs::path& data_dir, const fs::path& cache_dir) {
    RunResult result;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.error = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        bool ours = false;
        for (std::string_view prefix : {"HOUNDLOG_", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
            ours = ours || v.substr(0, prefix.size()) == prefix;
        if (!ours) env_text.emplace_back(v);
    }
    env_text.push_back("HOUNDLOG_DATA_DIR=" + data_dir.string());
    env_text.push_back("HOUNDLOG_STARTUP_TRACE=1");
    // The page's own storage (WebKit's local storage) goes with the data
    // directory; the caches a desktop already has (GStreamer's plugin
    // registry above all, seconds to rebuild) are shared and warm.
    env_text.push_back("XDG_DATA_HOME=" + (data_dir / "xdg-data").string());
    env_text.push_back("XDG_CACHE_HOME=" + cache_dir.string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};

    pid_t pid;
    double t0 = hl::base::epoch_ms_now();
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        result.error = std::string("cannot start ") + exe + ": " + std::strerror(rc);
        return result;
    }

    std::string buffer, other;
    bool done = false, ended = false;
    while (!done && !ended) {
        double left = kRunTimeoutMs - (hl::base::epoch_ms_now() - t0);
        if (left <= 0) break;
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            ended = true;
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            std::istringstream in(line);
            std::string tag, name;
            double ms;
            if (in >> tag >> name >> ms && tag == "houndlog-startup") {
                result.marks[name] = ms - t0;
                if (name == "interactive") done = true;
            } else if (other.size() < 2000) {
                other += line + "\n";
            }
        }
    }
    close(pipe_fds[0]);
    kill(pid, SIGTERM);
    reap_all(3000);
    kill_descendants();
    reap_all(3000);
    if (!done)
        result.error = std::string(ended ? "the executable ended" : "no interactive mark within 30 s") +
                       " before the first screen was interactive; its standard error:\n" + other;
    return result;
}

// ---- figures -------------------------------------------------------------------

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Span {
    const char* label;
    const char* from;  // "" = the spawn
    const char* to;
};

// In start-up order; each span is measured run by run, then its median taken.
const std::vector<Span> kSpans = {
    {"process start (exec to main)", "", "main"},
    {"core set-up before the database", "main", "db_open"},
    {"database open and migrate", "db_open", "db_ready"},
    {"services after the database", "db_ready", "host_built"},
    {"assets index, media server, GTK init", "host_built", "gtk_ready"},
    {"webview creation", "gtk_ready", "webview_created"},
    {"window shown", "webview_created", "window_shown"},
    {"web process launch (window shown to first request)", "window_shown", "first_request"},
    {"  of which: web process spawned at", "", "web_process_launch"},
    {"  of which: page navigation starts at", "", "navigation_start"},
    {"entry page to first script request", "first_request", "first_script_request"},
    {"bundle load and parse (to its first code)", "first_script_request", "script_start"},
    {"module evaluation (to the entry's body)", "script_start", "app_start"},
    {"page set-up before render", "app_start", "render_start"},
    {"render to first query", "render_start", "first_query"},
    {"first query", "first_query", "first_query_done"},
    {"first query answered to splash hidden", "first_query_done", "splash_hidden"},
    {"splash hidden to interactive (next frame)", "splash_hidden", "interactive"},
    {"TOTAL exec to interactive", "", "interactive"},
};

void report(const std::string& title, const std::vector<Marks>& runs) {
    std::printf("\n%s: %zu runs\n", title.c_str(), runs.size());
    std::printf("  %-52s %9s %9s %9s\n", "span (ms)", "median", "min", "max");
    for (const auto& span : kSpans) {
        std::vector<double> values;
        for (const auto& m : runs) {
            auto to = m.find(span.to);
            if (to == m.end()) continue;
            double from = 0;
            if (*span.from) {
                auto f = m.find(span.from);
                if (f == m.end()) continue;
                from = f->second;
            }
            values.push_back(to->second - from);
        }
        if (values.empty()) {
            std::printf("  %-52s %9s\n", span.label, "n/a");
            continue;
        }
        auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        std::printf("  %-52s %9.1f %9.1f %9.1f\n", span.label, median(values), *lo, *hi);
    }
    std::printf("  marks (median ms after exec):");
    std::map<double, std::string> order;
    std::map<std::string, std::vector<double>> by_name;
    for (const auto& m : runs)
        for (const auto& [name, ms] : m) by_name[name].push_back(ms);
    for (const auto& [name, values] : by_name) order.emplace(median(values), name);
    for (const auto& [ms, name] : order) std::printf(" %s %.0f;", name.c_str(), ms);
    std::printf("\n");
}

}  // namespace

// Empties the kernel's page cache (written-back first), so the next start
// reads every library, the web process and the fonts from disk.
bool drop_page_cache() {
    sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.flush();
    return static_cast<bool>(out);
}

int main(int argc, char** argv) {
    bool drop_caches = argc > 1 && std::string_view(argv[1]) == "--drop-caches";
    if (drop_caches) {
        --argc;
        ++argv;
    }
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<std::string> exes(argv + std::min(argc, 2), argv + argc);
    if (exes.empty()) exes.push_back(HOUNDLOG_EXE);
    if (runs < 1) {
        std::cerr << "usage: cold_start [--drop-caches] [runs] [houndlog executable ...]\n";
        return 2;
    }
    if (drop_caches && !drop_page_cache()) {
        std::cerr << "cold_start: --drop-caches needs root (cannot write /proc/sys/vm/drop_caches)\n";
        return 2;
    }
    // Orphaned WebKit processes come back here, so none outlives its run.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    char tmpl[] = "/tmp/houndlog-cold-start-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path work = tmpl;
    fs::path sessions_dir = work / "sessions";
    try {
        seed_sessions(sessions_dir, 500);
    } catch (const std::exception& e) {
        std::cerr << "seeding failed: " << e.what() << "\n";
        return 1;
    }

    std::printf("cold start%s, load average at start %s\n", drop_caches ? " (page cache emptied before each run)" : "",
                load_average().c_str());
    // [executable][kind] -> runs
    std::vector<std::array<std::vector<Marks>, 2>> results(exes.size());
    static const char* kKinds[] = {"fresh data directory", "500 sessions"};
    int failures = 0;
    // Run 0 of each warms the disk cache and is not counted.
    for (int i = 0; i <= runs; ++i) {
        for (int kind = 0; kind < 2; ++kind) {
            for (size_t x = 0; x < exes.size(); ++x) {
                fs::path fresh_dir = work / ("fresh-" + std::to_string(i) + "-" + std::to_string(x));
                fs::create_directories(fresh_dir);
                if (drop_caches) drop_page_cache();
                RunResult r = run_once(exes[x], kind == 0 ? fresh_dir : sessions_dir, work / "cache");
                fs::remove_all(fresh_dir);
                if (!r.error.empty()) {
                    std::fprintf(stderr, "run %d %s, %s: %s\n", i, kKinds[kind], exes[x].c_str(), r.error.c_str());
                    ++failures;
                    continue;
                }
                if (i > 0) results[x][kind].push_back(r.marks);
                std::fprintf(stderr, "run %d %-20s %s: interactive at %.0f ms, load %s\n", i, kKinds[kind],
                             exes[x].c_str(), r.marks["interactive"], load_average().c_str());
            }
        }
    }
    for (int kind = 0; kind < 2; ++kind)
        for (size_t x = 0; x < exes.size(); ++x) report(std::string(kKinds[kind]) + ", " + exes[x], results[x][kind]);
    std::printf("\nload average at the end %s\n", load_average().c_str());
    fs::remove_all(work);
    return failures ? 1 : 0;
}
