/*
 * Puts system calls and std::filesystem behind the port interfaces. Failures that are not
 * tolerated surface as std::runtime_error carrying the system's reason, while a short or
 * interrupted call is continued in a loop. Each file operation takes a full path and leaves no
 * descriptor open.
 */
#include "platform/native/native_ports.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/log.h"
#include "platform/native/atomic_file.h"

namespace kelvane::platform {
namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
  // Reads errno, so a caller must not let another system call run between the failure and this
  // one.
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

int64_t SystemClock::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void OsRandom::fill(uint8_t* out, size_t size) {
  while (size > 0) {
    // The kernel may hand over fewer bytes than asked, so the loop advances by what arrived.
    ssize_t n = ::getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
}

bool PosixFiles::exists(const std::string& path) {
  struct stat st;
  // Follows symbolic links, so a dangling link counts as absent, as does a path that cannot be
  // examined.
  return ::stat(path.c_str(), &st) == 0;
}

std::string PosixFiles::read(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("Could not open", path);
  std::string out;
  char buf[65536];
  while (maxBytes == 0 || out.size() < maxBytes) {
    size_t want = sizeof buf;
    // With maxBytes 100000 the first read asks for 65536 bytes and the next for at most 34464; 0
    // means no limit.
    if (maxBytes != 0) want = std::min(want, maxBytes - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, which throwErrno still needs.
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("Could not read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void PosixFiles::writeAtomic(const std::string& path, const std::string& data) {
  replaceFileAtomically(path, data, 0600);
}

void PosixFiles::copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error("Could not copy " + from + " to " + to + ": " + ec.message());
}

void PosixFiles::remove(const std::string& path) {
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno("Could not remove", path);
}

void PosixFiles::createDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error("Could not create directory " + path + ": " + ec.message());
}

void LoggingCrashReporter::reportNonFatal(const std::string& message, const nlohmann::json& tags) {
  log::error("[CRASH LOGGER] " + message + " " + tags.dump());
}

std::string userDataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative or empty value is ignored. With HOME also unset or empty, the base becomes
  // /tmp/.local/share.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/" + kBundleId;
}

}  // namespace kelvane::platform
