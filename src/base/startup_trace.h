#pragma once
// Start-up marks for the cold-start benchmark. Once start-up has turned the
// trace on (the run context's HOUNDLOG_STARTUP_TRACE), each mark is one line
// on standard error,
//   houndlog-startup NAME EPOCH_MS
// with the wall clock in milliseconds since the Unix epoch (the clock the
// page's performance.timeOrigin uses, so marks of both halves line up).
// Otherwise a mark costs one branch and writes nothing.
#include <string_view>

namespace hl::base {

// Called by start-up, before the first mark it wants written: marks are
// written from many threads and folders, like log lines, so the switch is
// the process's one.
void set_startup_trace(bool on);
bool startup_trace_enabled();

// The wall clock now, in milliseconds since the epoch (sub-millisecond part kept).
double epoch_ms_now();

void startup_mark(std::string_view name);
void startup_mark_at(std::string_view name, double epoch_ms);

// Marks `name` the first time it is called with that name and never again;
// for events that repeat (requests, queries) where only the first one counts.
void startup_mark_once(std::string_view name);

// A mark name as the page may send it: 1 to 40 characters of a-z, 0-9 and '_'.
bool valid_mark_name(std::string_view name);

}  // namespace hl::base
