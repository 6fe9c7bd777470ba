#include "host/linux/crash_hook.h"

#include <cxxabi.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/log.h"

namespace kelvane::host {
namespace {

// One record per process: a terminate that aborts must not be reported a
// second time by the SIGABRT handler, nor two threads crashing together twice.
std::atomic<bool> g_reported{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
  }
  return "fatal signal";
}

// --- async-signal-safe formatting into a fixed buffer ---
struct Line {
  char text[512];
  size_t size = 0;
  void add(const char* s) {
    while (*s && size + 1 < sizeof text) text[size++] = *s++;
  }
  void addHex(uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    add("0x");
    while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
  }
  void addDecimal(long value) {
    char digits[24];
    size_t n = 0;
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) add("-");
    while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
  }
};

uintptr_t programCounter(void* context) {
  if (!context) return 0;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  if (!g_reported.exchange(true)) {
    Line line;
    // Same shape as the default log sink's line: "<level> <message>".
    line.add("error [");
    line.add(kCrashTarget);
    line.add("] CRASH_PANIC: ");
    line.add(signalName(sig));
    if (info && info->si_code <= 0) {
      // Sent by kill() or raise(), not raised by a faulting instruction.
      line.add(" sent by process ");
      line.addDecimal(static_cast<long>(info->si_pid));
    } else if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
      line.add(" at address ");
      line.addHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    }
    uintptr_t pc = programCounter(context);
    if (pc != 0) {
      line.add(", instruction ");
      line.addHex(pc);
    }
    line.add("\n");
    ssize_t ignored = ::write(STDERR_FILENO, line.text, line.size);
    (void)ignored;
  }
  // The handler was installed with SA_RESETHAND, so the default action is
  // back. A signal sent by raise() or kill() must be sent again; a faulting
  // instruction faults again when the handler returns.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
}

[[noreturn]] void onTerminate() {
  if (!g_reported.exchange(true)) log::error(crashRecord(describeCurrentException()));
  std::abort();
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

void installAlternateStack() {
  // A stack overflow leaves no room on the thread's own stack for the
  // handler; this one is used instead. Never freed: the process owns it.
  static char* stack = nullptr;
  static constexpr size_t kSize = 64 * 1024;
  if (!stack) stack = static_cast<char*>(std::malloc(kSize));
  if (!stack) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = stack;
  ss.ss_size = kSize;
  sigaltstack(&ss, nullptr);
}

}  // namespace

std::string crashRecord(const std::string& description) {
  return std::string("[") + kCrashTarget + "] CRASH_PANIC: " + description;
}

std::string describeCurrentException() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  std::type_info* type = abi::__cxa_current_exception_type();
  std::string typeName = type ? demangle(type->name()) : std::string("unknown type");
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + typeName + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + typeName;
  }
}

void installCrashHook() {
  std::set_terminate(onTerminate);
  installAlternateStack();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

}  // namespace kelvane::host
