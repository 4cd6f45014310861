// Start-up of the real executable: a failed build step stops the process
// with the failure message and no window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "test_support.h"

namespace {

struct ProcessResult {
    int status;
    std::string output;
};

ProcessResult run_houndlog(const std::string& env, const std::string& args) {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " timeout 20 " + HOUNDLOG_EXE + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Startup, FailedBuildStepsReportAndExitWithoutAWindow) {
    hl::test::TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "x";
    struct Case {
        std::string env, args, expected_start;
    } cases[] = {
        {"HOUNDLOG_DATA_DIR=" + (dir.path() / "plain-file" / "D").string(), "--serve 127.0.0.1:0",
         "error while running HoundLog: cannot create " + (dir.path() / "plain-file" / "D").string() + ": Not a directory (os error 20)"},
        {"HOUNDLOG_DATA_DIR=" + dir.path().string(), "",
         "error while running HoundLog: cannot open display"},
        // The window's loopback media server cannot bind: the same message, not an abort.
        {"HOUNDLOG_DATA_DIR=" + dir.path().string() + " LD_PRELOAD=" + HOUNDLOG_FAIL_BIND_SHIM +
             " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
         "", "error while running HoundLog: cannot start the media server on 127.0.0.1: "},
    };
    for (const auto& c : cases) {
        ProcessResult r = run_houndlog(c.env, c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output.rfind(c.expected_start, 0), 0u) << r.output;
    }
}

TEST(Startup, ServeRefusesNonLoopbackAddresses) {
    hl::test::TempDir dir;
    ProcessResult r = run_houndlog("HOUNDLOG_DATA_DIR=" + dir.path().string(), "--serve 0.0.0.0:0");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "houndlog --serve: serve mode listens on loopback only, refusing `0.0.0.0`\n");
}

}  // namespace
