/*
 * Provides test helpers that each borrow something from the system or the process. TempDir and
 * LogCapture give it back in their destructors. Captures that overlap must end in reverse order,
 * since each one puts back the sink it found.
 */
#include "platform/fakes/fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/log.h"

namespace kelvane::platform {

int unusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Port 0 in the zeroed address lets the kernel pick a free port, so the number is known only
  // from getsockname.
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvane-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  previous_ = log::setSink([this](log::Level level, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A warning "x" is stored as "warn x", so contains() can match the level too.
    messages_.push_back(std::string(log::levelName(level)) + " " + message);
  });
}

LogCapture::~LogCapture() { log::setSink(std::move(previous_)); }

std::vector<std::string> LogCapture::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool LogCapture::contains(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& m : messages_)
    if (m.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace kelvane::platform
