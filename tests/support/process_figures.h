#pragma once
// What /proc says about the programs that drive the real window: the CPU time,
// resident memory and threads of this process and every process it started
// (WebKit's web and network processes), for the benchmarks that measure a
// session's cost.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace hl::test {

// The whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

// Its first line (a /proc comm file: a thread's or process's short name).
std::string first_line(const std::filesystem::path& file);

struct ProcStat {
    int ppid = 0;
    long long cpu_ticks = 0;  // user + system, in clock ticks
};

// A /proc/PID/stat or /proc/PID/task/TID/stat file; nothing once it is gone.
std::optional<ProcStat> read_proc_stat(const std::filesystem::path& stat_file);

// User and system CPU time of a process so far in clock ticks; 0 once it is gone.
long long cpu_ticks(int pid);

// Resident kB of a process; 0 once it is gone.
long resident_kb(int pid);

struct AppProcess {
    std::string name;  // "core" for this process, else its command's file name
    int ppid = 0;
    long long cpu_ticks = 0;
    std::map<int, std::pair<std::string, long long>> threads;  // tid -> (name, ticks); the process's own is "main"
};

// This process and its descendants but `left_out` (a phone, perf), by pid.
// Threads are read only `with_threads`, since a sample of them costs more.
std::map<int, AppProcess> app_processes(const std::set<int>& left_out = {}, bool with_threads = false);

}  // namespace hl::test
