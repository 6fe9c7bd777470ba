#include "store/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/log.h"
#include "platform/native/native_ports.h"
#include "store/backup_files.h"
#include "store/error.h"

namespace kelvane::store {
namespace {

// Long enough for another process to finish swapping a restored file in,
// short enough that a stuck holder shows up as an error instead of a hang.
constexpr auto kSharedLockWait = std::chrono::seconds(10);
constexpr auto kSharedLockPoll = std::chrono::milliseconds(20);

void makeDirectoryPrivate(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) == 0) return;
  if (st.st_uid != ::geteuid()) return;
  if (::chmod(directory.c_str(), 0700) != 0)
    log::warn("[DB] Could not make " + directory + " private: " + std::strerror(errno));
}

// Creates the missing directories of `directory` with mode 0700, the
// innermost last. Directories that exist are not touched.
void createPrivateDirectories(const std::string& directory) {
  std::filesystem::path target(directory);
  if (target.empty() || std::filesystem::exists(target)) return;
  createPrivateDirectories(target.parent_path().string());
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Could not create directory " + directory + ": " + std::strerror(errno));
}

void prepareFiles(const std::string& dbPath) {
  std::string directory = directoryOf(dbPath);
  createPrivateDirectories(directory);
  // Only the program's own data directory is tightened; a folder the user
  // pointed the database at (or /tmp) keeps the mode the user gave it.
  if (std::filesystem::path(directory).filename() == platform::kBundleId) makeDirectoryPrivate(directory);

  // SQLite gives -wal and -shm the mode of the database file, so a database
  // created 0600 here keeps all three private.
  struct stat st {};
  if (::lstat(dbPath.c_str(), &st) != 0 && errno == ENOENT) {
    int fd = ::open(dbPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  for (const char* suffix : {"", "-wal", "-shm", ".pre-restore-backup"}) makeFilePrivate(dbPath + suffix);
  for (const std::string& copy : safetyCopies(dbPath)) makeFilePrivate(copy);
}

}  // namespace

std::string lockFilePath(const std::string& dbPath) { return dbPath + ".lock"; }

void makeFilePrivate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
  if (st.st_uid != ::geteuid()) return;
  if (::chmod(path.c_str(), st.st_mode & 0700) != 0)
    log::warn("[DB] Could not make " + path + " private: " + std::strerror(errno));
}

DatabaseLock::~DatabaseLock() { release(); }

void DatabaseLock::openLockFile(const std::string& dbPath) {
  if (fd_ >= 0) return;
  std::string path = lockFilePath(dbPath);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("Could not open the lock file " + path + ": " + std::strerror(errno));
  makeFilePrivate(path);
}

void DatabaseLock::acquireShared(const std::string& dbPath) {
  if (fd_ >= 0) return;
  prepareFiles(dbPath);
  openLockFile(dbPath);
  auto deadline = std::chrono::steady_clock::now() + kSharedLockWait;
  while (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::string reason = std::strerror(errno);
      release();
      throw std::runtime_error("Could not lock the database " + dbPath + ": " + reason);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      release();
      throw Error(ErrorCode::Unavailable,
                  "The database is being restored by another Kelvane program. Try again once it has finished.");
    }
    std::this_thread::sleep_for(kSharedLockPoll);
  }
}

bool DatabaseLock::tryExclusive(const std::string& dbPath) {
  openLockFile(dbPath);
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  release();
  return false;
}

void DatabaseLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the flock with the last descriptor of this open
  fd_ = -1;
}

}  // namespace kelvane::store
