// HTTP connections with time and size limits, for the loopback server.
//
// The HTTP library gives each connection a worker thread from the moment it
// is accepted and bounds only the wait for each single read, so a local
// process that sends a header one byte at a time keeps a worker forever, and
// a few dozen such connections stall every page request. Here a connection
// only takes a worker once its request headers are complete:
//
//   accepted --admit()--> waiting (one poll thread for all connections)
//   waiting --headers complete--> serving (a worker runs one request)
//   serving --kept alive--> waiting (with what it had read ahead)
//   waiting --idle or header time-out, too many waiting--> closed
//   serving --body time-out, refused early, Connection: close--> closed
//
// Invariants:
//  1. a connection that is waiting costs no thread, only a poll entry and
//     at most kMaxHeaderBytes of buffer;
//  2. a request's headers must arrive within headerTimeout of its first
//     byte, and its body within bodyTimeout of the end of the headers;
//  3. a request refused before its body was read (refuseBody()) closes its
//     connection once the answer is sent, so unread body bytes are never
//     taken for the next request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace kelvane::host {

struct HttpLimits {
  std::chrono::milliseconds idleTimeout{5000};     // before a request's first byte
  std::chrono::milliseconds headerTimeout{10000};  // first byte to the end of the headers
  std::chrono::milliseconds bodyTimeout{30000};    // end of the headers to the end of the body
  std::chrono::milliseconds ioTimeout{5000};       // any single read or write
  // Each open event stream holds a worker; the loopback server allows 16.
  std::size_t workers = 32;
  std::size_t maxWaiting = 256;  // connections waiting for their headers
};

inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

class LimitedHttpServer : public httplib::Server {
 public:
  explicit LimitedHttpServer(HttpLimits limits = {});
  ~LimitedHttpServer() override;

  // Serves until stop(), then closes every connection. REQUIRES: bound.
  bool serve();

  // Called from a handler (on the worker serving the request): the body of
  // this request will not be read, so the connection closes after the answer,
  // which also carries "Connection: close".
  static void refuseBody(httplib::Response& res);

  struct Connections;

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<Connections> connections_;
};

}  // namespace kelvane::host
