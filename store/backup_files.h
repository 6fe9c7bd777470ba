// File steps of backup and restore that must survive a crash or power loss:
// private copies flushed to disk, renames whose directory entry is flushed
// too, and the timestamped safety copies a restore leaves of the database it
// replaces.
//
// Invariants the callers rely on:
//  1. A file that a rename puts in place was fsync'ed first, and the
//     directory is fsync'ed after the rename, so after a crash the name holds
//     either the old or the new content, both complete.
//  2. Every file written here is created 0600 (it holds the whole database).
//  3. Safety copies are "<db>.pre-restore-backup.<UTC time>", never
//     overwritten; a restore keeps the newest kSafetyCopiesKept of them and
//     never removes the file it is restoring from. The single
//     "<db>.pre-restore-backup" of earlier versions is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::store {

inline constexpr size_t kSafetyCopiesKept = 5;

// Copies `from` into a new 0600 file `to` (replacing it) and fsyncs it.
// Throws std::runtime_error with the OS's reason.
void writePrivateCopy(const std::string& from, const std::string& to);

// Creates `path` empty with mode 0600, replacing what was there.
void createPrivateEmptyFile(const std::string& path);

// fsync of one file, and of a directory (so that a rename in it is durable).
void syncFile(const std::string& path);
void syncDirectory(const std::string& directory);

// Renames `from` over `to` and syncs the directory of `to`. Throws
// std::runtime_error (the rename failed; `from` is left for the caller).
void renameDurably(const std::string& from, const std::string& to);

// The directory holding `path` ("." for a bare name).
std::string directoryOf(const std::string& path);

// Whether both paths name the same existing file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

// The path of a new safety copy of `dbPath` taken at `nowMs`: unused, and
// sorting after every earlier copy even when the clock repeats a time.
std::string newSafetyCopyPath(const std::string& dbPath, int64_t nowMs);

// The timestamped safety copies of `dbPath`, newest first (unfinished
// ".partial" files excluded).
std::vector<std::string> safetyCopies(const std::string& dbPath);

// Copies the closed database at `dbPath` to a new safety copy (through a
// ".partial" sibling, flushed and renamed) and returns its path. A leftover
// -wal is first checkpointed into the database so the copy holds its
// committed writes. REQUIRES: no connection has `dbPath` open.
std::string keepSafetyCopy(const std::string& dbPath, int64_t nowMs);

// Removes the files SQLite and DatabaseLock keep beside `path` (-wal, -shm,
// -journal, .lock), and with the second form `path` too. Missing ones are
// skipped.
void removeSiblings(const std::string& path);
void removeWithSiblings(const std::string& path);

// "<db>.restore-incoming-<pid>": the private copy a restore checks and
// installs; the pid keeps two programs restoring at once apart.
std::string restoreCopyPath(const std::string& dbPath);

// Removes the copies (and their siblings) left by restores that were
// killed: those of processes no longer running, and the fixed-name copy of
// earlier versions. Failures are logged.
void removeAbandonedRestoreCopies(const std::string& dbPath);

// Removes all but the newest `keep` safety copies, sparing `spare` (the file
// a restore read from). Failures are logged.
void pruneSafetyCopies(const std::string& dbPath, size_t keep, const std::string& spare);

}  // namespace kelvane::store
