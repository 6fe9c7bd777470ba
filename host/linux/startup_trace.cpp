/*
 * Holds one process-wide switch, set from the environment at start, that decides whether steps are
 * written to standard error.
 */
#include "host/linux/startup_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kelvane::host {
namespace {

std::atomic<bool> tracing{false};

}  // namespace

void initStartupTrace() {
  const char* value = std::getenv("KELVANE_STARTUP_TRACE");
  // Only the first character counts: unset, empty and "0" leave tracing off, "1" turns it on, and
  // "01" leaves it off.
  tracing.store(value && *value && *value != '0', std::memory_order_relaxed);
}

bool startupTraceOn() { return tracing.load(std::memory_order_relaxed); }

void traceStartup(std::string_view step) {
  if (!startupTraceOn()) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  double ms = std::chrono::duration<double, std::milli>(now).count();
  // One call per line, so lines of different threads never interleave.
  std::fprintf(stderr, "KELVANE_STARTUP %.1f %.*s\n", ms, static_cast<int>(step.size()), step.data());
}

}  // namespace kelvane::host
