// One value that changes many times a minute (the cart) kept so that a change
// costs a write into the kernel, not a flush to the disk, without giving up
// a readable file after a power cut.
//
// The value lives in two slot files, "<base>.0" and "<base>.1". Each holds
// one record: a header with a magic, a sequence number, the payload's length
// and a checksum over header and payload. The newest record whose checksum
// holds is the value; a slot torn, emptied or zeroed by a power cut fails
// its checksum and the other slot answers.
//
// Invariants:
//  1. A write lands in the kernel (pwrite) before it returns, so a process
//     killed right after still leaves it for the next reader.
//  2. A write never touches the slot that holds the last record known to be
//     on disk ("durable"); it overwrites the other ("working") slot. Only
//     after a flush of the working slot, with no write racing it, do the two
//     swap. So at any instant one slot is whole on disk, and a power cut
//     loses at most the writes since the last flush.
//  3. A background flusher syncs the working slot `flushDelay` after the
//     first unflushed write (later writes in that window share the flush).
//     A write that races the flush gets a second flush, taken while holding
//     the lock, so a steady stream of writes cannot postpone it forever.
//  4. A flush that fails is logged and makes the next write synchronous: it
//     flushes before returning and throws when that fails, so a disk that
//     stopped keeping data fails the next caller instead of passing silently.
//  5. Another process's writes are seen: each read compares both slots'
//     identity (inode, size, times) and re-reads on a change. Writers of
//     different processes take an flock on slot 0 around choosing a slot
//     and writing it, and a re-read takes it shared, so no reader caches a
//     slot half-way through another process's write; a record adopted from
//     another process is flushed before this process overwrites the other
//     slot.
//  6. flush() and the destructor complete every pending flush.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/native/atomic_file.h"

namespace kelvane::platform {

class WorkingStateFile {
 public:
  // What the newest whole record says: the value, or that it was removed.
  struct Record {
    bool present = false;
    std::string value;
  };

  WorkingStateFile(std::string basePath, unsigned fileMode, std::chrono::milliseconds flushDelay);
  ~WorkingStateFile();
  WorkingStateFile(const WorkingStateFile&) = delete;
  WorkingStateFile& operator=(const WorkingStateFile&) = delete;

  // The newest whole record; nothing when neither slot holds one (never
  // written, or both lost). Throws StorageUnavailable when a slot cannot
  // be read.
  std::optional<Record> read();
  // Writes a record of `value` (nullopt: removed). `durable`: flush before
  // returning. Throws std::runtime_error when the write or a required flush
  // fails; the value read stays the previous one then.
  void write(const std::optional<std::string>& value, bool durable);
  // Completes a pending flush now. Throws std::runtime_error when it fails.
  void flush();

  std::string slotPath(int slot) const { return base_ + "." + std::to_string(slot); }

 private:
  using Stamp = FileStamp;
  struct Decoded {
    bool valid = false;
    uint64_t seq = 0;
    Record record;
  };

  Stamp stampAt(int slot) const;
  // REQUIRES: mutex_ held; `writersLocked`: this process holds the flock.
  void refresh(bool writersLocked);
  void openSlots();            // REQUIRES: mutex_ held
  void syncSlot(int slot);     // REQUIRES: mutex_ held; throws
  void flushLocked(std::unique_lock<std::mutex>& lock);
  void run();

  std::string base_;
  unsigned fileMode_;
  std::chrono::milliseconds flushDelay_;

  std::mutex mutex_;
  std::condition_variable wake_;
  int fds_[2] = {-1, -1};         // GUARDED_BY(mutex_)
  Stamp stamps_[2];               // GUARDED_BY(mutex_)
  bool loaded_ = false;           // GUARDED_BY(mutex_)
  uint64_t seq_ = 0;              // GUARDED_BY(mutex_) the newest record's
  int newest_ = -1;               // GUARDED_BY(mutex_) slot of the newest whole record
  int durable_ = -1;              // GUARDED_BY(mutex_) slot whole on disk
  bool adopted_ = false;          // GUARDED_BY(mutex_) newest_ was read, not written here
  std::optional<Record> current_;  // GUARDED_BY(mutex_)
  bool dirty_ = false;            // GUARDED_BY(mutex_) the working slot awaits a flush
  uint64_t writes_ = 0;           // GUARDED_BY(mutex_)
  std::string flushError_;        // GUARDED_BY(mutex_) the last flush's failure
  bool stop_ = false;             // GUARDED_BY(mutex_)
  std::thread flusher_;
};

}  // namespace kelvane::platform
