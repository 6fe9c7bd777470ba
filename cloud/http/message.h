// Requests and responses as plain values, so that the service's handling is
// a function from one to the other that tests call without sockets; the
// cpp-httplib adapter (server.h) only copies fields in and out.
//
// Every answer is JSON. Failures are {"message", "code", "status"}: the
// device shows `message` as is, keeps `code` and `status` on the error it
// raises, and treats 401 as "the token is no longer valid".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::cloud::http {

using Json = nlohmann::json;

struct Request {
  std::string method;  // upper case: GET, POST, PUT, DELETE, ...
  std::string path;    // percent-decoded, without the query string
  std::multimap<std::string, std::string> query;  // decoded names and values
  std::map<std::string, std::string> headers;      // names lower-cased
  std::string body;
  std::string remoteAddress;
  // Set by the adapter when it stopped reading a body longer than the
  // route accepts; `body` then holds only the part read.
  bool bodyTooLarge = false;

  // The header's value, or "" when absent. Names match ignoring case.
  std::string header(const std::string& name) const;
  // The first value of a query parameter, or nothing.
  std::optional<std::string> queryValue(const std::string& name) const;
  // Sets a header (the name is lower-cased); returns *this for chaining.
  Request& withHeader(const std::string& name, const std::string& value);
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  // The body parsed as JSON (null when it is not JSON); for tests and tools.
  Json json() const;
};

// A refusal with an HTTP status, a short machine-readable code and the
// user-readable message. Handlers throw it; the service turns it into the
// error body.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  // Seconds for a Retry-After header; 0 for none.
  int64_t retryAfterSeconds() const { return retryAfterSeconds_; }
  void setRetryAfterSeconds(int64_t seconds) { retryAfterSeconds_ = seconds; }

 private:
  int status_;
  std::string code_;
  int64_t retryAfterSeconds_ = 0;
};

// The texts and codes shared by every endpoint.
inline constexpr const char* kUnauthenticatedMessage = "Unauthenticated.";

HttpError badRequest(const std::string& message, const std::string& code = "bad_request");
HttpError unauthenticated();
HttpError forbidden(const std::string& message);
HttpError notFound(const std::string& message);
HttpError unprocessable(const std::string& message, const std::string& code = "validation_failed");
// 429 "Too many attempts. Try again in N seconds." (code too_many_requests)
// with Retry-After: N, N the wait rounded up to whole seconds (at least 1).
HttpError tooManyRequests(int64_t retryAfterMs);
// 413 "The request body is too large." (code payload_too_large).
HttpError payloadTooLarge();

Response jsonResponse(int status, const Json& body);
Response errorResponse(int status, const std::string& code, const std::string& message);

}  // namespace kelvane::cloud::http
