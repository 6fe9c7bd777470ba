// Request handling around the route table; the steps are listed in
// service.h.
#include "cloud/service.h"

#include <chrono>
#include <cstdio>

#include "cloud/auth/sessions.h"
#include "cloud/http/fields.h"
#include "cloud/routes.h"
#include "platform/log.h"
#include "store/error.h"

namespace kelvane::cloud {
namespace {

bool methodHasBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

int statusFor(ErrorCode code) {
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

http::Response dispatch(const http::Request& request, Services& services) {
  const std::string& path = request.path;
  const std::string prefix = kApiPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0 || (path.size() > prefix.size() && path[prefix.size()] != '/'))
    return http::errorResponse(404, "not_found", "Not found.");
  std::string relative = path.size() == prefix.size() ? "/" : path.substr(prefix.size());
  // HEAD is answered as GET (the adapter drops the body).
  const std::string method = request.method == "HEAD" ? "GET" : request.method;

  const Route* route = nullptr;
  http::PathParams params;
  std::string allowed;
  for (const Route& candidate : routeTable()) {
    http::PathParams found;
    if (!http::matchPath(candidate.pattern, relative, found)) continue;
    if (method == candidate.method) {
      route = &candidate;
      params = std::move(found);
      break;
    }
    if (allowed.find(candidate.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + std::string(candidate.method);
  }
  if (!route) {
    if (allowed.empty()) return http::errorResponse(404, "not_found", "Not found.");
    http::Response r = http::errorResponse(405, "method_not_allowed", "Method not allowed.");
    r.headers.emplace_back("Allow", allowed);
    return r;
  }

  try {
    Call call{request, std::move(params)};
    if (methodHasBody(method)) call.body = http::parseBody(request.body);
    if (route->access != Access::Public) {
      std::string token = bearerToken(request);
      if (!token.empty()) call.principal = auth::authenticate(services, token, request.remoteAddress);
      if (route->access == Access::Token && !call.principal) throw http::unauthenticated();
    }
    return route->handler(call, services);
  } catch (const http::HttpError& e) {
    return http::errorResponse(e.status(), e.code(), e.what());
  } catch (const Error& e) {
    int status = statusFor(e.code());
    if (status >= 500) log::error(std::string("[Cloud] ") + request.method + " " + path + " failed: " + e.what());
    return http::errorResponse(status, errorCodeName(e.code()), status >= 500 ? "Something went wrong on the server." : e.what());
  } catch (const std::exception& e) {
    // Messages of SQLite and of the JSON library name columns and types, never values.
    log::error(std::string("[Cloud] ") + request.method + " " + path + " failed: " + e.what());
    return http::errorResponse(500, "internal", "Something went wrong on the server.");
  }
}

}  // namespace

std::string Call::param(const std::string& name) const {
  auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

DeviceInfo Call::device() const {
  DeviceInfo d;
  d.deviceId = http::trim(request.header("X-Device-Id"));
  if (d.deviceId.empty() && body.contains("device_id") && body["device_id"].is_string())
    d.deviceId = http::trim(body["device_id"].get<std::string>());
  d.label = http::trim(request.header("X-Device-Label"));
  if (body.contains("device_name") && body["device_name"].is_string())
    d.name = http::trim(body["device_name"].get<std::string>());
  d.userAgent = request.header("User-Agent");
  d.ipAddress = request.remoteAddress;
  d.appVersion = http::trim(request.header("X-App-Version"));
  d.buildSha = http::trim(request.header("X-Build-Sha"));
  return d;
}

std::string bearerToken(const http::Request& request) {
  std::string value = http::trim(request.header("Authorization"));
  if (value.size() < 7 || http::lowerAscii(value.substr(0, 7)) != "bearer ") return std::string();
  return http::trim(value.substr(7));
}

http::Response handle(const http::Request& request, Services& services) {
  auto start = std::chrono::steady_clock::now();
  http::Response response = dispatch(request, services);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", ms);
  // The path only: query strings may carry codes, and bodies carry secrets.
  log::info("[Cloud] " + request.method + " " + request.path + " " + std::to_string(response.status) + " " + duration);
  return response;
}

}  // namespace kelvane::cloud
