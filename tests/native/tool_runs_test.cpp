// External tool runs beside everything else: slow ffmpeg runs must neither
// keep SQL and the monitor commands from answering nor keep a quitting
// application alive. A stand-in ffmpeg that sleeps plays the slow encode.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "media/commands.h"
#include "media/process.h"
#include "monitor_server/commands.h"
#include "platform/sql_service.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// PATH leads to `dir` for the scope, so the bare name "ffmpeg" finds the stand-in.
class PathFirst {
public:
    explicit PathFirst(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) saved_ = p;
        ::setenv("PATH", (dir.string() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~PathFirst() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }

private:
    std::optional<std::string> saved_;
};

// An executable script; `body` runs under /bin/sh.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

std::set<pid_t> pids_in(const fs::path& file) {
    std::set<pid_t> out;
    std::ifstream in(file);
    for (pid_t p; in >> p;) out.insert(p);
    return out;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

template <typename F>
bool soon(F check, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = Clock::now() + limit;
    while (!check() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return check();
}

class ToolRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // Each run notes its pid, then sleeps far longer than any test waits.
        write_script(bin.path() / "ffmpeg", "echo $$ >> '" + (bin.path() / "pids").string() + "'\nexec sleep 60");
        platform::ServiceContext ctx{dir.path(), dir.path(), {}};
        host = std::make_unique<app::Host>(ctx);
        platform::register_sql_service(host->plugins, ctx);
        media::bind_commands(host->commands, std::make_shared<hl::base::FileScope>(ctx.data_dir, ctx.temp_dir), host->tool_runs);
        monitor_server::bind_commands(host->commands, ctx.data_dir, host->runtime->io());
    }

    void TearDown() override {
        host.reset();
        // Answers of runs ended by the teardown are queued for the main loop;
        // run them while `answers` still exists.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Dispatches without waiting; the answer lands in `answers[slot]`.
    void start(const std::string& cmd, const json& args, std::size_t slot) {
        host->dispatcher->dispatch(json{{"cmd", cmd}, {"args", args}}.dump(),
                                   [this, slot](bridge::Outcome o) { answers[slot] = std::move(o); });
    }
    // Spins the main loop until `slot` is answered or `limit` passes.
    bool answered_within(std::size_t slot, std::chrono::milliseconds limit) {
        auto until = Clock::now() + limit;
        while (!answers[slot] && Clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
        return answers[slot].has_value();
    }

    test::TempDir dir, bin;
    PathFirst path{bin.path()};
    std::unique_ptr<app::Host> host;
    std::vector<std::optional<bridge::Outcome>> answers = std::vector<std::optional<bridge::Outcome>>(32);
};

TEST_F(ToolRuns, SqlAndMonitorAnswerWhileMoreSlowRunsThanThreadsAreUnderWay) {
    constexpr std::size_t kRuns = 12;  // more than the task pool's eight threads
    for (std::size_t i = 0; i < kRuns; ++i)
        start("generate_thumbnail",
              {{"videoPath", (dir.path() / "in.webm").string()},
               {"outputPath", (dir.path() / ("t" + std::to_string(i) + ".jpg")).string()}},
              i);
    ASSERT_TRUE(soon([&] { return pids_in(bin.path() / "pids").size() >= 4; }));

    start("plugin:sql|select", {{"db", "sqlite:houndlog.db"}, {"query", "SELECT 1 AS one"}}, 20);
    start("get_monitor_url", json::object(), 21);
    start("plugin:sql|execute", {{"db", "sqlite:houndlog.db"}, {"query", "CREATE TABLE t (x)"}}, 22);
    for (std::size_t slot : {20, 21, 22}) {
        ASSERT_TRUE(answered_within(slot, std::chrono::seconds(3))) << "call " << slot << " waited behind the tool runs";
        EXPECT_TRUE(answers[slot]->ok) << answers[slot]->body;
    }
    EXPECT_EQ(answers[20]->body, R"([{"one":1}])");
    EXPECT_EQ(answers[21]->body, "null");
}

TEST_F(ToolRuns, QuittingEndsRunningToolsPromptly) {
    for (std::size_t i = 0; i < 6; ++i)
        start("extract_video_clip",
              {{"inputPath", (dir.path() / "in.webm").string()},
               {"startSec", 0},
               {"durationSec", 1},
               {"outputPath", (dir.path() / ("c" + std::to_string(i) + ".mp4")).string()}},
              i);
    ASSERT_TRUE(soon([&] { return pids_in(bin.path() / "pids").size() >= 4; }));
    const std::set<pid_t> started = pids_in(bin.path() / "pids");

    auto before = Clock::now();
    host.reset();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    EXPECT_LT(took.count(), app::kToolRunGrace.count() + 2000) << "quitting waited for the encodes";
    for (pid_t pid : started) EXPECT_FALSE(alive(pid)) << "tool run " << pid << " outlived the application";
    EXPECT_EQ(pids_in(bin.path() / "pids"), started) << "no queued run may start while quitting";
}

TEST(ChildProcesses, TermThenKillAfterTheGraceThenNoNewRuns) {
    test::TempDir bin;
    // One child ends on SIGTERM; one ignores it and must be killed.
    write_script(bin.path() / "polite", "exec sleep 60");
    write_script(bin.path() / "stubborn", "trap '' TERM\nsleep 60 &\nwait");
    auto children = std::make_shared<media::ChildProcesses>();
    std::optional<media::RunResult> polite, stubborn;
    std::thread a([&] { polite = media::run_program((bin.path() / "polite").string(), {}, media::Stderr::Collect, children.get()); });
    std::thread b([&] { stubborn = media::run_program((bin.path() / "stubborn").string(), {}, media::Stderr::Collect, children.get()); });
    ASSERT_TRUE(soon([&] { return children->running() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the trap be set

    auto before = Clock::now();
    children->end_all(std::chrono::milliseconds(500));
    a.join();
    b.join();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    EXPECT_LT(took.count(), 3000);
    EXPECT_EQ(polite->end, media::RunResult::End::Signaled);
    EXPECT_EQ(polite->signal, SIGTERM);
    EXPECT_EQ(stubborn->end, media::RunResult::End::Signaled);
    EXPECT_EQ(stubborn->signal, SIGKILL);
    EXPECT_EQ(children->running(), 0u);

    auto late = media::run_program((bin.path() / "polite").string(), {}, media::Stderr::Discard, children.get());
    EXPECT_FALSE(late.started());
    EXPECT_EQ(late.start_error, ECANCELED);
}

}  // namespace
}  // namespace hl
