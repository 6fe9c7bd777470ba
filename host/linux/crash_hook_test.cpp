// The crash hook leaves exactly one "[app_lib] CRASH_PANIC: ..." record on
// standard error for each way a process can crash, and the process still
// ends the way it would have without the hook (same fatal signal). Each case
// runs in a forked child whose standard error is read back.
#include "host/linux/crash_hook.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelvane::host {
namespace {

struct ChildRun {
  std::string stderrText;
  int status = 0;
};

// Outside any try block, as in main(): GoogleTest would otherwise catch what
// the case throws.
void runUncaught(const std::function<void()>& crash) noexcept { crash(); }

ChildRun runInChild(const std::function<void()>& crash) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    installCrashHook();
    runUncaught(crash);
    ::_exit(0);  // not reached when the case crashes
  }
  ::close(pipeFds[1]);
  ChildRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.stderrText.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Recurses until the stack runs out; the opaque limit keeps the compiler
// from seeing (and refusing) the endless recursion.
volatile int g_depthLimit = 1 << 30;
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth > g_depthLimit) return 0;
  return recurse(depth + 1) + frame[0];  // not a tail call: every frame stays
}

struct CrashCase {
  const char* name;
  std::function<void()> crash;
  std::string expectedRecord;  // the whole record line, or its start for signal cases
  int expectedSignal;
};

TEST(CrashHook, EachCrashLeavesOneRecordAndEndsAsItWould) {
  const CrashCase cases[] = {
      {"uncaught std::exception", [] { throw std::runtime_error("ledger exploded"); },
       "error [app_lib] CRASH_PANIC: uncaught exception of type std::runtime_error: ledger exploded\n", SIGABRT},
      {"uncaught non-std exception", [] { throw 42; },
       "error [app_lib] CRASH_PANIC: uncaught exception of type int\n", SIGABRT},
      {"terminate without exception", [] { std::terminate(); },
       "error [app_lib] CRASH_PANIC: terminate called without an active exception\n", SIGABRT},
      {"exception escaping another thread",
       [] {
         std::thread worker([] { throw std::logic_error("worker gave up"); });
         worker.join();
       },
       "error [app_lib] CRASH_PANIC: uncaught exception of type std::logic_error: worker gave up\n", SIGABRT},
      {"null pointer write",
       [] {
         volatile int* nowhere = nullptr;
         *nowhere = 1;
       },
       "error [app_lib] CRASH_PANIC: SIGSEGV (invalid memory access) at address 0x0", SIGSEGV},
      {"stack overflow", [] { std::exit(recurse(0)); },
       "error [app_lib] CRASH_PANIC: SIGSEGV (invalid memory access) at address ", SIGSEGV},
      {"abort", [] { std::abort(); }, "error [app_lib] CRASH_PANIC: SIGABRT (aborted) sent by process ", SIGABRT},
      {"SIGSEGV sent by kill",
       [] { ::kill(::getpid(), SIGSEGV); },
       "error [app_lib] CRASH_PANIC: SIGSEGV (invalid memory access) sent by process ", SIGSEGV},
      {"raised SIGFPE", [] { std::raise(SIGFPE); },
       "error [app_lib] CRASH_PANIC: SIGFPE (arithmetic error) sent by process ", SIGFPE},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun run = runInChild(c.crash);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit status " << run.status << "\n" << run.stderrText;
    EXPECT_EQ(WTERMSIG(run.status), c.expectedSignal);
    EXPECT_EQ(occurrences(run.stderrText, "CRASH_PANIC"), 1u) << run.stderrText;
    EXPECT_NE(run.stderrText.find(c.expectedRecord), std::string::npos) << run.stderrText;
  }
}

TEST(CrashHook, NoCrashNoRecord) {
  ChildRun run = runInChild([] {});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.stderrText, "");
}

}  // namespace
}  // namespace kelvane::host
