// A TCP listener on 127.0.0.1 for tests that stand in for a network printer
// (or any raw-socket peer): it keeps every byte one client sends until that
// client closes. Bound at construction; not listening until acceptOne(), so
// a Listener that never accepts makes its port refuse connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace kelvane::platform {

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }

  // Starts taking one client on a thread.
  void acceptOne() {
    ::listen(fd_, 1);
    thread_ = std::thread([this] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(client, buf, sizeof buf)) > 0) received_.append(buf, static_cast<size_t>(n));
      ::close(client);
    });
  }

  // Everything the client sent, once it has closed.
  std::string received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

}  // namespace kelvane::platform
