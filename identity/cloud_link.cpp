// Cloud link, re-link, hand-off and sessions; see cloud_link.h.
#include "identity/cloud_link.h"

#include "identity/users.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/preferences.h"
#include "sync/endpoints.h"

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using platform::toLowerAscii;
using platform::trim;

// The answer's token, or "" when it has none.
std::string tokenOf(const Json& answer) {
  // A missing token, one of another type and an empty one all come out as "", so callers need a
  // single empty() test before they store anything.
  if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string()) return "";
  return answer["token"].get<std::string>();
}

std::string messageOr(const std::exception& e, const char* fallback) {
  std::string message = e.what();
  return message.empty() ? fallback : message;
}

// For the functions that report failure by throwing. The two link functions test the pointer
// themselves, because they answer with a LinkResult.
sync::ApiClient& requireCloud(const IdentityServices& services) {
  if (!services.cloud) throw Error(ErrorCode::Unavailable, "Failed to connect to cloud");
  return *services.cloud;
}

void requireSignedIn(store::Database& db) {
  if (currentSessionUser(db).is_null()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
}

}  // namespace

LinkResult linkCloudAccount(store::Database& db, const IdentityServices& services, const std::string& rawEmail,
                            const std::string& password) {
  // Only the e-mail is trimmed. White space in a password can be part of it, so it is sent as
  // typed.
  std::string email = trim(rawEmail);
  if (email.empty() || password.empty()) return {false, "Please enter both email and password"};
  Json user = currentSessionUser(db);
  if (!user.is_null() && user["email"].is_string()) {
    std::string linked = user["email"].get<std::string>();
    if (!linked.empty() && toLowerAscii(linked) != toLowerAscii(email))
      return {false, "Account mismatch. This device is already linked to " + linked + ". Please use that account."};
  }
  if (!services.cloud) return {false, "Failed to connect to cloud"};
  std::string token;
  try {
    // Only the login is inside the try block. Once the retries are used up, its last error becomes
    // the result's message, while errors from the storing steps below go on to the caller.
    Json answer = services.cloud->withNetworkRetry([&] { return sync::login(*services.cloud, email, password); });
    token = tokenOf(answer);
  } catch (const std::exception& e) {
    return {false, messageOr(e, "Failed to connect to cloud")};
  }
  if (token.empty()) return {false, "Invalid credentials"};

  // Nothing has been written up to this point, so each refusal above leaves the token, the user
  // and any impersonation as they were.
  services.cloud->setToken(token);
  clearImpersonation(db);
  if (!user.is_null()) {
    // The user is held in two places, the database's current user and local storage, and both must
    // get the new e-mail or they would disagree. The address is kept as typed now, so its case can
    // change on a second link.
    user["email"] = email;
    db.setCurrentUser(user);
    prefs::setStoredUser(db.ports().localStorage, user);
  }
  // What was written before the link has waited for it.
  if (services.startBackgroundSync) services.startBackgroundSync();
  return {true, "Cloud account linked successfully!"};
}

std::string normaliseRelinkCode(const std::string& code) {
  std::string out;
  for (char c : code) {
    if (platform::isAsciiSpace(c)) continue;
    // Only a to z are changed. Other bytes pass through as they are and count towards the length:
    // "abcd 2345" becomes "ABCD2345", which is 8.
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

LinkResult linkWithRelinkCode(store::Database& db, const IdentityServices& services, const std::string& rawCode) {
  (void)db;
  std::string code = normaliseRelinkCode(rawCode);
  // The length is taken after normalising, so spaces typed between groups do no harm. A code of
  // the wrong length is refused before any request is made.
  if (code.size() != 8) return {false, "Enter the 8-character code from the owner"};
  if (!services.cloud) return {false, "Failed to connect to cloud"};
  std::string token;
  try {
    // Sent without withNetworkRetry, unlike the login: the code works once, so a repeat after a
    // lost answer could find it already used.
    token = tokenOf(sync::consumeRelinkCode(*services.cloud, code));
  } catch (const std::exception& e) {
    return {false, messageOr(e, "Failed to connect to cloud")};
  }
  if (token.empty()) return {false, "Invalid or expired code."};
  // The token must be in place before the sync starts, since the sync is there to send up what
  // waited for the link. The signed-in user is left as it is, because no e-mail is known here.
  services.cloud->setToken(token);
  clearImpersonation(db);
  if (services.startBackgroundSync) services.startBackgroundSync();
  return {true, "Till re-linked to Kelvane Cloud!"};
}

bool mayGenerateRelinkCode(store::Database& db, const IdentityServices& services) {
  Json user = currentSessionUser(db);
  auto store = db.getActiveStoreId();
  // The order guards the later tests: the user is known to exist before its role is read, the
  // client before its token, and the store id before its content.
  return !user.is_null() && normaliseRole(user["role"]) == "store_owner" && services.cloud &&
         services.cloud->getToken() && store && !store->empty() && !isImpersonating(db);
}

Json generateRelinkCode(store::Database& db, const IdentityServices& services) {
  auto store = db.getActiveStoreId();
  // Passing this check is also what makes it valid to dereference services.cloud and store below.
  if (!mayGenerateRelinkCode(db, services))
    throw Error(ErrorCode::PermissionDenied,
                "Only the store owner can generate a till re-link code, on a linked device with an active store.");
  Json answer;
  try {
    // An Error keeps its own code and any other exception becomes Unavailable. The handler for
    // Error has to stand first, or the general one could take it and lose the code.
    answer = sync::generateRelinkCode(*services.cloud, *store);
  } catch (const Error& e) {
    throw Error(e.code(), messageOr(e, "Failed to generate a re-link code"));
  } catch (const std::exception& e) {
    throw Error(ErrorCode::Unavailable, messageOr(e, "Failed to generate a re-link code"));
  }
  // An answer without a usable code is a failure even when the request succeeded. A missing
  // expires_at is tolerated and passed on as null.
  if (!answer.is_object() || !answer.contains("code") || !answer["code"].is_string() ||
      answer["code"].get<std::string>().empty())
    throw Error(ErrorCode::Internal, "Failed to generate a re-link code");
  return Json{{"code", answer["code"]}, {"expires_at", answer.value("expires_at", Json(nullptr))}};
}

Json completeHandoff(store::Database& db, const IdentityServices& services, const std::string& rawCode,
                     const std::optional<std::string>& returnCode) {
  std::string code = trim(rawCode);
  if (code.empty()) throw Error(ErrorCode::InvalidArgument, "Missing handoff code.");
  sync::ApiClient& cloud = requireCloud(services);
  Json answer;
  try {
    answer = sync::consumeHandoffCode(cloud, code);
  } catch (const Error& e) {
    throw Error(e.code(), messageOr(e, "Failed to complete sign-in."));
  } catch (const std::exception& e) {
    throw Error(ErrorCode::Unavailable, messageOr(e, "Failed to complete sign-in."));
  }
  std::string token = tokenOf(answer);
  const Json user = answer.is_object() && answer.contains("user") ? answer["user"] : Json(nullptr);
  bool userUsable = user.is_object() && user.contains("id") && user["id"].is_string() &&
                    !user["id"].get<std::string>().empty();
  // Token and user are both checked before either is stored. Otherwise the device could hold the
  // token of an account whose user it never took over.
  if (token.empty() || !userUsable) throw Error(ErrorCode::Internal, "Failed to complete sign-in.");

  cloud.setToken(token);
  Json sessionUser = loginFromHandoff(db, user);
  // Written last, so a failure in loginFromHandoff leaves no new return code behind.
  if (returnCode && !returnCode->empty())
    prefs::writeString(db.ports().localStorage, prefs::StorageKeys::impersonatorReturnCode, *returnCode);
  return Json{{"user", sessionUser}};
}

std::string sessionDeviceName(const Json& session) {
  std::string name = session.contains("name") && session["name"].is_string() ? session["name"].get<std::string>() : "";
  // These names say nothing about the device, so the user agent is used in their place. The
  // comparison is exact: "Web" would be kept as a name.
  if (!name.empty() && name != "unknown" && name != "auth_token" && name != "web") return name;
  std::string agent =
      session.contains("user_agent") && session["user_agent"].is_string() ? session["user_agent"].get<std::string>() : "";
  if (agent.empty()) return "Unknown Device";
  // A plain, case-sensitive search. An agent with Chrome/120.0, Safari/537.36 and Edg/120.0
  // contains three of the browser marks, and the first one tested, Edg/, wins.
  auto has = [&](const char* part) { return agent.find(part) != std::string::npos; };
  // Order matters: Edge and Opera also say Chrome, Chrome also says Safari,
  // and iOS and Android also say Mac OS X or Linux.
  const char* browser = has("Edg/")       ? "Edge"
                        : has("OPR/")     ? "Opera"
                        : has("Firefox/") ? "Firefox"
                        : has("Chrome/")  ? "Chrome"
                        : has("Safari/")  ? "Safari"
                                          : nullptr;
  const char* system = has("Windows")                      ? "Windows"
                       : has("iPhone") || has("iPad")      ? "iOS"
                       : has("Android")                    ? "Android"
                       : has("Mac OS X") || has("Macintosh") ? "macOS"
                       : has("Linux")                      ? "Linux"
                                                           : nullptr;
  // Either half may be unknown, and then the other stands alone.
  if (browser && system) return std::string(browser) + " on " + system;
  if (browser) return browser;
  if (system) return system;
  return "Web Browser";
}

Json getCloudSessions(store::Database& db, const IdentityServices& services) {
  requireSignedIn(db);
  sync::ApiClient& cloud = requireCloud(services);
  Json sessions = sync::getSessions(cloud);
  // An answer of another shape is shown as an empty list and not as an error.
  if (!sessions.is_array()) return Json::array();
  const std::string ownDevice = cloud.device().deviceId;
  for (Json& session : sessions) {
    // An entry that is not an object stays in the list unchanged. The others are extended in
    // place, with their original fields kept beside the added ones.
    if (!session.is_object()) continue;
    bool current = session.value("is_current", false) == true;
    session["isCurrent"] = current;
    session["deviceName"] = sessionDeviceName(session);
    // For the current session the client's own id replaces whatever the cloud recorded, so the
    // entry matches this device even if the recorded id is out of date.
    session["deviceId"] = current ? Json(ownDevice) : session.value("device_id", Json(nullptr));
    session["ipAddress"] = session.contains("ip_address") && session["ip_address"].is_string()
                               ? session["ip_address"]
                               : Json("Unknown IP");
  }
  return sessions;
}

void revokeCloudSession(store::Database& db, const IdentityServices& services, const std::string& sessionId) {
  requireSignedIn(db);
  // The sign-in test comes first, so without a user the answer is Unauthenticated even when there
  // is no cloud client either.
  sync::revokeSession(requireCloud(services), sessionId);
}

void revokeAllCloudSessions(store::Database& db, const IdentityServices& services) {
  requireSignedIn(db);
  sync::revokeAllSessions(requireCloud(services));
}

}  // namespace kelvane::identity
