/*
 * Writes timing marks to standard error while a process-wide switch is on. startup_mark() and
 * startup_mark_once() read the clock themselves and pass the time to startup_mark_at(), which does
 * the printing.
 */
#include "base/startup_trace.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace hl::base {

namespace {
// Relaxed order is enough because no other data is published through this flag.
std::atomic<bool> g_tracing{false};
}  // namespace

void set_startup_trace(bool on) { g_tracing.store(on, std::memory_order_relaxed); }

bool startup_trace_enabled() { return g_tracing.load(std::memory_order_relaxed); }

double epoch_ms_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void startup_mark_at(std::string_view name, double epoch_ms) {
    if (!startup_trace_enabled()) return;
    // One write per line, so marks from several threads never interleave.
    std::fprintf(stderr, "houndlog-startup %.*s %.3f\n", static_cast<int>(name.size()), name.data(), epoch_ms);
    std::fflush(stderr);
}

void startup_mark(std::string_view name) {
    if (startup_trace_enabled()) startup_mark_at(name, epoch_ms_now());
}

void startup_mark_once(std::string_view name) {
    // Names called while the trace is off are not recorded as seen, so they can still be marked
    // later.
    if (!startup_trace_enabled()) return;
    // Read before the lock, so waiting for another thread does not shift the time.
    double now = epoch_ms_now();
    static std::mutex mutex;
    static std::set<std::string, std::less<>> seen;
    {
        std::lock_guard lock(mutex);
        // emplace() reports false for a name already in the set.
        if (!seen.emplace(name).second) return;
    }
    startup_mark_at(name, now);
}

bool valid_mark_name(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace hl::base
