// cpp-httplib adapter; see server.h. The library percent-decodes the path
// and the query before we see them and limits header sizes itself.
//
// Bodies are read here, through the library's content reader, rather than
// by the library: it would parse form-encoded bodies into query parameters
// and refuse them above 8 KB while taking 8 MB of any other type. Keeping
// stops at the route's own limit, whatever the content type says; the rest
// is read and dropped (up to the server's limit) so that the sender sees the
// 413 rather than a reset connection.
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
  r.remoteAddress = in.remote_addr;
  return r;
}

// Reads the body into r.body up to `limit` bytes; past it, drops the rest
// and sets r.bodyTooLarge, and past `cap` stops reading. False when reading
// stopped before the end of the body.
bool readBody(const httplib::Request& in, const httplib::ContentReader& reader, size_t limit, size_t cap, Request& r) {
  size_t seen = 0;
  auto receive = [&](const char* data, size_t length) {
    seen += length;
    if (seen > cap) {
      r.bodyTooLarge = true;
      r.body.clear();
      return false;
    }
    if (r.bodyTooLarge || r.body.size() + length > limit) {
      r.bodyTooLarge = true;
      r.body.clear();
      return true;
    }
    r.body.append(data, length);
    return true;
  };
  if (in.is_multipart_form_data()) {
    // Never JSON: the parts are collected as they come so that the answer is
    // the same 400 (or 413) as for any other body that is not JSON.
    return reader([&](const httplib::MultipartFormData&) { return true; }, receive);
  }
  return reader(receive);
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
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Request r = toRequest(req);
    if (readBody(req, reader, bodyLimit(r.method, r.path), maxBodyBytes_, r)) {
      fromResponse(handle(r, services_), res);
      return;
    }
    // The library itself refuses a stated length over the server's limit.
    if (res.status == 413) r.bodyTooLarge = true;
    if (r.bodyTooLarge) {
      fromResponse(handle(r, services_), res);
    } else {
      fromResponse(errorResponse(400, "bad_request", "The request could not be read."), res);
    }
    // What is left of the body is still on the socket.
    res.set_header("Connection", "close");
  };
  const std::string all = ".*";
  // The library picks the content-reader form when a request has a body and
  // the plain one when it has none.
  server_->Get(all, handler).Post(all, handler).Put(all, handler).Patch(all, handler).Delete(all, handler).Options(all, handler);
  server_->Post(all, withBody).Put(all, withBody).Patch(all, withBody).Delete(all, withBody);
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
  maxBodyBytes_ = options.maxBodyBytes;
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
