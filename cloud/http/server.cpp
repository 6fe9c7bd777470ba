// cpp-httplib adapter; see server.h. The library percent-decodes the path
// and the query before we see them and limits header sizes itself.
#include "cloud/http/server.h"

#include <httplib.h>

#include <stdexcept>

namespace kelvane::cloud::http {
namespace {

Request toRequest(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  for (const auto& [name, value] : in.params) r.query.emplace(name, value);
  for (const auto& [name, value] : in.headers) r.withHeader(name, value);
  r.body = in.body;
  r.remoteAddress = in.remote_addr;
  return r;
}

void fromResponse(const Response& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  out.set_content(in.body, in.contentType.c_str());
}

}  // namespace

HttpServer::HttpServer(Services& services) : services_(services), server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    fromResponse(handle(toRequest(req), services_), res);
  };
  const std::string all = ".*";
  server_->Get(all, handler).Post(all, handler).Put(all, handler).Patch(all, handler).Delete(all, handler).Options(all, handler);
  // Failures the library answers itself (a body over the limit, a request it
  // cannot parse) get the same JSON error shape as ours.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string code = res.status == 413 ? "payload_too_large" : "bad_request";
    std::string message = res.status == 413 ? "The request body is too large." : "The request could not be read.";
    fromResponse(errorResponse(res.status, code, message), res);
  });
  // The library writes headers and body separately; without TCP_NODELAY the
  // second write waits for the peer's delayed ACK (about 40 ms a request).
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(5);
  server_->set_read_timeout(30);
  server_->set_write_timeout(30);
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const ServerOptions& options) {
  size_t n = static_cast<size_t>(options.threads > 0 ? options.threads : 1);
  server_->new_task_queue = [n] { return new httplib::ThreadPool(n); };
  server_->set_payload_max_length(options.maxBodyBytes);
  int port = options.port;
  if (port == 0) {
    port = server_->bind_to_any_port(options.host);
    if (port < 0) port = 0;
  } else if (!server_->bind_to_port(options.host, port)) {
    port = 0;
  }
  if (port <= 0)
    throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port));
  return port;
}

void HttpServer::run() { server_->listen_after_bind(); }

void HttpServer::stop() {
  if (server_) server_->stop();
}

bool HttpServer::isRunning() const { return server_->is_running(); }

}  // namespace kelvane::cloud::http
