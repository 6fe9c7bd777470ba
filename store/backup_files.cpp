/*
 * Makes, names and clears away the copies kept beside a database file: timestamped safety copies
 * and per-process restore copies. A safety copy is made by folding in the write-ahead log, picking
 * a name that sorts last, writing a private partial file, flushing it and renaming it into place.
 * The file names are the only record of what exists, so listing, pruning and cleaning up all rely
 * on the markers and on their text order. Failures while copying throw with the system's error
 * text, whereas clearing up logs or ignores them.
 */
#include "store/backup_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/sqlite.h"

namespace kelvane::store {
namespace {

const char kSafetyCopyMarker[] = ".pre-restore-backup.";
const char kRestoreCopyMarker[] = ".restore-incoming";
// The side files that may stand next to a database. removeSiblings deletes them, and
// removeAbandonedRestoreCopies uses the same list to recognise them.
const char* const kSiblingSuffixes[] = {"-wal", "-shm", "-journal", ".lock"};

bool isSiblingSuffix(const std::string& text) {
  for (const char* suffix : kSiblingSuffixes)
    if (text == suffix) return true;
  return false;
}

[[noreturn]] void failWithErrno(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Closes the descriptor on every path out of a copy.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// An existing file of this name is removed first, and its absence is no error. The caller owns the
// returned descriptor and must close it.
int openPrivateForWriting(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) failWithErrno("Could not replace", path);
  // O_EXCL: the file is new, so its 0600 mode is the one given here and not
  // that of a file someone else left at this name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) failWithErrno("Could not create", path);
  return fd;
}

// Takes the open flags because a directory is flushed through a descriptor just as a file is.
void fsyncPath(const std::string& path, int flags, const char* what) {
  FileDescriptor file{::open(path.c_str(), flags | O_CLOEXEC)};
  if (file.fd < 0) failWithErrno(what, path);
  if (::fsync(file.fd) != 0) failWithErrno(what, path);
}

}  // namespace

// If this throws, a partly written target may be left behind; keepSafetyCopy removes it for its
// own copies.
void writePrivateCopy(const std::string& from, const std::string& to) {
  FileDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) failWithErrno("Could not read", from);
  FileDescriptor out{openPrivateForWriting(to)};
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWithErrno("Could not read", from);
    }
    if (n == 0) break;
    // write may take fewer bytes than offered. With 65536 read and 40000 written, the next round
    // sends the remaining 25536 from where it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t written = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        failWithErrno("Could not write", to);
      }
      done += written;
    }
  }
  // The data has to be on disk before a caller renames the file, or a power cut could leave the
  // final name on incomplete contents.
  if (::fsync(out.fd) != 0) failWithErrno("Could not flush", to);
}

void createPrivateEmptyFile(const std::string& path) { FileDescriptor file{openPrivateForWriting(path)}; }

void syncFile(const std::string& path) { fsyncPath(path, O_RDONLY, "Could not flush"); }

void syncDirectory(const std::string& directory) {
  fsyncPath(directory, O_RDONLY | O_DIRECTORY, "Could not flush directory");
}

void renameDurably(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) failWithErrno("Could not rename " + from + " to", to);
  // A rename changes the directory, not the file, so the directory needs its own flush for the new
  // name to survive a crash.
  syncDirectory(directoryOf(to));
}

// A bare "kelvane.db" has no parent part and gives ".", which can be opened; "/data/kelvane.db"
// gives "/data".
std::string directoryOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Compares device and inode, so two spellings of a path or a link to the file count as the same. A
// path that cannot be examined matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string newSafetyCopyPath(const std::string& dbPath, int64_t nowMs) {
  // "2026-12-21T01:30:00.123Z" with "-" for ":" sorts by time as text and is
  // a valid file name everywhere the database may be copied to.
  std::string stamp = platform::toIsoUtc(nowMs);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  std::string base = dbPath + kSafetyCopyMarker + stamp;
  std::vector<std::string> existing = safetyCopies(dbPath);
  std::string newest = existing.empty() ? std::string() : existing.front();
  // A clock that stands still or steps back must neither reuse a name nor
  // sort the new copy before an older one: count on after the newest.
  if (base < newest && newest.compare(0, base.size(), base) != 0) base = newest;
  for (int n = 0;; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04d", n);
    std::string candidate = n == 0 ? base : base + suffix;
    if (candidate > newest && !std::filesystem::exists(candidate)) return candidate;
  }
}

std::vector<std::string> safetyCopies(const std::string& dbPath) {
  std::vector<std::string> found;
  std::string prefix = std::filesystem::path(dbPath).filename().string() + kSafetyCopyMarker;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directoryOf(dbPath), ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // A partial file is an unfinished copy, so it must not be offered as a backup or counted when
    // pruning.
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".partial") == 0) continue;
    found.push_back(entry.path().string());
  }
  // Newest first: newSafetyCopyPath takes the front as the newest, and pruneSafetyCopies deletes
  // from the back.
  std::sort(found.begin(), found.end(), std::greater<>());
  return found;
}

std::string keepSafetyCopy(const std::string& dbPath, int64_t nowMs) {
  struct stat wal {};
  // Commits may still sit only in the write-ahead log, and just the main file is copied. The
  // checkpoint moves them into it; if that fails, the problem is logged and the file is copied as
  // it stands.
  if (::stat((dbPath + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
    try {
      std::unique_ptr<Connection> settle = Connection::open(dbPath);
      settle->exec("PRAGMA wal_checkpoint(TRUNCATE);");
      if (!settle->close()) log::warn("[DB] Could not close after checkpoint: " + settle->lastError());
    } catch (const std::exception& e) {
      log::warn(std::string("[DB] Could not fold the write-ahead log into the safety copy: ") + e.what());
    }
  }
  std::string copy = newSafetyCopyPath(dbPath, nowMs);
  // The final name appears only through the rename, so an interrupted copy stays under a name that
  // safetyCopies skips.
  std::string partial = copy + ".partial";
  try {
    writePrivateCopy(dbPath, partial);
    renameDurably(partial, copy);
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
  return copy;
}

void removeSiblings(const std::string& path) {
  // Results are ignored because most siblings are usually absent.
  for (const char* suffix : kSiblingSuffixes) std::remove((path + suffix).c_str());
}

void removeWithSiblings(const std::string& path) {
  std::remove(path.c_str());
  removeSiblings(path);
}

// The process id keeps two running processes from sharing a restore copy and lets a later run tell
// whether the owner is still alive.
std::string restoreCopyPath(const std::string& dbPath) {
  return dbPath + kRestoreCopyMarker + "-" + std::to_string(::getpid());
}

void removeAbandonedRestoreCopies(const std::string& dbPath) {
  std::string prefix = std::filesystem::path(dbPath).filename().string() + kRestoreCopyMarker;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directoryOf(dbPath), ec)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = name.substr(prefix.size());
    // A name without a process id has no owner to look for and is removed outright.
    bool abandoned = rest.empty() || isSiblingSuffix(rest);
    if (!abandoned && rest[0] == '-') {
      char* end = nullptr;
      // strtol stops at the first non-digit, so "-4321-wal" yields process 4321 and the tail
      // "-wal". Any other tail means the file is not one of these copies and it is kept.
      long pid = std::strtol(rest.c_str() + 1, &end, 10);
      std::string tail = end;
      bool ours = tail.empty() || isSiblingSuffix(tail);
      // Signal 0 only asks whether the process exists. ESRCH means it is gone; a refusal for lack
      // of permission means it is running, so its file stays. Zero and negative ids are excluded
      // because kill would address process groups.
      abandoned = ours && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (abandoned && ::unlink(entry.path().c_str()) != 0 && errno != ENOENT)
      log::warn("[DB] Could not remove an abandoned restore copy " + name + ": " + std::strerror(errno));
  }
}

void pruneSafetyCopies(const std::string& dbPath, size_t keep, const std::string& spare) {
  std::vector<std::string> copies = safetyCopies(dbPath);
  // With keep 3 and five copies, indexes 3 and 4, the two oldest, are removed. A spared copy among
  // them stays in addition to those kept.
  for (size_t i = keep; i < copies.size(); ++i) {
    if (sameFile(copies[i], spare)) continue;
    if (::unlink(copies[i].c_str()) != 0 && errno != ENOENT)
      log::warn("[DB] Could not remove old safety copy " + copies[i] + ": " + std::strerror(errno));
  }
}

}  // namespace kelvane::store
