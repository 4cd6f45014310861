// How a tool run's ending is told apart, and what the child gets to see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "media/process.h"
#include "test_support.h"

using hl::media::run_program;
using hl::media::RunResult;
using hl::media::Stderr;

TEST(MediaProcess, EndingsAreToldApart) {
    hl::test::TempDir dir;
    auto not_executable = dir.path() / "tool";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";

    struct Case {
        std::string program;
        std::vector<std::string> args;
        RunResult::End end;
        int status;
        int start_error;
    } cases[] = {
        {"sh", {"-c", "exit 0"}, RunResult::End::Exited, 0, 0},
        {"sh", {"-c", "exit 3"}, RunResult::End::Exited, 3, 0},
        {"sh", {"-c", "kill -KILL $$"}, RunResult::End::Signaled, -1, 0},
        {"/no/such/program", {}, RunResult::End::StartFailed, -1, ENOENT},
        {"houndlog-no-such-tool", {}, RunResult::End::StartFailed, -1, ENOENT},
        {not_executable.string(), {}, RunResult::End::StartFailed, -1, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
        RunResult r = run_program(c.program, c.args, Stderr::Collect);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.succeeded(), c.end == RunResult::End::Exited && c.status == 0);
        switch (c.end) {
            case RunResult::End::Exited: EXPECT_EQ(r.exit_status, c.status); break;
            case RunResult::End::Signaled: EXPECT_EQ(r.signal, SIGKILL); break;
            case RunResult::End::StartFailed: EXPECT_EQ(r.start_error, c.start_error); break;
        }
    }
}

TEST(MediaProcess, ArgumentsArriveUnsplitAndStderrIsCollectedInFull) {
    // No shell between us and the program: spaces, quotes and $ stay literal.
    std::string tricky = "it's a $HOME; `x` \"y\"";
    // Far more error output than a pipe holds at once.
    RunResult r = run_program("sh", {"-c", "printf '%s|' \"$1\" >&2; head -c 200000 /dev/zero >&2; echo ignored", "sh", tricky},
                              Stderr::Collect);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.stderr_bytes, tricky + "|" + std::string(200000, '\0'));

    RunResult discarded = run_program("sh", {"-c", "echo noise >&2"}, Stderr::Discard);
    EXPECT_TRUE(discarded.succeeded());
    EXPECT_TRUE(discarded.stderr_bytes.empty());
}

TEST(MediaProcess, StdinIsEmptyAndNoOtherDescriptorsLeak) {
    // An inheritable descriptor of ours (a socket, a database) must not live
    // on inside a long-running child.
    int leaked = ::dup2(::open("/dev/null", O_RDONLY), 47);
    ASSERT_EQ(leaked, 47);
    // A child that reads its input ends at once instead of waiting forever.
    RunResult r = run_program("sh", {"-c", "cat; ls /proc/self/fd >&2"}, Stderr::Collect);
    ::close(leaked);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.stderr_bytes.find("47"), std::string::npos) << r.stderr_bytes;
    EXPECT_NE(r.stderr_bytes.find("2\n"), std::string::npos) << r.stderr_bytes;
}
