// The reference cloud service as one function: handle() takes a request and
// the service's collaborators and returns the response, doing no network
// I/O itself. The cpp-httplib adapter (http/server.h) feeds it from sockets;
// tests call it directly with a fake clock and seeded randomness.
//
// A request goes through these steps, in order:
//   1. route: the path under /api/v1 and the method pick one entry of the
//      route table (routes.h); an unknown path is 404, a known path with
//      another method 405;
//   2. body: POST, PUT, PATCH and DELETE bodies longer than the route's
//      limit are 413 whatever their content type; the rest are parsed as a
//      JSON object of bounded depth (400 otherwise); other methods ignore
//      theirs;
//   3. token: routes that need one resolve "Authorization: Bearer <token>"
//      to a Principal (401 "Unauthenticated." when it is missing, unknown,
//      expired or revoked);
//   4. handler: the route's function returns the answer or throws an
//      http::HttpError, which becomes the {"message", "code", "status"} body;
//      anything else becomes 500.
// Each request is logged as one line of method, path, status and duration,
// the path with control bytes escaped; bodies, headers, query strings and
// tokens never reach the log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/db/cloud_database.h"
#include "cloud/http/message.h"
#include "cloud/http/router.h"
#include "cloud/limits/abuse_limits.h"
#include "platform/ports.h"

namespace kelvane::cloud {

namespace sync {
class SyncStorage;
}

using Json = nlohmann::json;

inline constexpr const char* kApiPrefix = "/api/v1";

struct Settings {
  // A bearer token is good for 30 days from its issue or last refresh. The
  // device refreshes once its token is 7 days old, so a till in daily use
  // never meets the expiry.
  int64_t accessTokenTtlMs = 30LL * 24 * 60 * 60 * 1000;
  // A till re-link code: single use, 15 minutes (the text the owner reads).
  int64_t relinkCodeTtlMs = 15LL * 60 * 1000;
  // A dashboard hand-off code: single use, 5 minutes (it travels in a link).
  int64_t handoffCodeTtlMs = 5LL * 60 * 1000;
  // A session's last use (and address) is written at most this often, so
  // that reads do not each become a write.
  int64_t lastUsedWriteIntervalMs = 60LL * 1000;
  // After a refresh, the token it replaced may repeat the refresh (and gets
  // the same new token) this long, until the new token is first used.
  int64_t refreshResendGraceMs = 10LL * 60 * 1000;
  // bcrypt cost of new password and PIN hashes.
  int bcryptCost = 10;
  // A pull page carries at most this many records of one table, and of all
  // tables together.
  int pullTableRecords = 500;
  int pullPageRecords = 2000;
};

// The collaborators of one running service. The caller owns them and keeps
// them alive while requests are handled; all of them are thread-safe.
struct Services {
  db::Database& db;
  platform::Clock& clock;
  platform::Random& random;
  Settings settings;
  // Shared so that copies of Services count attempts together.
  std::shared_ptr<limits::AbuseLimits> limits = std::make_shared<limits::AbuseLimits>();
  // Where synchronised records live; empty means the tables of `db`.
  std::shared_ptr<sync::SyncStorage> syncStorage;
};

// The signed-in caller, resolved from a valid bearer token.
struct Principal {
  std::string accountId;
  std::string sessionId;
  std::string tokenHash;  // digest of the token this request carried
  std::string role;
  std::string email;
  std::optional<std::string> storeId;  // sessions bound to one store (re-linked tills)
};

// What a device says about itself: the device headers, the User-Agent, the
// peer address, and the body's `device_id` / `device_name` where sent.
struct DeviceInfo {
  std::string deviceId;
  std::string label;
  std::string name;
  std::string userAgent;
  std::string ipAddress;
  std::string appVersion;
  std::string buildSha;
};

// One request as a handler sees it.
struct Call {
  const http::Request& request;
  http::PathParams params;
  Json body = Json::object();
  std::optional<Principal> principal;

  // REQUIRES: the route needs a token (so principal is set).
  const Principal& who() const { return *principal; }
  std::string param(const std::string& name) const;
  DeviceInfo device() const;
};

using Handler = http::Response (*)(Call& call, Services& services);

enum class Access {
  Public,         // no token read
  Token,          // a valid token is required
  OptionalToken,  // a valid token is used when present; a bad one is ignored
};

// Bodies of every route so far are a few fields; a report of a failure
// carries its details too.
inline constexpr size_t kDefaultBodyLimit = 64 * 1024;

struct Route {
  const char* method;
  const char* pattern;  // relative to /api/v1
  Access access;
  Handler handler;
  size_t maxBodyBytes = kDefaultBodyLimit;  // longer bodies get 413
};

// Answers one request; never throws (see the steps above).
http::Response handle(const http::Request& request, Services& services);

// The most body bytes `method path` accepts (the route's limit, or the
// default for a path without a route), so the adapter can stop reading
// there.
size_t bodyLimit(const std::string& method, const std::string& path);

// `text` fit for one log line: bytes outside printable ASCII and the
// backslash written as \xHH, cut after maxBytes input bytes with "...".
std::string printableForLog(const std::string& text, size_t maxBytes = 200);

// The bearer token of an Authorization header, or "" when there is none.
std::string bearerToken(const http::Request& request);

}  // namespace kelvane::cloud
