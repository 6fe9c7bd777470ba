// Native device storage: every local-storage key in one JSON object file in
// the per-user data directory, and the file fallback of the credential store.
//
// Invariants of FileKeyValueStorage:
//  1. The file is only ever replaced whole: the new content goes to a fresh
//     "<file>.tmp-<pid>-<n>" (mode fileMode, fsync), which is renamed over the
//     file, and the directory is synced. A crash leaves the old or the new
//     set of keys, never a torn file; a temporary left by a crash is ignored
//     and, once older than a minute, removed by the next instance.
//  2. Missing directories are created with mode 0700, the file with fileMode
//     (0600 by default). An existing file readable by others is tightened to
//     fileMode when it is first read.
//  3. Every call checks the file's identity (inode, size, times) and re-reads
//     it when another process replaced it, so the desktop host and the CLI see
//     each other's changes. Two processes writing at the same instant can still
//     lose one of the two changes: the last rename wins.
//  4. A file that is not a JSON object is corrupt: get() and keys() throw
//     StorageUnavailable (so the tolerant accessors yield their defaults) and
//     remove() refuses too, leaving the file as it is. The next set() or
//     clear() keeps the corrupt bytes in "<file>.corrupt" and then replaces
//     the file, so one bad file never stops the device from keeping
//     preferences again. An unreadable file (permissions, I/O error) refuses
//     reads and writes alike, except clear(), which replaces it.
//  5. A failed write leaves memory and file as they were and throws
//     std::runtime_error (not StorageUnavailable), which the accessors log as
//     "Failed to persist <key>".
//
//  6. Working keys (the cart: written on every scan) live apart, each in its
//     own WorkingStateFile ("<file>.<key>.0" and ".1"): a change is in the
//     kernel when set() returns, so it outlives the process, and is flushed
//     to disk by a background flusher within `flushDelay` plus one flush, so
//     a power cut loses at most those moments of it and never another key.
//     Removing a working key (sign-out, a store change) and clear() flush
//     before returning; so do flush() and the destructor. A working key
//     that was kept in the main file before it became one is read from
//     there until its first write, which takes it out of the main file.
//
// Values are strings. A non-string value in a hand-edited file is read as its
// JSON text (true -> "true"), as a browser's storage would turn it into text.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/atomic_file.h"
#include "platform/native/working_state_file.h"
#include "platform/ports.h"


namespace kelvane::platform {

class FileKeyValueStorage final : public KeyValueStorage {
 public:
  // `path` is the file; it and its directory are created on the first write.
  // `workingKeys`: keys kept as working state (invariant 6); letters,
  // digits, '.', '_' and '-' only, as they name files.
  explicit FileKeyValueStorage(std::string path, unsigned fileMode = 0600,
                               const std::vector<std::string>& workingKeys = {},
                               std::chrono::milliseconds flushDelay = kDefaultFlushDelay);

  // A power cut loses at most this much of a working key's changes, plus
  // the one flush in flight.
  static constexpr std::chrono::milliseconds kDefaultFlushDelay{200};

  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  void clear() override;
  std::vector<std::string> keys() override;

  const std::string& path() const { return path_; }
  // Completes every working key's pending flush. Throws std::runtime_error
  // when one fails.
  void flush();

 private:
  WorkingStateFile* workingFile(const std::string& key);
  // The main file's value of a working key not yet moved out of it.
  std::optional<std::string> mainValue(const std::string& key);
  void removeFromMain(const std::string& key);

  using Stamp = FileStamp;  // of the file version held in memory

  void sync();                  // REQUIRES: mutex_ held. Throws StorageUnavailable.
  void requireReadable() const;  // REQUIRES: mutex_ held. Throws when corrupt.
  void backUpCorrupt();         // REQUIRES: mutex_ held and corrupt_.
  void persist(const std::map<std::string, std::string>& values);  // REQUIRES: mutex_ held
  void removeStaleTemporaries();  // REQUIRES: mutex_ held

  std::string path_;
  unsigned fileMode_;
  std::mutex mutex_;
  bool loaded_ = false;                        // GUARDED_BY(mutex_)
  bool swept_ = false;                         // GUARDED_BY(mutex_)
  Stamp stamp_;                                // GUARDED_BY(mutex_)
  bool corrupt_ = false;                       // GUARDED_BY(mutex_)
  std::string corruptBytes_;                   // GUARDED_BY(mutex_)
  std::map<std::string, std::string> values_;  // GUARDED_BY(mutex_)
  std::map<std::string, std::unique_ptr<WorkingStateFile>> working_;  // fixed at construction
};

// Secrets in a file only the user can read (0600, directory 0700): the
// credential store when no Secret Service keyring answers. The values are
// never logged; error messages name the file, never a secret.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::string path) : file_(std::move(path), 0600) {}
  std::optional<std::string> get(const std::string& name) override { return file_.get(name); }
  void set(const std::string& name, const std::string& secret) override { file_.set(name, secret); }
  void remove(const std::string& name) override { file_.remove(name); }

  // Every name held, for moving the secrets into a keyring.
  std::vector<std::string> names() { return file_.keys(); }
  const std::string& path() const { return file_.path(); }

 private:
  FileKeyValueStorage file_;
};

}  // namespace kelvane::platform
