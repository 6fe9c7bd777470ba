/*
 * Sends each record to one process-wide sink, or to standard error while that sink is empty.
 * setSink and write reach it under the same mutex.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace kelvane::log {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

Sink& currentSink() {
  static Sink sink;
  return sink;
}

}  // namespace

const char* levelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  return "info";
}

Sink setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  Sink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

void write(Level level, const std::string& message) {
  // Calling a copy after the lock is released lets a sink log or call setSink itself without
  // deadlock.
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink = currentSink();
  }
  if (sink) {
    sink(level, message);
    return;
  }
  // With no sink installed, debug records are dropped.
  if (level == Level::Debug) return;
  std::fprintf(stderr, "%s %s\n", levelName(level), message.c_str());
}

}  // namespace kelvane::log
