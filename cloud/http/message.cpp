// Helpers of message.h.
#include "cloud/http/message.h"

#include <algorithm>

#include "platform/text.h"

namespace kelvane::cloud::http {

// Finds a header only if its key was stored in lower case, as withHeader does. An absent header
// and an empty one look the same to the caller.
std::string Request::header(const std::string& name) const {
  auto found = headers.find(platform::toLowerAscii(name));
  return found == headers.end() ? std::string() : found->second;
}

std::optional<std::string> Request::queryValue(const std::string& name) const {
  auto found = query.find(name);
  if (found == query.end()) return std::nullopt;
  return found->second;
}

Request& Request::withHeader(const std::string& name, const std::string& value) {
  // Assignment replaces an earlier value, so a name set twice keeps the last one.
  headers[platform::toLowerAscii(name)] = value;
  return *this;
}

Json Response::json() const {
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A discarded value is turned into a plain null, which callers can compare and print like other
  // JSON.
  return parsed.is_discarded() ? Json() : parsed;
}

// These helpers take the message first, but HttpError takes the code before the message. Both are
// strings, so a swap would still compile.
HttpError badRequest(const std::string& message, const std::string& code) { return HttpError(400, code, message); }
HttpError unauthenticated() { return HttpError(401, "unauthenticated", kUnauthenticatedMessage); }
HttpError forbidden(const std::string& message) { return HttpError(403, "permission_denied", message); }
HttpError notFound(const std::string& message) { return HttpError(404, "not_found", message); }
HttpError unprocessable(const std::string& message, const std::string& code) { return HttpError(422, code, message); }

HttpError tooManyRequests(int64_t retryAfterMs) {
  // Adding 999 rounds up: 1000 ms gives 1 second, 1001 ms gives 2. Zero or a negative wait becomes
  // 1. The message and the Retry-After value share this number.
  int64_t seconds = std::max<int64_t>(1, (retryAfterMs + 999) / 1000);
  HttpError e(429, "too_many_requests",
              "Too many attempts. Try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."));
  e.setRetryAfterSeconds(seconds);
  return e;
}

HttpError payloadTooLarge() { return HttpError(413, "payload_too_large", "The request body is too large."); }

Response jsonResponse(int status, const Json& body) {
  Response r;
  r.status = status;
  // Replace invalid UTF-8 rather than fail: stored text came from clients.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

Response errorResponse(int status, const std::string& code, const std::string& message) {
  return jsonResponse(status, Json{{"message", message}, {"code", code}, {"status", status}});
}

}  // namespace kelvane::cloud::http
