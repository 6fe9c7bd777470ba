// Who else has the database open, and who may read its files.
//
// Every open Database holds a shared flock(2) on "<db>.lock", a sibling that
// is never replaced, so the lock outlives the database file being renamed
// over during a restore. A restore turns its own lock into an exclusive one
// and proceeds only when that succeeds: while any other process (or another
// Database in this process) has the file open, replacing it would leave that
// holder writing into an unlinked file whose writes vanish. flock locks are
// independent of SQLite's own fcntl locks, so the two never interfere.
//
// The same step keeps the files private: the database holds PIN and password
// hashes, so the directory the program creates for it is 0700 and the
// database, its -wal/-shm, its lock and its safety copies are 0600. Looser
// modes left by earlier versions are tightened on every open. A directory the
// user chose is left alone unless it is the program's own data directory.
//
// States of one DatabaseLock:
//   released --acquireShared()--> shared --tryExclusive()--> exclusive
//   shared|exclusive --release()--> released
//   a failed tryExclusive() leaves it released (flock converts by dropping
//   the old lock first).
#pragma once

#include <string>

namespace kelvane::store {

class DatabaseLock {
 public:
  DatabaseLock() = default;
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // Makes the directory and files of `dbPath` private (creating the
  // directory 0700 and an empty database file 0600 when missing, so SQLite's
  // -wal/-shm inherit 0600), then takes the shared lock. Waits a few seconds
  // while another process holds the lock exclusively (a restore in progress)
  // and then throws Error(unavailable). Calling it while holding is a no-op.
  void acquireShared(const std::string& dbPath);

  // Turns the held lock (or none) into an exclusive one without waiting.
  // False when another holder exists; the lock is then released.
  bool tryExclusive(const std::string& dbPath);

  void release();
  bool held() const { return fd_ >= 0; }

 private:
  void openLockFile(const std::string& dbPath);
  int fd_ = -1;
};

// "<db>.lock".
std::string lockFilePath(const std::string& dbPath);

// chmod 0600 when `path` is a regular file with group or other bits; no-op
// when it is missing. Failures are logged, not thrown.
void makeFilePrivate(const std::string& path);

}  // namespace kelvane::store
