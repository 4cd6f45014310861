#pragma once
// Runs one external program to its end: an argument vector (no shell), stdin
// empty (/dev/null), stdout discarded, stderr discarded or collected in full.
// Blocks the calling thread, so callers are async command bodies on a worker.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace hl::media {

enum class Stderr { Discard, Collect };

struct RunResult {
    enum class End { StartFailed, Exited, Signaled };
    End end = End::StartFailed;
    int start_error = 0;   // errno of a start failure (ENOENT: not found)
    int exit_status = -1;  // when Exited
    int signal = 0;        // when Signaled
    std::string stderr_bytes;

    bool started() const { return end != End::StartFailed; }
    bool succeeded() const { return end == End::Exited && exit_status == 0; }
};

// The children started through one set, so that the application can end
// them when it quits instead of waiting for a long encode to finish.
class ChildProcesses {
public:
    // Refuses further runs (they fail to start with ECANCELED), sends SIGTERM
    // to every running child's process group, and SIGKILL to those still
    // running after `grace`. Returns once every child has been signalled.
    void end_all(std::chrono::milliseconds grace);
    std::size_t running() const;

private:
    friend struct ChildSlot;
    mutable std::mutex mutex_;
    std::condition_variable exited_;
    std::set<pid_t> running_;
    bool closed_ = false;
};

// `program` containing a "/" is used as it is; a bare name is looked up in
// the executable search path (PATH) as exec would. With `children`, the run
// is registered there for its lifetime.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, Stderr mode,
                      ChildProcesses* children = nullptr);

}  // namespace hl::media
