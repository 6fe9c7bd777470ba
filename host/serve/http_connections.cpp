// Connections of the loopback server; see http_connections.h.
//
// The HTTP library accepts on its own thread and hands each socket to its
// task queue; the queue here runs that hand-over at once, and the hand-over
// (process_and_close_socket) only admits the socket to the poll thread. The
// poll thread reads what arrives on every waiting connection without
// blocking, and gives a connection to a worker once its headers are
// complete. The worker runs the library's request processing over
// ConnectionStream, which serves the bytes read ahead first and enforces the
// header and body deadlines on every read.
#include "host/serve/http_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a connection whose body was refused is drained before it closes:
// closing with unread bytes makes the kernel reset the connection, and a
// reset can destroy the answer before the client has read it.
constexpr milliseconds kDrainTime{500};
constexpr size_t kDrainBytes = 1024 * 1024;

struct RequestState {
  bool refusedBody = false;
};
thread_local RequestState* tCurrentRequest = nullptr;

int millisUntil(Clock::time_point deadline, milliseconds cap) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, milliseconds(0), cap).count());
}

bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// A short answer written without waiting, for connections the poll thread
// gives up on; the connection is closed right after.
void answerAndClose(int fd, const char* statusLine) {
  std::string text = std::string("HTTP/1.1 ") + statusLine + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  ssize_t ignored = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
  ::close(fd);
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// One request's view of its connection: the bytes read ahead, then the
// socket, every read bounded by the current deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string readAhead, milliseconds ioTimeout)
      : fd_(fd), buffer_(std::move(readAhead)), ioTimeout_(ioTimeout) {}

  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  std::string remaining() const { return buffer_.substr(pos_); }
  // A read or write failed or timed out: whatever the request's answer, the
  // connection is out of step and must close.
  bool failed() const { return failed_; }

  // Before waiting for the peer, what is held must leave: the peer may be
  // waiting for it (a "100 Continue").
  bool is_readable() const override {
    return pos_ < buffer_.size() || (flush() && waitFor(fd_, POLLIN, readWait()));
  }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, static_cast<int>(ioTimeout_.count())); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (!flush() || !waitFor(fd_, POLLIN, readWait())) {
        failed_ = true;
        return -1;
      }
      char chunk[16384];
      ssize_t n;
      do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        failed_ = true;
        return n;
      }
      buffer_.assign(chunk, static_cast<size_t>(n));
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // The library writes an answer's headers and its body separately. Sent
  // apart they reach the page as two segments, and the browser hands the
  // headers to the page before it reads the body: a second wake-up of both
  // sides per call. So the headers are held and leave with the body's first
  // bytes in one send; flush() sends whatever is still held once the answer
  // is complete (an answer without a body).
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (!wroteAny_ && held_.empty() && size <= kMaxHeld) {
      held_.assign(ptr, size);
      return static_cast<ssize_t>(size);
    }
    wroteAny_ = true;
    iovec parts[2];
    int count = 0;
    if (!held_.empty()) parts[count++] = iovec{held_.data(), held_.size()};
    parts[count++] = iovec{const_cast<char*>(ptr), size};
    if (!sendAll(parts, count)) return -1;
    held_.clear();
    return static_cast<ssize_t>(size);
  }

  bool flush() const {
    if (held_.empty() || failed_) return !failed_;
    iovec part{held_.data(), held_.size()};
    bool sent = sendAll(&part, 1);
    held_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  int readWait() const { return millisUntil(deadline_, ioTimeout_); }

  // Sends every byte of `parts`, waiting at most ioTimeout for each chance
  // to write. Marks the stream failed when it cannot.
  bool sendAll(iovec* parts, int count) const {
    while (count > 0) {
      if (!is_writable()) {
        failed_ = true;
        return false;
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      ssize_t n;
      do {
        n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
        failed_ = true;
        return false;
      }
      auto sent = static_cast<size_t>(n);
      while (count > 0 && sent >= parts->iov_len) {
        sent -= parts->iov_len;
        ++parts;
        --count;
      }
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + sent;
        parts->iov_len -= sent;
      }
    }
    return true;
  }

  // Headers of an answer are a few hundred bytes; anything larger is sent at once.
  static constexpr size_t kMaxHeld = 16 * 1024;

  int fd_;
  std::string buffer_;
  size_t pos_ = 0;
  milliseconds ioTimeout_;
  Clock::time_point deadline_ = Clock::now();
  mutable bool failed_ = false;
  mutable std::string held_;  // an answer's headers, not sent yet
  bool wroteAny_ = false;  // something of this answer has left
};

// Runs the library's hand-over of an accepted socket on the accepting thread:
// it only admits the socket to the poll thread, so it never blocks.
class AdmitAtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct LimitedHttpServer::Connections {
  struct Waiting {
    int fd;
    std::string buffer;
    Clock::time_point deadline;
    bool started = false;   // a byte of the request has arrived
    bool draining = false;  // refused; read and dropped until it closes
    size_t drained = 0;
  };

  Connections(LimitedHttpServer& owner, HttpLimits limitsIn)
      : server(owner), limits(limitsIn), workers(std::make_unique<httplib::ThreadPool>(limitsIn.workers)) {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    poller = std::thread([this] { pollLoop(); });
  }

  // Any thread. Takes ownership of `fd`.
  void admit(Waiting waiting) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping || waitingCount.load() + incoming.size() >= limits.maxWaiting) {
        ::close(waiting.fd);
        return;
      }
      incoming.push_back(std::move(waiting));
    }
    notify();
  }

  void admitNew(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    admit(Waiting{fd, {}, Clock::now() + limits.idleTimeout});
  }

  void notify() {
    char byte = 1;
    ssize_t ignored = ::write(wake[1], &byte, 1);
    (void)ignored;
  }

  void dispatch(Waiting waiting) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) {
        ::close(waiting.fd);
        return;
      }
      serving.insert(waiting.fd);
    }
    int fd = waiting.fd;
    std::string readAhead = std::move(waiting.buffer);
    workers->enqueue([this, fd, readAhead] { serveOne(fd, readAhead); });
  }

  // On a worker: requests while their headers are at hand, then the
  // connection goes back to waiting or closes.
  void serveOne(int fd, std::string readAhead) {
    while (true) {
      ConnectionStream stream(fd, std::move(readAhead), limits.ioTimeout);
      stream.setDeadline(Clock::now() + limits.headerTimeout);
      RequestState state;
      tCurrentRequest = &state;
      bool closeAfter = false;
      bool answered = server.process_request(stream, false, closeAfter, [&](httplib::Request&) {
        stream.setDeadline(Clock::now() + limits.bodyTimeout);
      });
      tCurrentRequest = nullptr;
      stream.flush();
      if (state.refusedBody || !answered || closeAfter || stream.failed()) {
        release(fd);
        if (state.refusedBody) {
          ::shutdown(fd, SHUT_WR);
          Waiting draining{fd, {}, Clock::now() + kDrainTime};
          draining.draining = true;
          admit(std::move(draining));
        } else {
          ::close(fd);
        }
        return;
      }
      // A client calling in a row sends its next request at once: taking it
      // here saves the trip through the poll thread. Headers not complete
      // within the moment go to the poll thread like any others.
      readAhead = stream.remaining();
      if (readAhead.find("\r\n\r\n") == std::string::npos && waitFor(fd, POLLIN, 1)) {
        char chunk[16384];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) readAhead.append(chunk, static_cast<size_t>(n));
      }
      if (readAhead.find("\r\n\r\n") == std::string::npos || isStopping()) {
        release(fd);
        bool started = !readAhead.empty();
        auto wait = started ? limits.headerTimeout : limits.idleTimeout;
        admit(Waiting{fd, std::move(readAhead), Clock::now() + wait, started});
        return;
      }
    }
  }

  void release(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    serving.erase(fd);
  }

  bool isStopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  // Reads what arrived without blocking. Returns false when the connection
  // is done (closed by the peer, failed, or finished draining).
  bool readSome(Waiting& w, Clock::time_point now) {
    char chunk[16384];
    ssize_t n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (w.draining) {
      w.drained += static_cast<size_t>(n);
      return w.drained < kDrainBytes;
    }
    if (!w.started) {
      w.started = true;
      w.deadline = now + limits.headerTimeout;
    }
    w.buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Hands over, refuses or keeps one waiting connection. Returns true to keep.
  bool settle(Waiting& w, Clock::time_point now) {
    if (!w.draining && w.buffer.find("\r\n\r\n") != std::string::npos) {
      dispatch(std::move(w));
      return false;
    }
    if (!w.draining && w.buffer.size() > kMaxHeaderBytes) {
      answerAndClose(w.fd, "431 Request Header Fields Too Large");
      return false;
    }
    if (now >= w.deadline) {
      if (w.started && !w.draining)
        answerAndClose(w.fd, "408 Request Timeout");
      else
        ::close(w.fd);
      return false;
    }
    return true;
  }

  void pollLoop() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        for (Waiting& w : incoming) waiting.push_back(std::move(w));
        incoming.clear();
      }
      // Connections back from a worker may hold a whole request already.
      Clock::time_point now = Clock::now();
      std::erase_if(waiting, [&](Waiting& w) { return !settle(w, now); });
      waitingCount = waiting.size();

      fds.assign(1, pollfd{wake[0], POLLIN, 0});
      Clock::time_point nearest = now + std::chrono::seconds(1);
      for (const Waiting& w : waiting) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        nearest = std::min(nearest, w.deadline);
      }
      int ready = ::poll(fds.data(), fds.size(), millisUntil(nearest, std::chrono::seconds(1)));
      if (ready < 0 && errno != EINTR) {
        // Without the poll nothing would ever serve what admit() queues: refuse it from now on.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (Waiting& w : incoming) ::close(w.fd);
        incoming.clear();
        break;
      }
      if (fds[0].revents & POLLIN) {
        char drain[256];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      now = Clock::now();
      std::vector<Waiting> kept;
      kept.reserve(waiting.size());
      for (size_t i = 0; i < waiting.size(); ++i) {
        Waiting& w = waiting[i];
        if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && !readSome(w, now)) {
          ::close(w.fd);
          continue;
        }
        if (settle(w, now)) kept.push_back(std::move(w));
      }
      waiting.swap(kept);
      waitingCount = waiting.size();
    }
    for (Waiting& w : waiting) ::close(w.fd);
  }

  // Ends the poll thread and the workers and closes every connection.
  // Idempotent.
  void shutdown() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
      stopping = true;
      for (Waiting& w : incoming) ::close(w.fd);
      incoming.clear();
      // Wakes workers blocked reading or writing; each closes its own socket.
      for (int fd : serving) ::shutdown(fd, SHUT_RDWR);
    }
    notify();
    if (poller.joinable()) poller.join();
    workers->shutdown();
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }

  LimitedHttpServer& server;
  const HttpLimits limits;
  std::unique_ptr<httplib::ThreadPool> workers;
  int wake[2] = {-1, -1};
  std::thread poller;
  std::mutex mutex;
  std::vector<Waiting> incoming;    // GUARDED_BY(mutex)
  std::set<int> serving;            // GUARDED_BY(mutex): sockets a worker holds
  bool stopping = false;            // GUARDED_BY(mutex)
  std::atomic<size_t> waitingCount{0};  // written by the poll thread only
};

LimitedHttpServer::LimitedHttpServer(HttpLimits limits)
    : connections_(std::make_unique<Connections>(*this, limits)) {
  new_task_queue = [] { return new AdmitAtOnce; };
}

LimitedHttpServer::~LimitedHttpServer() { connections_->shutdown(); }

bool LimitedHttpServer::serve() {
  bool listened = listen_after_bind();
  connections_->shutdown();
  return listened;
}

void LimitedHttpServer::refuseBody(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (tCurrentRequest) tCurrentRequest->refusedBody = true;
}

bool LimitedHttpServer::process_and_close_socket(socket_t sock) {
  connections_->admitNew(sock);
  return true;
}

}  // namespace kelvane::host
