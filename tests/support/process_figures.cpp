/*
 * Reads CPU time, memory and parentage of processes from the text files in Linux's /proc.
 * app_processes maps pids to their parents, walks down from the calling process to its
 * descendants, then reads the figures of each one found. A process may end between these steps, so
 * the readers answer a missing file with an empty string, nullopt or 0, and app_processes leaves
 * out a process whose stat is gone.
 */
#include "process_figures.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace hl::test {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    // Read to the end of the stream rather than by file size, since /proc files report a size of
    // 0.
    s << in.rdbuf();
    return s.str();
}

std::optional<ProcStat> read_proc_stat(const fs::path& stat_file) {
    const std::string stat = read_text(stat_file);
    // The command's name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
    // From "42 (a) b) S 1 ..." this leaves "S 1 ...": two characters are skipped, the parenthesis
    // and the space.
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; f.size() < 13 && rest >> w;) f.push_back(w);
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (f.size() < 13) return std::nullopt;
    // User plus kernel time in clock ticks, without the time of child processes.
    return ProcStat{std::atoi(f[1].c_str()), std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())};
}

long long cpu_ticks(int pid) {
    if (pid <= 0) return 0;
    auto stat = read_proc_stat("/proc/" + std::to_string(pid) + "/stat");
    // A process that is gone reads as 0, so a difference between two readings can be negative.
    return stat ? stat->cpu_ticks : 0;
}

long resident_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

namespace {

// The command's own name; the one in stat is cut at 15 characters.
std::string command_name(const fs::path& dir) {
    std::string command = read_text(dir / "cmdline");
    // Arguments in cmdline are separated by NULs, so "/usr/bin/foo", NUL, "7" gives foo. It is
    // empty for zombies and kernel threads, which fall back to comm.
    command = command.substr(0, command.find('\0'));
    if (!command.empty()) return fs::path(command).filename().string();
    return first_line(dir / "comm");
}

}  // namespace

std::map<int, AppProcess> app_processes(const std::set<int>& left_out, bool with_threads) {
    std::map<int, int> parent;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto stat = read_proc_stat(entry.path() / "stat")) parent[std::atoi(name.c_str())] = stat->ppid;
    }
    std::vector<int> tree{getpid()};
    // The list grows while it is walked, so it is indexed: push_back may invalidate iterators.
    // With 200 a child of 100 and 300 a child of 200, starting at 100 gives 100, 200, 300. A pid
    // in left_out is not added, so its descendants are not reached through it either.
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i] && !left_out.count(pid)) tree.push_back(pid);
    std::map<int, AppProcess> out;
    for (int pid : tree) {
        const fs::path dir = "/proc/" + std::to_string(pid);
        // Read again because the process may have ended since the first pass.
        auto stat = read_proc_stat(dir / "stat");
        if (!stat) continue;
        AppProcess p;
        p.name = pid == getpid() ? "core" : command_name(dir);
        p.ppid = stat->ppid;
        p.cpu_ticks = stat->cpu_ticks;
        // Passing ec makes a task directory that has vanished open as an empty range instead of
        // throwing.
        if (with_threads)
            for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
                const int tid = std::atoi(task.path().filename().c_str());
                auto thread = read_proc_stat(task.path() / "stat");
                if (thread) p.threads[tid] = {tid == pid ? "main" : first_line(task.path() / "comm"), thread->cpu_ticks};
            }
        out[pid] = std::move(p);
    }
    return out;
}

}  // namespace hl::test
