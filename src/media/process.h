#pragma once
// Runs one external program to its end: an argument vector (no shell), stdin
// empty (/dev/null), stdout discarded, stderr discarded or collected in full.
// Blocks the calling thread, so callers are async command bodies on a worker.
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

// `program` containing a "/" is used as it is; a bare name is looked up in
// the executable search path (PATH) as exec would.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, Stderr mode);

}  // namespace hl::media
