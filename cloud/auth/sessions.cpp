// Session rows and the session endpoints; see sessions.h.
#include "cloud/auth/sessions.h"

#include "cloud/auth/tokens.h"
#include "platform/time_text.h"

namespace kelvane::cloud::auth {
namespace {

// Gives the current time as text in the form the session columns store, so it can be written to
// them and compared with them.
std::string nowIso(Services& s) { return platform::toIsoUtc(s.clock.nowMs()); }

// An empty string becomes a JSON null, so an absent device field is stored as NULL and not as
// empty text.
Json textOrNull(const std::string& s) { return s.empty() ? Json() : Json(s); }

// The name the session list shows: the device's own label ("Desktop App
// (Linux)") when it sent one, else the body's device_name, else "unknown"
// (which the device replaces with what it reads from the user agent).
// Sealing the rotated token: hex XOR with SHA-256("refresh-seal:" + the
// replaced token). Only a holder of the replaced token can open it, and each
// replaced token seals exactly one new token.
std::string sealWith(const std::string& token, const std::string& replacedToken) {
  // XOR with the same key undoes itself, so this function both seals and opens. A token digit 'a'
  // (10) under a key digit '3' gives 9, stored as '9', and 9 XOR 3 gives 10 again. The tokens from
  // newToken() have 64 hex digits, as many as the key, so every digit is covered. Both inputs must
  // be lowercase hex, because nibble() handles nothing else.
  static const char* hex = "0123456789abcdef";
  const std::string key = sha256Hex("refresh-seal:" + replacedToken);
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out(token.size(), '0');
  for (size_t i = 0; i < token.size() && i < key.size(); ++i) out[i] = hex[nibble(token[i]) ^ nibble(key[i])];
  return out;
}

// Fills the name column, which therefore gets text even when device_label beside it is stored as
// NULL.
std::string displayName(const DeviceInfo& d) {
  if (!d.label.empty()) return d.label;
  if (!d.name.empty()) return d.name;
  return "unknown";
}

}  // namespace

IssuedToken issueSession(db::Session& conn, Services& services, const std::string& accountId, const std::string& kind,
                         const DeviceInfo& device, const std::optional<std::string>& storeId) {
  // One clock reading serves the whole row, so created_at, token_issued_at and last_used_at are
  // equal and expires_at lies exactly one token lifetime later.
  int64_t now = services.clock.nowMs();
  std::string nowText = platform::toIsoUtc(now);
  IssuedToken issued;
  issued.token = newToken(services.random);
  issued.sessionId = newUuid(services.random);
  issued.expiresAt = platform::toIsoUtc(now + services.settings.accessTokenTtlMs);

  // The revocation has to come before the INSERT below: the new row has the same account and
  // device and would otherwise be revoked with the old ones. Without a device id nothing is
  // replaced, and earlier sessions stay active.
  if (!device.deviceId.empty()) {
    conn.exec("UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND device_id = ? AND revoked_at IS NULL",
             {nowText, accountId, device.deviceId});
    // On a repeated sign-in the conflict branch leaves first_seen_at alone and refreshes the rest.
    // A label or version the device no longer sends overwrites the old one with NULL.
    conn.exec(
        "INSERT INTO devices (account_id, device_id, label, app_version, build_sha, first_seen_at, last_seen_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, device_id) DO UPDATE SET "
        "label = excluded.label, app_version = excluded.app_version, build_sha = excluded.build_sha, "
        "last_seen_at = excluded.last_seen_at",
        {accountId, device.deviceId, textOrNull(device.label), textOrNull(device.appVersion),
                     textOrNull(device.buildSha), nowText, nowText});
  }
  // Only the digest goes into the row, so the plain token exists solely in the returned
  // IssuedToken.
  conn.exec(
      "INSERT INTO sessions (id, account_id, token_hash, kind, name, device_id, device_label, user_agent, ip_address, "
      "store_id, created_at, token_issued_at, last_used_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {issued.sessionId, accountId, sha256Hex(issued.token), kind, displayName(device),
                   textOrNull(device.deviceId), textOrNull(device.label), textOrNull(device.userAgent),
                   textOrNull(device.ipAddress), storeId ? Json(*storeId) : Json(), nowText, nowText, nowText,
                   issued.expiresAt});
  return issued;
}

Json tokenAnswer(const IssuedToken& issued) {
  return Json{{"token", issued.token}, {"token_type", "Bearer"}, {"expires_at", issued.expiresAt}};
}

std::optional<Principal> authenticate(Services& services, const std::string& token, const std::string& ipAddress) {
  // Rows are found by digest, since the plain token is not stored. Unknown tokens, revoked
  // sessions and deleted accounts all end as an empty result and look the same to the caller.
  const std::string hash = sha256Hex(token);
  // Every request starts here: on the reading connection, so a request
  // never queues behind other requests' writes just to be let in.
  Json rows = services.db.snapshot([&](db::Session& c) {
    return c.query(
        "SELECT s.id, s.account_id, s.store_id, s.last_used_at, s.expires_at, s.previous_token_hash, a.role, a.email "
        "FROM sessions s "
        "JOIN accounts a ON a.id = s.account_id "
        "WHERE s.token_hash = ? AND s.revoked_at IS NULL AND a.deleted_at IS NULL",
        {hash});
  });
  if (rows.empty()) return std::nullopt;
  const Json& row = rows[0];
  int64_t now = services.clock.nowMs();
  auto expires = platform::parseIsoUtc(row["expires_at"].get<std::string>());
  // A session is over at the very millisecond of expires_at. An expiry that cannot be parsed is
  // refused as well.
  if (!expires || *expires <= now) return std::nullopt;

  auto lastUsed = platform::parseIsoUtc(row["last_used_at"].get<std::string>());
  // The lookup above only reads; a write transaction is opened just when the interval has fully
  // passed. An unreadable last_used_at counts as due, so it gets replaced with a valid time.
  if (!lastUsed || now - *lastUsed >= services.settings.lastUsedWriteIntervalMs) {
    services.db.transaction([&](db::Session& c) {
      c.exec("UPDATE sessions SET last_used_at = ?, ip_address = ? WHERE id = ?",
            {platform::toIsoUtc(now), textOrNull(ipAddress), row["id"]});
    });
  }
  // The new token arrived, so the one it replaced is done for good.
  if (!row["previous_token_hash"].is_null()) {
    // The token_hash condition guards against a refresh that rotated the row since the lookup.
    // That refresh stored a new previous token and sealed copy, and clearing them here would stop
    // its caller from repeating it.
    services.db.transaction([&](db::Session& c) {
      c.exec("UPDATE sessions SET previous_token_hash = NULL, previous_token_until = NULL, sealed_next_token = NULL "
            "WHERE id = ? AND token_hash = ?",
            {row["id"], hash});
    });
  }

  Principal p;
  p.accountId = row["account_id"].get<std::string>();
  p.sessionId = row["id"].get<std::string>();
  // postRefresh() needs this digest later to rotate only if the row still holds the token that was
  // authenticated.
  p.tokenHash = hash;
  p.role = row["role"].get<std::string>();
  p.email = row["email"].get<std::string>();
  // A session issued without a store leaves storeId unset.
  if (row["store_id"].is_string()) p.storeId = row["store_id"].get<std::string>();
  return p;
}

namespace {

// The answer a refresh gave to `replacedToken`, while it may still be
// repeated; nothing otherwise.
std::optional<Json> repeatRefresh(Services& services, const std::string& replacedToken) {
  // Looks the token up as a previous one, where authenticate() looks for a current one. Revoked
  // sessions are excluded, so revoking also ends the right to repeat.
  Json rows = services.db.read([&](db::Session& c) {
    return c.query(
        "SELECT s.expires_at, s.previous_token_until, s.sealed_next_token FROM sessions s "
        "JOIN accounts a ON a.id = s.account_id "
        "WHERE s.previous_token_hash = ? AND s.revoked_at IS NULL AND a.deleted_at IS NULL",
        {sha256Hex(replacedToken)});
  });
  if (rows.empty() || !rows[0]["sealed_next_token"].is_string()) return std::nullopt;
  auto until = platform::parseIsoUtc(rows[0]["previous_token_until"].get<std::string>());
  // The grace period excludes its last instant: a repeat arriving exactly at previous_token_until
  // is refused.
  if (!until || *until <= services.clock.nowMs()) return std::nullopt;
  IssuedToken issued;
  // Opens the copy that postRefresh() sealed with this same replaced token. The expiry comes from
  // the row too, so the repeated answer matches the first one. sessionId stays empty because
  // tokenAnswer() does not use it.
  issued.token = sealWith(rows[0]["sealed_next_token"].get<std::string>(), replacedToken);
  issued.expiresAt = rows[0]["expires_at"].get<std::string>();
  return tokenAnswer(issued);
}

}  // namespace

http::Response postRefresh(Call& call, Services& services) {
  const std::string sent = bearerToken(call.request);
  // A token that was already rotated away no longer authenticates, so a resent refresh arrives
  // here without a principal. An empty token is refused without a lookup.
  if (!call.principal) {
    std::optional<Json> again = sent.empty() ? std::nullopt : repeatRefresh(services, sent);
    if (!again) throw http::unauthenticated();
    return http::jsonResponse(200, *again);
  }
  const Principal& who = call.who();
  int64_t now = services.clock.nowMs();
  IssuedToken issued;
  issued.token = newToken(services.random);
  // The session keeps its id; rotation updates the existing row instead of adding one.
  issued.sessionId = who.sessionId;
  issued.expiresAt = platform::toIsoUtc(now + services.settings.accessTokenTtlMs);
  std::string nowText = platform::toIsoUtc(now);
  // Conditional on the digest this request authenticated with: of two
  // refreshes racing with the same token only one rotates; the other is
  // answered what the winner was.
  auto result = services.db.transaction([&](db::Session& c) {
    // The new digest, the old digest, the grace limit and the sealed copy change in one statement,
    // so a committed rotation can always be repeated from the row.
    return c.exec(
        "UPDATE sessions SET token_hash = ?, token_issued_at = ?, last_used_at = ?, expires_at = ?, "
        "previous_token_hash = ?, previous_token_until = ?, sealed_next_token = ? "
        "WHERE id = ? AND token_hash = ? AND revoked_at IS NULL",
        {sha256Hex(issued.token), nowText, nowText, issued.expiresAt, who.tokenHash,
                     platform::toIsoUtc(now + services.settings.refreshResendGraceMs), sealWith(issued.token, sent),
                     who.sessionId, who.tokenHash});
  });
  // No row changed, so the digest was replaced or the session revoked after authentication. The
  // token generated above is dropped. If another refresh won, the winner's token is unsealed; if
  // the session was revoked, repeatRefresh() finds nothing and the answer is 401.
  if (result != 1) {
    std::optional<Json> again = repeatRefresh(services, sent);
    if (!again) throw http::unauthenticated();
    return http::jsonResponse(200, *again);
  }
  return http::jsonResponse(200, tokenAnswer(issued));
}

http::Response getSessions(Call& call, Services& services) {
  const Principal& who = call.who();
  std::string now = nowIso(services);
  // The strict comparison with expires_at matches authenticate(), which refuses a session at its
  // exact expiry.
  Json rows = services.db.read([&](db::Session& c) {
    return c.query(
        "SELECT id, name, device_id, device_label, user_agent, ip_address, last_used_at, created_at, expires_at "
        "FROM sessions WHERE account_id = ? AND revoked_at IS NULL AND expires_at > ? "
        "ORDER BY last_used_at DESC, created_at DESC",
        {who.accountId, now});
  });
  // is_current is no column; it is worked out for each row against the session making the request.
  for (Json& row : rows) row["is_current"] = row["id"] == who.sessionId;
  return http::jsonResponse(200, rows);
}

http::Response deleteSession(Call& call, Services& services) {
  const Principal& who = call.who();
  std::string id = call.param("id");
  std::string now = nowIso(services);
  bool found = services.db.transaction([&](db::Session& c) {
    // This query is the ownership check: the UPDATE after it matches by id alone. An already
    // revoked session is still found and reported as success, while the UPDATE's condition keeps
    // its first revocation time.
    Json rows = c.query("SELECT revoked_at FROM sessions WHERE id = ? AND account_id = ?", {id, who.accountId});
    if (rows.empty()) return false;
    c.exec("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {now, id});
    return true;
  });
  if (!found) throw http::notFound("Session not found.");
  return http::jsonResponse(200, Json{{"message", "Session revoked."}});
}

http::Response postRevokeAllSessions(Call& call, Services& services) {
  const Principal& who = call.who();
  std::string now = nowIso(services);
  // The caller's own session is spared by its id. The count covers each row changed, including
  // sessions that had expired without being revoked.
  auto result = services.db.transaction([&](db::Session& c) {
    return c.exec("UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND id <> ? AND revoked_at IS NULL",
                 {now, who.accountId, who.sessionId});
  });
  return http::jsonResponse(200, Json{{"message", "Logged out of all other devices."}, {"revoked", result}});
}

}  // namespace kelvane::cloud::auth
