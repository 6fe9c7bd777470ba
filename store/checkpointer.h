// Moves the write-ahead log into the database file on a background thread,
// so no business commit pays for a checkpoint and its syncs.
//
// The writing connection has SQLite's auto-checkpoint turned off (its WAL
// hook reports each commit here instead). The thread runs a PASSIVE
// checkpoint on its own connection to the same file:
//   - once the WAL holds `busyFrames` frames, at once (this bounds the WAL
//     while a till rings sale after sale), or
//   - once no commit has arrived for `idle`, whatever the WAL holds.
// A passive checkpoint never waits for a lock and never blocks a writer, so
// a till's COMMIT only waits on its own WAL sync. A checkpoint that could not
// copy every frame (a reader held an older snapshot, another process was
// checkpointing) is tried again after the next idle period.
//
// States:  running --stop()/destructor--> stopped (thread joined, connection closed)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/sqlite.h"

namespace kelvane::store {

struct CheckpointerOptions {
  std::string vfs;             // the SQLite VFS of the writing connection ("" for the default)
  std::string synchronous;     // the writing connection's PRAGMA synchronous value
  int busyFrames = 1000;       // WAL frames that start a checkpoint without waiting for idle
  std::chrono::milliseconds idle{200};
};

class Checkpointer {
 public:
  // Opens its own connection to `path` and starts the thread. Throws
  // SqliteError when the connection cannot be opened.
  Checkpointer(const std::string& path, CheckpointerOptions options);
  ~Checkpointer();  // stop()
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Installs this checkpointer as `writer`'s WAL hook, which also turns the
  // writer's auto-checkpoint off. REQUIRES: the caller owns `writer` and
  // removes the hook (detach) before this object is destroyed.
  void attach(Connection& writer);
  static void detach(Connection& writer);

  // Called on the committing thread after each commit with the WAL's size in
  // frames; only records and, past the threshold, wakes the thread.
  void committed(int walFrames);

  // Stops and joins the thread and closes the connection; idempotent.
  void stop();

  // Completed checkpoint calls, for tests and diagnostics.
  int64_t checkpointsRun() const { return runs_.load(); }

 private:
  void loop();
  void checkpointOnce();

  CheckpointerOptions options_;
  std::unique_ptr<Connection> conn_;  // used only by the thread
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;                              // GUARDED_BY(mutex_)
  int walFrames_ = 0;                                  // GUARDED_BY(mutex_)
  std::chrono::steady_clock::time_point lastCommit_;   // GUARDED_BY(mutex_)
  std::chrono::steady_clock::time_point retryAfter_;   // GUARDED_BY(mutex_)
  std::atomic<int64_t> runs_{0};
  std::thread thread_;
};

}  // namespace kelvane::store
