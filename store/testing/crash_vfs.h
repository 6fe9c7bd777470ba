// A test-only SQLite VFS that models a power cut. It wraps SQLite's default
// VFS, passes every call through, and remembers for each file what was
// written since that file's last sync. On command (crashAfter) the chosen
// write, sync or truncate and every one after it fail with an I/O error, as
// if the machine stopped there; once the test has closed every connection,
// applyCrash() puts each file back to what a disk would hold after the cut:
// everything since the file's last sync discarded, or, when tearing, each
// 512-byte sector of those writes kept or lost at random. The shared-memory
// index is dropped too (SQLite rebuilds it from the WAL).
//
// One instance at a time; it registers under name() on construction and
// unregisters on destruction. Not for production code.
//
// States:  recording --event number reached--> crashed --applyCrash()--> recording
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3_vfs;

namespace kelvane::store::testing {

class CrashVfs {
 public:
  CrashVfs();
  ~CrashVfs();
  CrashVfs(const CrashVfs&) = delete;
  CrashVfs& operator=(const CrashVfs&) = delete;

  static const char* name() { return "kelvane-crash"; }

  // The write/sync/truncate that makes the event count reach `events` fails,
  // and everything after it (0: never).
  void crashAt(int64_t events);
  // Write, sync and truncate calls seen since the last applyCrash()/forget().
  int64_t events();
  bool crashed();
  // The file whose write, sync or truncate was refused first ("" before a crash).
  std::string crashedOn();

  // Reverts every file touched since its last sync as described above.
  // REQUIRES: no connection on these files is open.
  void applyCrash(uint64_t seed, bool tear);
  // Takes the current contents as synced (after copying a file in place).
  void forget();

  // --- called by the VFS methods ---
  struct Undo {
    int64_t offset;
    std::string before;  // bytes the write replaced (only those inside the old size)
    int64_t length;      // bytes the write covered
  };
  struct Track {
    int64_t syncedSize = 0;
    int64_t size = 0;
    std::vector<Undo> undo;
  };
  // False when the crash point is reached (the caller returns an I/O error).
  bool admit(const std::string* path);
  Track& track(const std::string& path);
  void dropTrack(const std::string& path);
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::map<std::string, Track> tracks_;  // GUARDED_BY(mutex_)
  int64_t events_ = 0;                   // GUARDED_BY(mutex_)
  int64_t crashAt_ = 0;                  // GUARDED_BY(mutex_)
  bool crashed_ = false;                 // GUARDED_BY(mutex_)
  std::string crashedOn_;                // GUARDED_BY(mutex_)
  sqlite3_vfs* vfs_ = nullptr;
};

}  // namespace kelvane::store::testing
