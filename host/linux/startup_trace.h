// A timeline of the program's start, for finding what keeps the window from
// being usable: with KELVANE_STARTUP_TRACE set, each step writes
// "KELVANE_STARTUP <unix time in ms> <step>" to standard error. Wall-clock
// time, so a benchmark can line the host's steps up with its own clock and
// with the page's (performance.timeOrigin + now()). Off unless set; one
// relaxed load when off.
#pragma once

#include <string_view>

namespace kelvane::host {

// Reads the environment once. REQUIRES: called before any other thread starts.
void initStartupTrace();

// True when tracing is on, for steps whose text costs something to build.
bool startupTraceOn();

// Writes one step when tracing is on. `step` is short and holds no secret.
// Thread-safe.
void traceStartup(std::string_view step);

}  // namespace kelvane::host
