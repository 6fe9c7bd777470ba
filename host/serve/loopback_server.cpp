// The loopback server over cpp-httplib.
//
// Every request first passes the Host and Origin checks (pre-routing); the
// bridge and the event stream then check the token in constant time. Static
// requests resolve the raw request target, not the library's decoded path,
// so decoding happens once, by the bundle's own rules.
//
// Event streams: each open GET /events holds one worker thread, waiting on
// a condition variable for queued events; a comment line every 15 s finds
// closed connections. stop() wakes them all so the server can shut down.
#include "host/serve/loopback_server.h"

#include <httplib.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "host/bridge/bridge_request.h"
#include "host/bundle/bundle.h"
#include "host/serve/http_connections.h"
#include "platform/text.h"
#include "platform/log.h"

namespace kelvane::host {
namespace {

// True when an Accept-Encoding header lists "br" with a non-zero weight.
bool acceptsBrotli(const std::string& acceptEncoding) {
  size_t pos = 0;
  while (pos <= acceptEncoding.size()) {
    size_t end = acceptEncoding.find(',', pos);
    if (end == std::string::npos) end = acceptEncoding.size();
    std::string item = acceptEncoding.substr(pos, end - pos);
    size_t first = item.find_first_not_of(" \t");
    if (first != std::string::npos) item = item.substr(first);
    if (item.rfind("br", 0) == 0 && (item.size() == 2 || item[2] == ';' || item[2] == ' ')) {
      size_t q = item.find("q=");
      return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
    }
    pos = end + 1;
  }
  return false;
}


constexpr size_t kMaxEventStreams = 16;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);

// A JSON answer sent as it is. The HTTP library would otherwise compress
// every JSON body for a browser that accepts Brotli, at its slowest setting:
// tens of milliseconds for a page of search results, and most of a no-op
// call's time, to save bytes on a loopback link. A fixed-length provider is
// the one kind of body the library leaves alone.
void sendJson(httplib::Response& res, int status, std::string text) {
  res.status = status;
  auto body = std::make_shared<const std::string>(std::move(text));
  res.set_content_provider(body->size(), "application/json",
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

void sendError(httplib::Response& res, int status, ErrorCode code, const std::string& message) {
  sendJson(res, status, replyText(api::CommandTable::errorResult(code, message)));
}

// The path of a request target: "/a%2Fb?x" -> "/a%2Fb"; an absolute-form
// target ("http://host/a") loses its scheme and authority.
std::string targetPath(const std::string& target) {
  std::string path = target.substr(0, target.find_first_of("?#"));
  if (path.rfind("http://", 0) == 0) {
    size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  return path;
}

}  // namespace

struct LoopbackServer::Impl {
  struct Stream {
    std::deque<std::string> queue;
  };
  explicit Impl(HttpLimits limits) : server(limits) {}
  LimitedHttpServer server;
  std::mutex mutex;
  std::condition_variable wake;
  std::list<std::shared_ptr<Stream>> streams;  // GUARDED_BY(mutex)
  bool stopping = false;                       // GUARDED_BY(mutex)
  std::string injected;
};

std::string serveToken(platform::Random& random) {
  const char* fromEnv = std::getenv("KELVANE_SERVE_TOKEN");
  if (fromEnv && *fromEnv) return fromEnv;
  uint8_t bytes[32];
  random.fill(bytes, sizeof bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

LoopbackServer::LoopbackServer(Bridge& bridge, std::string token, HttpLimits limits)
    : bridge_(bridge), token_(std::move(token)), impl_(std::make_unique<Impl>(limits)) {
  Impl& impl = *impl_;
  impl.injected = bridge_.injectedScript(Transport::Loopback, token_);
  // A body larger than the largest request is refused before it is read
  // (admitted() below); this is the library's own backstop.
  impl.server.set_payload_max_length(kMaxRequestBytes);
  // Headers and body leave in separate writes; without this, Nagle's
  // algorithm and the peer's delayed acknowledgement add ~40 ms per reply.
  impl.server.set_tcp_nodelay(true);

  // Decided from the headers alone, before any body is read: a request that
  // may not go on gets its answer in `res` (and, when it carries a body that
  // will not be read, a closing connection).
  auto admitted = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string self = std::to_string(port_);
    std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + self && host != "localhost:" + self) {
      sendError(res, 403, ErrorCode::PermissionDenied,
                "Requests must be addressed to 127.0.0.1:" + self + " or localhost:" + self);
      LimitedHttpServer::refuseBody(res);
      return false;
    }
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + self && origin != "http://localhost:" + self) {
        sendError(res, 403, ErrorCode::PermissionDenied, "Requests from the origin " + origin + " are not allowed");
        LimitedHttpServer::refuseBody(res);
        return false;
      }
    }
    bool takesBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                     req.method == "DELETE" || req.method == "PRI";
    if (!takesBody) return true;
    if (req.method != "POST" || req.path != "/bridge") {
      sendError(res, 404, ErrorCode::NotFound, "Nothing is served for " + req.method + " " + req.path);
      LimitedHttpServer::refuseBody(res);
      return false;
    }
    if (!req.has_header("X-Kelvane-Token") ||
        !platform::constantTimeEquals(req.get_header_value("X-Kelvane-Token"), token_)) {
      sendError(res, 401, ErrorCode::Unauthenticated, "Missing or wrong X-Kelvane-Token");
      LimitedHttpServer::refuseBody(res);
      return false;
    }
    std::string length = req.get_header_value("Content-Length");
    char* end = nullptr;
    unsigned long long bytes = length.empty() ? 0 : std::strtoull(length.c_str(), &end, 10);
    if (req.has_header("Transfer-Encoding") || length.empty() || *end != '\0') {
      sendError(res, 411, ErrorCode::InvalidArgument, "A bridge request must be sent with its Content-Length");
      LimitedHttpServer::refuseBody(res);
      return false;
    }
    if (bytes > kMaxRequestBytes) {
      sendError(res, 413, ErrorCode::InvalidArgument,
                "The request body is " + std::to_string(bytes) + " bytes; at most " +
                    std::to_string(kMaxRequestBytes) + " are accepted");
      LimitedHttpServer::refuseBody(res);
      return false;
    }
    return true;
  };
  impl.server.set_pre_routing_handler([admitted](const httplib::Request& req, httplib::Response& res) {
    return admitted(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });
  // A client that waits for "100 Continue" before sending its body hears the
  // refusal instead.
  impl.server.set_expect_100_continue_handler([admitted](const httplib::Request& req, httplib::Response& res) {
    return admitted(req, res) ? 100 : res.status;
  });

  // The token and the size were checked from the headers (admitted()).
  impl.server.Post("/bridge", [this](const httplib::Request& req, httplib::Response& res) {
    BridgeRequest request = parseBridgeRequest(req.body, "The request body must be a JSON object {command, args}");
    if (!request.error.is_null()) {
      sendJson(res, 400, replyText(request.error));
      return;
    }
    sendJson(res, 200, replyText(bridge_.dispatch(request.command, request.args)));
  });

  impl.server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("token") || !platform::constantTimeEquals(req.get_param_value("token"), token_)) {
      sendError(res, 401, ErrorCode::Unauthenticated, "Missing or wrong token");
      return;
    }
    auto stream = std::make_shared<Impl::Stream>();
    stream->queue.push_back(": connected\n\n");
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->streams.size() >= kMaxEventStreams) {
        sendError(res, 503, ErrorCode::Unavailable, "Too many open event streams");
        return;
      }
      impl_->streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          Impl& state = *impl_;
          std::unique_lock<std::mutex> lock(state.mutex);
          state.wake.wait_for(lock, kKeepAliveComment, [&] { return state.stopping || !stream->queue.empty(); });
          if (state.stopping) {
            lock.unlock();
            sink.done();
            return true;
          }
          std::deque<std::string> pending;
          pending.swap(stream->queue);
          lock.unlock();
          if (pending.empty()) pending.push_back(": keep-alive\n\n");
          for (const std::string& message : pending)
            if (!sink.write(message.data(), message.size())) return false;
          return true;
        },
        [this, stream](bool) {
          std::lock_guard<std::mutex> lock(impl_->mutex);
          impl_->streams.remove(stream);
        });
  });

  // Any path at all, including decoded line breaks ("." would not match them).
  impl.server.Get(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res) {
    BundleResponse answer = serveBundlePath(targetPath(req.target), bridge_.nonce(), impl_->injected);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // Send the stored Brotli stream when the browser takes it: compressing
    // the expanded script again on every request costs most of a second.
    if (!answer.brotliBody.empty() && acceptsBrotli(req.get_header_value("Accept-Encoding"))) {
      // A fixed-length provider is the one kind of body the HTTP library
      // does not compress again. The bytes live in the program image.
      std::string_view stored = answer.brotliBody;
      res.set_header("Content-Encoding", "br");
      res.set_header("Vary", "Accept-Encoding");
      res.set_content_provider(stored.size(), answer.contentType,
                               [stored](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(stored.data() + offset, length);
                               });
      return;
    }
    res.set_content(std::move(answer.body), answer.contentType);
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::bind(int port) {
  if (port == 0) {
    int bound = impl_->server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
    port_ = bound;
    return true;
  }
  if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
  port_ = port;
  return true;
}

void LoopbackServer::run() { impl_->server.serve(); }

void LoopbackServer::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
}

bool LoopbackServer::isRunning() const { return impl_->server.is_running(); }

void LoopbackServer::broadcast(const std::string& eventName, const nlohmann::json& detail) {
  // A name with a line break would end the event's field early.
  if (eventName.empty() || eventName.find_first_of("\r\n") != std::string::npos) return;
  std::string message = "event: " + eventName + "\ndata: " + replyText(detail) + "\n\n";
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& stream : impl_->streams) stream->queue.push_back(message);
  }
  impl_->wake.notify_all();
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

namespace {

// Written by the SIGINT/SIGTERM handler; the waiter thread reads it. A pipe
// is used because threads started by libraries before main() may be the ones
// the kernel delivers the signal to, so blocking signals cannot be relied on.
int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  char byte = 1;
  ssize_t ignored = ::write(stopPipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace

int runLoopbackServer(HostServices services, int port, std::function<void(EventSink)> publishEvents) {
#ifdef __GLIBC__
  // Commands run one at a time on the database, but on whichever of the
  // server's 32 workers took the request, and glibc gives each thread its
  // own heap that keeps its peak: after a few large answers the host held
  // a hundred megabytes of freed memory. Two heaps serve one command at a
  // time as well as 32.
  mallopt(M_ARENA_MAX, 2);
#endif
  std::atomic<LoopbackServer*> target{nullptr};
  auto forward = services.emitEvent;
  services.emitEvent = [&target, forward](const std::string& name, const nlohmann::json& detail) {
    if (LoopbackServer* server = target.load()) server->broadcast(name, detail);
    if (forward) forward(name, detail);
  };
  Bridge bridge(services);
  LoopbackServer server(bridge, serveToken(services.db.ports().random));
  if (!server.bind(port)) {
    std::fprintf(stderr, "Kelvane could not listen on 127.0.0.1:%d (is the port in use?)\n", port);
    return 1;
  }
  target = &server;
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Kelvane could not set up its stop signal\n");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previousInt {}, previousTerm {};
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  std::thread waiter([&] {
    char byte = 0;
    while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server.stop();
  });
  if (publishEvents)
    publishEvents([&server](const std::string& name, const nlohmann::json& detail) { server.broadcast(name, detail); });
  // Last and plain: the one line a person starting the server needs.
  std::printf("Open %s in a browser on this machine\n", server.url().c_str());
  std::fflush(stdout);
  server.run();
  if (publishEvents) publishEvents({});
  onStopSignal(0);  // ends the wait when run() returned on its own
  waiter.join();
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  ::close(stopPipe[0]);
  ::close(stopPipe[1]);
  target = nullptr;
  return 0;
}

}  // namespace kelvane::host
