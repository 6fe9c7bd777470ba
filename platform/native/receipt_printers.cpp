// The device-file and network adapters, and the native choice of adapter.
#include "platform/native/receipt_printers.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvane::platform {
namespace {

// Owns one descriptor and closes it on every way out, exceptions included. Copying is deleted
// because two guards would close the same number twice, possibly hitting a descriptor opened in
// between.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int fd_;
};

// A reader that goes away mid-write raises SIGPIPE, whose default action
// would end the whole program over one receipt. It is blocked on this
// thread for the write, and a SIGPIPE the write raised is taken back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Recorded before blocking, so the destructor can tell a SIGPIPE that was already waiting from
    // one raised by the write, and leaves the former in place.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlocked() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        // A zero timeout makes sigtimedwait collect the signal without ever waiting for one.
        const timespec zero{0, 0};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    // Must come after the signal is collected: restoring a mask that lets SIGPIPE through would
    // deliver a pending one at once.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

std::string seconds(int ms) {
  // Rounds up, so a short time-out never reads as 0: 200 ms gives 1199 / 1000 = 1 second, 2000 ms
  // gives 2.
  const int s = (ms + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// Waits for `fd` to accept more bytes. False on time-out.
bool waitWritable(int fd, int timeoutMs, const std::string& what) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PrinterError(what + ": " + std::strerror(errno));
    if (n == 0) return false;
    // When POLLOUT is set as well, the caller goes on to write, and that call reports the precise
    // error.
    if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLOUT) == 0)
      throw PrinterError(what + " stopped taking data");
    return true;
  }
}

// Writes all of `bytes` to a non-blocking descriptor.
void writeAll(int fd, std::string_view bytes, int timeoutMs, const std::string& what, bool isSocket) {
  // Needed for write() on a FIFO; MSG_NOSIGNAL covers only the send() branch.
  SigpipeBlocked sigpipe;
  size_t done = 0;
  // A call may take only part of the data: if 65536 of 200000 bytes go out, the next call offers
  // the remaining 134464. The time-out applies to each wait, so a slow printer that keeps taking
  // data is not cut off.
  while (done < bytes.size()) {
    ssize_t n = isSocket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                         : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitWritable(fd, timeoutMs, what))
        throw PrinterError(what + " took no data for " + seconds(timeoutMs) + " (is it on, with paper?)");
      continue;
    }
    if (n < 0 && errno == EPIPE) throw PrinterError(what + " stopped taking data");
    // A return of 0 sets no errno, hence the fixed text for that case.
    throw PrinterError(what + ": " + (n < 0 ? std::strerror(errno) : "nothing was written"));
  }
}

std::string openFailure(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
    // Opening a FIFO for writing with O_NONBLOCK gives ENXIO while nobody has it open for reading,
    // so that reads as a missing printer too.
    case ENXIO:
    case ENODEV:
      return "no printer at " + path;
    case EACCES:
    case EPERM:
      return "no permission to write to " + path + " (the user needs the lp group)";
    case EBUSY:
      return path + " is in use by another program";
    case EISDIR:
      return path + " is not a printer";
    default:
      return path + ": " + std::strerror(err);
  }
}

}  // namespace

void DeviceFilePrinter::send(std::string_view bytes) {
  // O_NONBLOCK so that neither opening (a FIFO without a reader) nor a busy
  // device can hang the till; the writes then wait through poll.
  int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw PrinterError(openFailure(errno, path_));
  FdGuard guard(fd);
  // The false selects write(), since send() works only on sockets.
  writeAll(fd, bytes, timeoutMs_, path_, false);
}

void NetworkPrinter::send(std::string_view bytes) {
  const std::string where = host_ + ":" + std::to_string(port_);
  addrinfo hints{};
  // Accepts IPv4 and IPv6 addresses alike; the port is passed as digits, so no service name is
  // looked up.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw PrinterError("cannot find the host " + host_ + " (" + ::gai_strerror(rc) + ")");
  // Stands if every address times out. Any other connect error replaces it, and a later time-out
  // leaves that more specific reason in place.
  std::string failure = where + " did not answer within " + seconds(timeoutMs_);
  int connected = -1;
  // Tries the addresses in the resolver's order until one connects. Each gets its own timeoutMs,
  // so two silent addresses at 1000 ms take about 2 seconds to fail.
  for (addrinfo* ai = found; ai != nullptr && connected < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      // A non-blocking connect normally continues in the background. Poll reports only that it has
      // finished; SO_ERROR then tells how, storing 0 in err on success.
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n;
        do n = ::poll(&p, 1, timeoutMs_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      connected = fd;
      break;
    }
    ::close(fd);
    if (err == ECONNREFUSED)
      failure = "connection refused by " + where;
    else if (err != ETIMEDOUT)
      failure = where + ": " + std::strerror(err);
  }
  ::freeaddrinfo(found);
  // Thrown only after the address list is freed; the descriptors of failed attempts were already
  // closed in the loop.
  if (connected < 0) throw PrinterError(failure);
  FdGuard guard(connected);
  // The shutdown that follows marks the end of our data once everything has been handed to the
  // socket. If writing throws, it is skipped and the guard still closes the connection.
  writeAll(connected, bytes, timeoutMs_, where, true);
  ::shutdown(connected, SHUT_WR);
}

std::unique_ptr<ReceiptPrinter> openReceiptPrinter(const PrinterAddress& address) {
  // Choosing a device or network adapter opens nothing yet: a missing device or an unknown host
  // shows up as PrinterError from send().
  switch (address.kind) {
    case PrinterAddress::Kind::Device:
      return std::make_unique<DeviceFilePrinter>(address.devicePath, address.timeoutMs);
    case PrinterAddress::Kind::Network:
      return std::make_unique<NetworkPrinter>(address.host, address.port, address.timeoutMs);
    case PrinterAddress::Kind::Cups:
      return std::make_unique<CupsPrinter>(address.queue, address.timeoutMs);
  }
  // Reached only by a kind value that matches no case; the caller still gets a printer object,
  // never null.
  return std::make_unique<UnavailableReceiptPrinter>();
}

}  // namespace kelvane::platform
