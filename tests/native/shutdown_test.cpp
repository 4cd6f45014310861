// Ending the real executable in serve mode while an encode runs: a signal or
// the page's process exit must end the process at once with its code, and
// take the tool's child process with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "serve_process.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::set<pid_t> pids_in(const fs::path& file) {
    std::set<pid_t> out;
    std::ifstream in(file);
    for (pid_t p; in >> p;) out.insert(p);
    return out;
}

TEST(Shutdown, EndsPromptlyWithItsCodeAndEndsRunningTools) {
    struct Case {
        const char* what;
        int signal;       // 0: the page calls plugin:process|exit
        int exit_code;    // for exit: the code asked for
    } cases[] = {
        {"SIGTERM", SIGTERM, 0},
        {"SIGINT", SIGINT, 0},
        {"process exit", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir d, bin;
        const fs::path pids = bin.path() / "pids";
        {
            std::ofstream script(bin.path() / "ffmpeg");
            // The shell writes its own id and then execs sleep, which keeps that id, so the
            // recorded number names the process that is still running. Sixty seconds is far longer
            // than the limits below, so waiting for the encode would show.
            script << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nexec sleep 60\n";
        }
        fs::permissions(bin.path() / "ffmpeg", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        test::Houndlog app(d.path(), d.path() / "stderr.txt",
                           {"PATH=" + bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")});
        unsigned short port = app.wait_for_port();
        ASSERT_NE(port, 0) << app.stderr_text();

        test::Bridge encode(port);
        encode.send("generate_thumbnail", {{"videoPath", (d.path() / "in.webm").string()},
                                           {"outputPath", (d.path() / "t.jpg").string()}});
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The request is only sent, not awaited, so the id in the file is the sign that the encode
        // is really under way.
        while (pids_in(pids).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(pids_in(pids).size(), 1u) << "the stand-in ffmpeg never started";
        const pid_t tool = *pids_in(pids).begin();

        auto before = std::chrono::steady_clock::now();
        if (c.signal) {
            app.signal(c.signal);
        } else {
            test::Bridge page(port);
            page.send("plugin:process|exit", {{"code", c.exit_code}});
        }
        // The signal cases expect 0; the page's exit call expects the 3 it passed.
        EXPECT_EQ(app.wait_exit(), c.exit_code) << app.stderr_text();
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        EXPECT_LT(took.count(), 5000) << "the process waited for the encode";
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_NE(::kill(tool, 0), 0) << "the tool's child outlived the application";
        if (::kill(tool, 0) == 0) ::kill(tool, SIGKILL);
    }
}

}  // namespace
}  // namespace hl
