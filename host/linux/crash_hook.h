// The host's crash hook: the first thing main() installs. An uncaught C++
// exception (std::terminate) or a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) leaves exactly one error-level log record,
// "[app_lib] CRASH_PANIC: <description>", and then the process ends as it
// would have without the hook: terminate still aborts, and the signal is
// raised again with its default action, so the exit status and any core dump
// are the ones the crash would have produced.
//
// The signal path runs inside a signal handler: it formats into a fixed buffer
// and writes straight to standard error with write(2), the same line the
// default log sink would have printed. The terminate path goes through
// platform/log.h, so an installed sink receives the record.
#pragma once

#include <string>

namespace kelvane::host {

// The log area of crash records.
inline constexpr const char* kCrashTarget = "app_lib";

// Installs the terminate handler and the fatal-signal handlers (on an
// alternate stack, so a stack overflow on the main thread is still reported).
// Safe to call more than once.
void installCrashHook();

// The record's text for a description: "[app_lib] CRASH_PANIC: " + description.
std::string crashRecord(const std::string& description);

// What the terminate handler reports for the exception being handled (or for
// none): the exception's type-independent message.
std::string describeCurrentException();

}  // namespace kelvane::host
