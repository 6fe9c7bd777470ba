// Crash-safe whole-file replacement; see atomic_file.h.
#include "platform/native/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kelvane::platform {
namespace {

// Two threads of one process replacing the same file each get their own temporary.
std::atomic<unsigned> temporaryCounter{0};

long long nanos(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

std::string parentDirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileStamp fileStampOf(const struct ::stat& st) {
  return {true,
          static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size),
          nanos(st.st_mtim),
          nanos(st.st_ctim)};
}

std::string osErrorText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

void writeAllTo(int fd, std::string_view data, const std::string& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(osErrorText("Could not write", path, errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

struct stat replaceFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error(osErrorText("Could not create", tmp, errno));
  struct stat st;
  try {
    // The umask may have narrowed the mode; a wider one was never asked for.
    if (::fchmod(fd, mode) != 0) throw std::runtime_error(osErrorText("Could not set the mode of", tmp, errno));
    writeAllTo(fd, data, tmp);
    if (::fsync(fd) != 0) throw std::runtime_error(osErrorText("Could not flush", tmp, errno));
    if (::fstat(fd, &st) != 0) throw std::runtime_error(osErrorText("Could not inspect", tmp, errno));
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error(osErrorText("Could not replace", path, saved));
  }
  // Make the rename itself durable; a failure here leaves a correct file
  // that a power cut might roll back, which is no reason to report failure.
  int dirFd = ::open(parentDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return st;
}

}  // namespace kelvane::platform
