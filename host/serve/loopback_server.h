// The loopback server: `kelvane --serve [--port N]` serves the embedded
// bundle (same resolution and headers as the window) and the bridge over
// HTTP on 127.0.0.1 only, for development and browser tests.
//
// Guards, on every request: the Host header must name this server
// (127.0.0.1:<port> or localhost:<port>) and an Origin, when sent, must be
// exactly http://127.0.0.1:<port> or http://localhost:<port> (403 otherwise),
// so another site in the browser cannot reach it, even through DNS
// rebinding. The bridge (POST /bridge, header X-Kelvane-Token) and the event
// stream (GET /events?token=...) also need the per-run token (401 without
// it). Static files need no token.
//
// Limits, so that a local process cannot stall the till: the guards above
// and the body's size (at most kMaxRequestBytes, sent with a Content-Length;
// 413 or 411 otherwise) are checked from the headers before any body is
// read, and a refused body is never read; headers and bodies must arrive
// within the time-outs of HttpLimits, and connections waiting for their
// headers hold no worker (http_connections.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "host/bridge/bridge.h"
#include "host/serve/http_connections.h"

namespace kelvane::host {

// The token of one run: KELVANE_SERVE_TOKEN when set and not empty, else 256
// random bits as lower-case hex.
std::string serveToken(platform::Random& random);

class LoopbackServer {
 public:
  // `bridge` must outlive the server.
  LoopbackServer(Bridge& bridge, std::string token, HttpLimits limits = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port). Returns false when the port
  // cannot be bound.
  bool bind(int port);
  int port() const { return port_; }
  // Serves until stop(). REQUIRES: bind() succeeded.
  void run();
  // Safe from any thread; ends open event streams too.
  void stop();
  bool isRunning() const;

  // Sends a page event to every open event stream.
  void broadcast(const std::string& eventName, const nlohmann::json& detail);

  // "http://127.0.0.1:<port>/#token=<token>"
  std::string url() const;
  const std::string& token() const { return token_; }

  struct Impl;

 private:
  Bridge& bridge_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Runs `kelvane --serve`: a bridge over `services` whose events go to the
// event streams, a server on 127.0.0.1:`port`, the line "Open <url> in a
// browser on this machine" on standard output, until SIGINT or SIGTERM. Returns the exit
// status (0, or 1 when the port cannot be bound).
// A function that delivers one page event to every open event stream.
using EventSink = std::function<void(const std::string& eventName, const nlohmann::json& detail)>;

// `publishEvents`, when given, receives the sink of the running server once it
// listens (so other parts of the program, such as the cloud client, can reach
// the page) and an empty sink before the server goes away.
int runLoopbackServer(HostServices services, int port = 3000, std::function<void(EventSink)> publishEvents = {});

}  // namespace kelvane::host
