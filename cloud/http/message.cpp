// Helpers of message.h.
#include "cloud/http/message.h"

#include <algorithm>
#include <cctype>

namespace kelvane::cloud::http {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string Request::header(const std::string& name) const {
  auto found = headers.find(lower(name));
  return found == headers.end() ? std::string() : found->second;
}

std::optional<std::string> Request::queryValue(const std::string& name) const {
  auto found = query.find(name);
  if (found == query.end()) return std::nullopt;
  return found->second;
}

Request& Request::withHeader(const std::string& name, const std::string& value) {
  headers[lower(name)] = value;
  return *this;
}

Json Response::json() const {
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? Json() : parsed;
}

HttpError badRequest(const std::string& message, const std::string& code) { return HttpError(400, code, message); }
HttpError unauthenticated() { return HttpError(401, "unauthenticated", kUnauthenticatedMessage); }
HttpError forbidden(const std::string& message) { return HttpError(403, "permission_denied", message); }
HttpError notFound(const std::string& message) { return HttpError(404, "not_found", message); }
HttpError unprocessable(const std::string& message, const std::string& code) { return HttpError(422, code, message); }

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
