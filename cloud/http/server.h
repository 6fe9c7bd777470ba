// The thin adapter between cpp-httplib and the service: every request on the
// socket is copied into an http::Request, answered by cloud::handle(), and
// the http::Response copied back. No routing or business logic lives here.
#pragma once

#include <memory>
#include <string>

#include "cloud/service.h"

namespace httplib {
class Server;
}

namespace kelvane::cloud::http {

struct ServerOptions {
  std::string host = "127.0.0.1";  // loopback unless told otherwise
  int port = 8000;                 // 0 picks a free port
  // Worker threads. A keep-alive connection holds its worker while it stays
  // open, so this bounds how many connections are served at once; the rest
  // wait for a free worker.
  int threads = 64;
  // No body is read past this many bytes. Each route keeps less (see
  // Route::maxBodyBytes); the part between is read and dropped so that the
  // sender gets its 413.
  size_t maxBodyBytes = 8 * 1024 * 1024;
};

class HttpServer {
 public:
  explicit HttpServer(Services& services);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; returns the bound port, or throws
  // std::runtime_error naming the address when it cannot be bound.
  int bind(const ServerOptions& options);
  // Serves until stop() is called from another thread. REQUIRES: bind().
  void run();
  // Stops accepting and returns run() once open requests are answered.
  void stop();
  bool isRunning() const;

 private:
  Services& services_;
  std::unique_ptr<httplib::Server> server_;
  size_t maxBodyBytes_ = ServerOptions{}.maxBodyBytes;
};

}  // namespace kelvane::cloud::http
