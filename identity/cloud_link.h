// Linking this device to the cloud account: with the account's e-mail and
// password, with a single-use re-link code the store owner generated on a
// linked till, and the web dashboard's sign-in hand-off (/auth/callback).
// Also the account's cloud sessions shown beside the link.
//
// Each link stores the cloud token through the cloud client (credential
// store, never a log) and then starts a background sync (when the services
// have one), so changes made before the link go up. Answers that are not JSON, or lack the token or the
// user, change nothing.
#pragma once

#include <optional>
#include <string>

#include "identity/session.h"

namespace kelvane::identity {

struct LinkResult {
  bool success = false;
  std::string message;
};

// "Please enter both email and password"; "Account mismatch. This device is
// already linked to {email}. Please use that account." when the signed-in
// user's e-mail differs; "Invalid credentials" without a token; the error's
// message, or "Failed to connect to cloud"; success "Cloud account linked
// successfully!" (the signed-in user takes the linked e-mail).
LinkResult linkCloudAccount(store::Database& db, const IdentityServices& services, const std::string& email,
                            const std::string& password);

// The code with white space removed and upper-cased.
std::string normaliseRelinkCode(const std::string& code);
// "Enter the 8-character code from the owner" unless the code has 8
// characters; "Invalid or expired code." without a token; the error's
// message, or "Failed to connect to cloud"; success "Till re-linked to
// Kelvane Cloud!".
LinkResult linkWithRelinkCode(store::Database& db, const IdentityServices& services, const std::string& code);

// Whether the signed-in user may generate a re-link code here: a store
// owner on a linked device with an active store, outside impersonation.
bool mayGenerateRelinkCode(store::Database& db, const IdentityServices& services);
// {code, expires_at} for the active store. Only a store owner on a linked
// device with an active store, outside impersonation (permission_denied
// otherwise); failures carry the error's message or "Failed to generate a
// re-link code".
Json generateRelinkCode(store::Database& db, const IdentityServices& services);

// The /auth/callback hand-off: consumes `code`, stores the token, adopts the
// answer's user as impersonated (loginFromHandoff) and keeps `returnCode`
// under "impersonator_handoff_return_code". Answers {user}. Throws
// Error(invalid_argument, "Missing handoff code.") without a code, and the
// failure's message (or "Failed to complete sign-in.") otherwise.
Json completeHandoff(store::Database& db, const IdentityServices& services, const std::string& code,
                     const std::optional<std::string>& returnCode);

// The name a session is listed under: its `name` unless that is "unknown",
// "auth_token" or "web"; else the browser and system read from its
// user_agent joined by " on ", "Web Browser" for an agent naming neither,
// "Unknown Device" without one.
std::string sessionDeviceName(const Json& session);

// The account's cloud sessions and their revocation; they need a signed-in
// user and a cloud client (unauthenticated / unavailable otherwise). Each
// listed session gains isCurrent, deviceName, deviceId (this device's own id
// for the current session) and ipAddress ("Unknown IP" when absent).
Json getCloudSessions(store::Database& db, const IdentityServices& services);
void revokeCloudSession(store::Database& db, const IdentityServices& services, const std::string& sessionId);
void revokeAllCloudSessions(store::Database& db, const IdentityServices& services);

}  // namespace kelvane::identity
