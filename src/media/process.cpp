#include "media/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace hl::media {

namespace {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// A child's place in its set, from the spawn until it has exited. The pid
// leaves the set before the child is reaped, so a signal sent under the
// set's lock never reaches a reused pid.
struct ChildSlot {
    ChildProcesses* set;
    pid_t pid = -1;

    // Spawns under the set's lock so end_all never misses a child starting
    // at the same moment. Returns posix_spawn's error, or ECANCELED once closed.
    template <typename Spawn>
    int spawn(Spawn&& do_spawn) {
        if (!set) return do_spawn(pid);
        std::lock_guard lock(set->mutex_);
        if (set->closed_) return ECANCELED;
        int rc = do_spawn(pid);
        if (rc == 0) set->running_.insert(pid);
        return rc;
    }
    void exited() {
        if (!set || pid < 0) return;
        std::lock_guard lock(set->mutex_);
        set->running_.erase(pid);
        set->exited_.notify_all();
    }
};

void ChildProcesses::end_all(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // Each child leads its own process group: a tool that starts helpers
    // (or a wrapper script) is ended with everything it started.
    for (pid_t pid : running_) ::kill(-pid, SIGTERM);
    if (exited_.wait_for(lock, grace, [this] { return running_.empty(); })) return;
    for (pid_t pid : running_) ::kill(-pid, SIGKILL);
}

std::size_t ChildProcesses::running() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, Stderr mode,
                      ChildProcesses* children) {
    RunResult result;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (mode == Stderr::Collect && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.start_error = errno;
        return result;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (mode == Stderr::Collect) posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], 2);
    else posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Sockets and files of the application (the monitor server's listener,
    // open databases) must not stay alive inside a long encode.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // The child starts with default signal handling and nothing blocked,
    // whatever this worker thread had set up.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &empty);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    ChildSlot slot{children};
    int rc = slot.spawn([&](pid_t& pid) {
        return ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    });
    const pid_t pid = slot.pid;
    close_fd(pipe_fds[1]);
    if (rc != 0) {
        close_fd(pipe_fds[0]);
        result.start_error = rc;
        return result;
    }

    if (mode == Stderr::Collect) {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) break;
            result.stderr_bytes.append(buf, static_cast<std::size_t>(n));
        }
        close_fd(pipe_fds[0]);
    }

    // Wait without reaping, leave the set, then reap (see ChildSlot).
    siginfo_t info{};
    int waited;
    do waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    while (waited < 0 && errno == EINTR);
    slot.exited();

    int status = 0;
    pid_t w;
    do w = ::waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    if (w < 0) {
        // Someone else reaped the child; its ending is unknown, so not a success.
        result.end = RunResult::End::Signaled;
        return result;
    }
    if (WIFEXITED(status)) {
        result.end = RunResult::End::Exited;
        result.exit_status = WEXITSTATUS(status);
    } else {
        result.end = RunResult::End::Signaled;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

}  // namespace hl::media
