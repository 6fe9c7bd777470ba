// Sessions: one row per signed-in device, holding the SHA-256 digest of its
// bearer token, the device it came from, when it was issued, last used and
// when it expires, and whether it was revoked.
//
// Session states and the functions that move between them:
//   (none) --issueSession--> active --postRefresh--> active (new token, old one refused
//                                                     except to repeat the refresh, below)
//   active --deleteSession / postRevokeAllSessions--> revoked
//   active --expires_at passes--> expired
// authenticate() accepts only active sessions of accounts not deleted.
#pragma once

#include <optional>
#include <string>

#include "cloud/service.h"

namespace kelvane::cloud::auth {

struct IssuedToken {
  std::string token;  // given to the caller once; only its digest is kept
  std::string sessionId;
  std::string expiresAt;
};

// Creates a session of `kind` ("register", "login", "relink", "handoff") for
// the account and returns its token. A device that signs in again replaces
// its earlier sessions of the same account, so the session list shows each
// device once. REQUIRES: inside services.db.transaction(), on its connection.
IssuedToken issueSession(db::Session& conn, Services& services, const std::string& accountId, const std::string& kind,
                         const DeviceInfo& device, const std::optional<std::string>& storeId);

// {"token", "token_type": "Bearer", "expires_at"}.
Json tokenAnswer(const IssuedToken& issued);

// The principal of an active session holding `token`, or nothing. Records
// the session's last use and address at most once per
// settings.lastUsedWriteIntervalMs.
std::optional<Principal> authenticate(Services& services, const std::string& token, const std::string& ipAddress);

// POST /refresh: a new token for the caller's session; the one sent stops
// working at once for every other call. Answers tokenAnswer. The answer can
// be lost after the rotation was committed, and a device refused on /refresh
// forgets its token and is signed out; so the replaced token may repeat the
// refresh for settings.refreshResendGraceMs, until the new token is first
// used, and is answered the same new token again (racing refreshes with one
// token all get it). The new token is kept only sealed with a key derived
// from the replaced token, so the database alone cannot open it.
// 401 "Unauthenticated." otherwise.
http::Response postRefresh(Call& call, Services& services);

// GET /sessions: the account's active sessions, most recently used first:
// id, name, device_id, device_label, user_agent, ip_address, last_used_at,
// created_at, expires_at, is_current.
http::Response getSessions(Call& call, Services& services);

// DELETE /sessions/{id}: revokes one session of the caller's account; 404
// "Session not found." for an unknown id or another account's session.
http::Response deleteSession(Call& call, Services& services);

// POST /sessions/revoke-all: revokes every other active session of the
// account; answers `revoked` with their number.
http::Response postRevokeAllSessions(Call& call, Services& services);

}  // namespace kelvane::cloud::auth
