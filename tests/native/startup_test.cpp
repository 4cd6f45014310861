// Start-up of the real executable: a failed build step stops the process
// with the failure message and no window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "base/loaded_library.h"
#include "test_support.h"

namespace {

struct ProcessResult {
    int status;
    std::string output;
};

ProcessResult run_command(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

ProcessResult run_houndlog(const std::string& env, const std::string& args) {
    return run_command("env -u DISPLAY -u WAYLAND_DISPLAY " + env + " timeout 20 " + HOUNDLOG_EXE + " " + args);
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

std::string failure_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Libraries for features used once in a while are opened by them, not mapped
// at exec: libcurl and libarchive with the updater's first download or
// install, libmosquitto (and the libssl it needs) with the MQTT link's first
// client. Each would otherwise be read from disk on the first start of the day.
TEST(Startup, LibrariesOfOccasionalFeaturesAreOpenedOnlyWhenNeeded) {
    const ProcessResult ldd = run_command("ldd " + std::string(HOUNDLOG_EXE));
    ASSERT_EQ(ldd.status, 0) << ldd.output;
    ASSERT_NE(ldd.output.find("libc.so.6"), std::string::npos) << ldd.output;
    for (auto name : {"libcurl.so", "libarchive.so", "libmosquitto.so", "libssl.so"})
        EXPECT_EQ(ldd.output.find(name), std::string::npos) << name << " in\n" << ldd.output;

    // What a feature says when its library is missing, or lacks a function.
    for (const char* who : {"The updater", "MQTT"}) {
        EXPECT_EQ(failure_of([who] { hl::base::LoadedLibrary absent("libhoundlog-absent.so.1", who); }),
                  std::string(who) + " cannot load libhoundlog-absent.so.1: libhoundlog-absent.so.1: cannot open shared "
                                     "object file: No such file or directory");
    }
    hl::base::LoadedLibrary libc("libc.so.6", "MQTT");
    void (*missing)() = nullptr;
    EXPECT_EQ(failure_of([&] { libc.bind(missing, "houndlog_no_such_function"); }),
              "MQTT cannot load libc.so.6: it has no houndlog_no_such_function");
    std::size_t (*length)(const char*) = nullptr;
    libc.bind(length, "strlen");
    EXPECT_EQ(length("houndlog"), 8u);
}

}  // namespace
