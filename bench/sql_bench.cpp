// The SQL service through the real dispatcher, as the page uses it: event
// inserts awaited one after the other (as a live session writes them), the
// same inserts with many in flight, and the history's listing of 500 sessions.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/host.h"
#include "platform/sql_service.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace hl;

// Every request names this same database, so rows written during setup are the ones the measured
// calls work on.
constexpr const char* kDb = "sqlite:houndlog.db";

// A benchmark function builds its own Service on each call, so every repetition starts from a
// fresh directory and rows from one run don't pile up in the next.
struct Service {
    Service() {
        std::string tmpl = (fs::temp_directory_path() / "houndlog-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // buffer; the length stays the same.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        platform::ServiceContext ctx{dir, dir, {}};
        host = std::make_unique<app::Host>(ctx);
        platform::register_sql_service(host->plugins, ctx);
    }
    ~Service() {
        // Members are destroyed only after this body has run, so without the explicit reset the
        // directory would be deleted under a living host.
        host.reset();
        fs::remove_all(dir);
    }

    // Builds the text the page would post: `cmd` becomes "plugin:sql|execute" or
    // "plugin:sql|select", and `values` holds the parameters in the order $1, $2 and so on.
    static std::string request(const char* cmd, const std::string& query, const json& values) {
        return json{{"cmd", std::string("plugin:sql|") + cmd}, {"args", {{"db", kDb}, {"query", query}, {"values", values}}}}
            .dump();
    }

    // Dispatches up to `window` requests at a time and runs the main loop
    // until every one is answered; returns the last answer.
    bridge::Outcome run(const std::vector<std::string>& requests, size_t window = 1) {
        // The callbacks capture these locals by reference, which holds because run() doesn't leave
        // before `answered` reaches the number of requests.
        size_t next = 0, answered = 0;
        bridge::Outcome last;
        std::string failure;
        // A std::function, so that the answer callback can call it again. Each answer starts at
        // most one more request: with a window of 16, the loop below sends 0 to 15 and the first
        // answer sends 16. The window must be at least 1, or nothing would start the chain.
        std::function<void()> send = [&] {
            const std::string& r = requests[next++];
            host->dispatcher->dispatch(r, [&](bridge::Outcome o) {
                if (!o.ok && failure.empty()) failure = o.body;
                // The answer that arrives last, which with a window above 1 need not belong to the
                // last request.
                last = std::move(o);
                ++answered;
                if (next < requests.size()) send();
            });
        };
        while (next < requests.size() && next < window) send();
        while (answered < requests.size()) g_main_context_iteration(nullptr, TRUE);
        // Thrown only after all answers are in, so no pending callback is left with references to
        // this frame. Only the first failure is kept.
        if (!failure.empty()) throw std::runtime_error(failure);
        return last;
    }

    fs::path dir;
    std::unique_ptr<app::Host> host;
};

// Builds the texts ahead of the timed part. Events lie one second apart, so 10000 of them end at
// offset 9999000 ms; the nullptr becomes a JSON null for clip_path.
std::vector<std::string> event_inserts(std::int64_t session, int count) {
    std::vector<std::string> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(Service::request(
            "execute",
            "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path,"
            " scores_json) VALUES ($1, $2, $3, $4, $5, $6)",
            {session, i * 1000, "bark", 0.87, nullptr,
             R"({"bark":0.87,"yip":0.05,"howl":0.02,"growl":0.01,"whimper":0.03})"}));
    return out;
}

void insert_events(benchmark::State& state, size_t window) {
    Service s;
    for (auto _ : state) {
        // Creating the session and building 10000 JSON texts stay outside the measured time.
        state.PauseTiming();
        // Element 1 of the answer to this insert is taken as the new session's id, which the
        // events then refer to.
        auto created = json::parse(s.run({Service::request("execute", "INSERT INTO sessions (notes) VALUES (NULL)", json::array())}).body);
        auto inserts = event_inserts(created[1].get<std::int64_t>(), 10000);
        state.ResumeTiming();
        s.run(inserts, window);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// One after the other, as the live screen and an import write them.
void BM_Insert10000EventsAwaitedInTurn(benchmark::State& state) { insert_events(state, 1); }
// One iteration already covers 10000 inserts, so the count is fixed at one and the spread comes
// from five repetitions. Real time is used because waiting in the main loop costs this thread no
// CPU time.
BENCHMARK(BM_Insert10000EventsAwaitedInTurn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// Sixteen in flight: callers queue for the one connection.
void BM_Insert10000Events16InFlight(benchmark::State& state) { insert_events(state, 16); }
BENCHMARK(BM_Insert10000Events16InFlight)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// Sessions start one hour apart, so the sort has no ties: number 25 starts on 2024-01-02 at 01:00
// and ends at 01:45. Every seventh is hidden, 72 in all, but the query doesn't filter on that and
// still returns all 500.
void BM_ListSessionsOf500(benchmark::State& state) {
    Service s;
    std::vector<std::string> setup;
    for (int i = 0; i < 500; ++i)
        setup.push_back(Service::request(
            "execute",
            "INSERT INTO sessions (started_at, ended_at, notes, duration_seconds, hidden, title)"
            " VALUES (datetime('2024-01-01', $1 || ' hours'), datetime('2024-01-01', $1 || ' hours', '+45 minutes'),"
            " $2, 2700, $3, $4)",
            {i, "left alone while shopping, some barking at first", i % 7 == 0 ? 1 : 0, "Session " + std::to_string(i)}));
    s.run(setup, 16);
    const std::vector<std::string> list{
        Service::request("select", "SELECT * FROM sessions ORDER BY started_at DESC LIMIT 500", json::array())};
    size_t rows = 0;
    for (auto _ : state) {
        auto answer = s.run(list);
        // Length of the answer text in bytes, reported below as `answer_bytes`.
        rows = answer.body.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["answer_bytes"] = double(rows);
}
// No fixed iteration count here: the select changes nothing, so the library may repeat it as often
// as it needs for a steady figure.
BENCHMARK(BM_ListSessionsOf500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
