// Request handling around the route table; the steps are listed in
// service.h.
#include "cloud/service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cloud/auth/sessions.h"
#include "cloud/http/fields.h"
#include "cloud/routes.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/error.h"

namespace kelvane::cloud {
namespace {

// Expects the method after HEAD has become GET. For a method not listed here the body is neither
// measured nor parsed, and the handler sees an empty object.
bool methodHasBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Any result of 500 or more also makes dispatch() log the error and hide its message from the
// client, so moving a code across that line changes what clients can read.
int statusFor(ErrorCode code) {
  // Without a default label the compiler can warn when a new ErrorCode has no case. The return
  // after the switch covers values outside the enum.
  switch (code) {
    case ErrorCode::InvalidArgument: return 422;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::PermissionDenied: return 403;
    case ErrorCode::Conflict: return 409;
    case ErrorCode::Unauthenticated: return 401;
    case ErrorCode::Unavailable: return 503;
    case ErrorCode::ReadOnly: return 403;
    case ErrorCode::Internal: return 500;
  }
  return 500;
}

// The route of `method path` (HEAD as GET), its captures, and the methods
// of the routes that match the path under other methods.
struct Lookup {
  // Points into the static route table, so it outlives this Lookup. Null when no route fits both
  // path and method.
  const Route* route = nullptr;
  http::PathParams params;
  // Meaningful only while route is null. DELETE on "/stores/abc" passes the PUT row first, so a
  // successful lookup can carry leftovers here.
  std::string allowed;
};

// The prefix must end at a slash: "/api/v1" alone fails the size test and "/api/v1x/login" fails
// on the 'x'. The size test has to come before the index.
bool underApiPrefix(const std::string& path) {
  const std::string prefix = kApiPrefix;
  return path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size() && path[prefix.size()] == '/';
}

Lookup findRoute(const std::string& requestMethod, const std::string& path) {
  Lookup out;
  if (!underApiPrefix(path)) return out;
  // Keeps the leading slash that the patterns start with: "/api/v1/login" becomes "/login".
  const std::string relative = path.substr(std::string(kApiPrefix).size());
  const std::string method = requestMethod == "HEAD" ? "GET" : requestMethod;
  for (const Route& candidate : routeTable()) {
    // Fresh for each candidate, so captures of a pattern that was tried and passed over cannot
    // reach the handler.
    http::PathParams found;
    if (!http::matchPath(candidate.pattern, relative, found)) continue;
    if (method == candidate.method) {
      out.route = &candidate;
      out.params = std::move(found);
      return out;
    }
    // Lists each method once, in table order. The substring test is enough because no method name
    // in the table contains another.
    if (out.allowed.find(candidate.method) == std::string::npos)
      out.allowed += (out.allowed.empty() ? "" : ", ") + std::string(candidate.method);
  }
  return out;
}

// A wait of zero seconds means that no Retry-After header is sent.
http::Response errorFrom(const http::HttpError& e) {
  http::Response r = http::errorResponse(e.status(), e.code(), e.what());
  if (e.retryAfterSeconds() > 0) r.headers.emplace_back("Retry-After", std::to_string(e.retryAfterSeconds()));
  return r;
}

// Body errors are found before the token is looked at, so a caller without a token gets 400 or 413
// for a bad body and 401 only when the body is acceptable.
http::Response dispatch(const http::Request& request, Services& services) {
  const std::string& path = request.path;
  Lookup found = findRoute(request.method, path);
  const Route* route = found.route;
  if (!route) {
    // An empty list means that no pattern fitted the path at all; otherwise the path exists under
    // other methods and the answer is 405.
    if (found.allowed.empty()) return http::errorResponse(404, "not_found", "Not found.");
    http::Response r = http::errorResponse(405, "method_not_allowed", "Method not allowed.");
    r.headers.emplace_back("Allow", found.allowed);
    return r;
  }
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  http::PathParams params = std::move(found.params);

  try {
    Call call{request, std::move(params)};
    if (methodHasBody(method)) {
      // Both tests are needed: the adapter may have stopped keeping a long body, and then the size
      // of the kept part proves nothing.
      if (request.bodyTooLarge || request.body.size() > route->maxBodyBytes) throw http::payloadTooLarge();
      call.body = http::parseBody(request.body);
    }
    if (route->access != Access::Public) {
      std::string token = bearerToken(request);
      // With OptionalToken a token that resolves to nobody leaves principal empty and the request
      // goes on, so such handlers must test principal before calling who().
      if (!token.empty()) call.principal = auth::authenticate(services, token, request.remoteAddress);
      if (route->access == Access::Token && !call.principal) throw http::unauthenticated();
    }
    return route->handler(call, services);
  } catch (const http::HttpError& e) {
    // Clauses are tried from the top, so std::exception has to stay last, or it would turn the
    // errors derived from it into plain 500s.
    return errorFrom(e);
  } catch (const Error& e) {
    // Below 500 the message of the Error goes to the client word for word, so it must be fit for a
    // caller to read.
    int status = statusFor(e.code());
    if (status >= 500) log::error("[Cloud] " + printableForLog(request.method) + " " + printableForLog(path) + " failed: " + e.what());
    return http::errorResponse(status, errorCodeName(e.code()), status >= 500 ? "Something went wrong on the server." : e.what());
  } catch (const std::exception& e) {
    // Messages of SQLite and of the JSON library name columns and types, never values.
    log::error("[Cloud] " + printableForLog(request.method) + " " + printableForLog(path) + " failed: " + e.what());
    return http::errorResponse(500, "internal", "Something went wrong on the server.");
  }
}

}  // namespace

// A misspelt name gives "" and no error, just as an empty capture would.
std::string Call::param(const std::string& name) const {
  auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

DeviceInfo Call::device() const {
  // What a device says about itself is shown in session lists: one line, of
  // a bounded length, whatever was sent.
  auto clean = [](const std::string& raw) {
    // Control bytes are replaced one for one after the cut, so the length stays within the bound.
    // The cast to unsigned keeps UTF-8 bytes, which may be negative as char, from counting as
    // control bytes.
    std::string text = http::cutText(platform::trim(raw), http::kMaxTextLength);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
  };
  DeviceInfo d;
  d.deviceId = clean(request.header("X-Device-Id"));
  // The header wins, and the body is asked only when the header is blank after cleaning. The type
  // test keeps a number or null in the body from throwing.
  if (d.deviceId.empty() && body.contains("device_id") && body["device_id"].is_string())
    d.deviceId = clean(body["device_id"].get<std::string>());
  d.label = clean(request.header("X-Device-Label"));
  if (body.contains("device_name") && body["device_name"].is_string()) d.name = clean(body["device_name"].get<std::string>());
  d.userAgent = clean(request.header("User-Agent"));
  d.ipAddress = request.remoteAddress;
  d.appVersion = clean(request.header("X-App-Version"));
  d.buildSha = clean(request.header("X-Build-Sha"));
  return d;
}

std::string bearerToken(const http::Request& request) {
  std::string value = platform::trim(request.header("Authorization"));
  // The scheme is matched in any letter case. Trimming comes first, so "Bearer " without a token
  // shrinks to six characters and gives "".
  if (value.size() < 7 || platform::toLowerAscii(value.substr(0, 7)) != "bearer ") return std::string();
  return platform::trim(value.substr(7));
}

// Uses the same lookup as dispatch(), so the adapter and the 413 check agree on the limit of a
// request.
size_t bodyLimit(const std::string& method, const std::string& path) {
  const Route* route = findRoute(method, path).route;
  return route ? route->maxBodyBytes : kDefaultBodyLimit;
}

// maxBytes counts input, and an escaped byte takes four characters, so the result can reach four
// times maxBytes plus the dots. Escaping the backslash keeps the text unambiguous: a typed \x1b
// comes out as \x5cx1b, unlike a real escape byte.
std::string printableForLog(const std::string& text, size_t maxBytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  const size_t n = std::min(text.size(), maxBytes);
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    // Must be unsigned: a negative char would index before the start of the hex digits below. Byte
    // 0x1b gives '1' from its high half and 'b' from its low half.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xf]);
    }
  }
  if (text.size() > n) out += "...";
  return out;
}

http::Response handle(const http::Request& request, Services& services) {
  // The steady clock, not services.clock, so neither a fake clock nor a change of the system time
  // distorts the duration.
  auto start = std::chrono::steady_clock::now();
  http::Response response = dispatch(request, services);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", ms);
  // The path only: query strings may carry codes, and bodies carry secrets.
  log::info("[Cloud] " + printableForLog(request.method, 16) + " " + printableForLog(request.path) + " " +
            std::to_string(response.status) + " " + duration);
  return response;
}

}  // namespace kelvane::cloud
