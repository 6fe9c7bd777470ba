// The sign-in algorithm, PIN change and PIN check; see sign_in.h for the
// steps. Nothing here reaches the network for a user whose PIN matches
// locally.
#include "identity/sign_in.h"

#include <cstdlib>

#include "identity/lockout.h"
#include "identity/pin_hash.h"
#include "identity/users.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/preferences.h"
#include "store/write_path.h"
#include "sync/endpoints.h"

#ifndef KELVANE_BOOTSTRAP_ADMIN_PIN
#error "KELVANE_BOOTSTRAP_ADMIN_PIN must be defined by the build (identity/CMakeLists.txt)"
#endif

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using platform::trim;

// Counts from the start of the previous sync, not from its end, so a slow sync uses up part of its
// own interval.
constexpr int64_t kSyncOnMissIntervalMs = 10000;
constexpr int64_t kSyncWaitMs = 8000;

constexpr const char* kAmbiguousMessage =
    "This username and PIN match staff at more than one store on this device. Contact your admin to use a unique "
    "username, or sign in from a device scoped to a single store.";
constexpr const char* kOfflineMessage =
    "Offline: To sign in with a cloud password, connect to the internet. Otherwise, enter your 4-digit PIN.";

// A missing, null or non-text pin reads as the empty string, so callers need no type checks of
// their own. The contains test has to come first, because operator[] on a const Json must not be
// given an absent key.
std::string storedPin(const Json& user) {
  return user.contains("pin") && user["pin"].is_string() ? user["pin"].get<std::string>() : "";
}

// Keeps the order of the candidates, so matches[0] in login is the first row of the lookup that
// fits. Candidates stay plain copies; nothing is written here.
Json matchesOf(const Json& candidates, const std::optional<std::string>& secret) {
  if (!secret) return candidates;
  Json matches = Json::array();
  for (const Json& candidate : candidates)
    if (pinMatches(*secret, storedPin(candidate))) matches.push_back(candidate);
  return matches;
}

// The empty check is needed because all_of answers true for an empty range.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Swallows the exception on purpose: login calls this just before it counts the failure and
// refuses, and a throw here would skip the count and replace the refusal with a database error.
void auditFailure(store::Database& db, const std::string& recordId, const Json& details) {
  try {
    store::logAction(db, "LOGIN_FAILED", "users", recordId, details);
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Failed to write the LOGIN_FAILED audit entry: ") + e.what());
  }
}

// Step 5a: one sync, so that a PIN changed on another till arrives. Answers
// whether it ran.
bool syncOnMiss(store::Database& db, const IdentityServices& services) {
  // The order of these tests matters: the cloud pointer is dereferenced only after online() has
  // answered true.
  if (!services.runSync || !services.online() || !services.cloud->getToken()) return false;
  int64_t now = db.ports().clock.nowMs();
  int64_t last = services.lastSyncOnMissMs->load();
  // With a last start at 50000, a miss at 60000 gives 10000 and is turned away; at 60001 it gives
  // 10001 and the sync runs.
  if (now - last <= kSyncOnMissIntervalMs) return false;
  // Stored before the run, so a sync that fails or throws also uses up the interval and repeated
  // misses do not start one each.
  services.lastSyncOnMissMs->store(now);
  std::string error;
  try {
    error = services.runSync();
  } catch (const std::exception& e) {
    // A thrown text takes the same path as a returned one, so "Sync already in progress" leads to
    // the wait below either way.
    error = e.what();
  }
  // Another run is already pulling: its end is what this attempt waits for.
  if (error == "Sync already in progress" && services.waitForSyncEnd) {
    try {
      services.waitForSyncEnd(kSyncWaitMs);
    } catch (const std::exception& e) {
      log::warn(std::string("[Auth] Waiting for the running sync failed: ") + e.what());
    }
  }
  // True even when the sync failed or the wait ran out. The caller then only repeats its local
  // lookup, which finds whatever did arrive.
  return true;
}

// Step 5b: the cloud account's password. Answers the user to sign in, or
// null when the cloud did not accept (a failed call counts as a miss).
Json cloudPasswordSignIn(store::Database& db, const IdentityServices& services, const std::string& email,
                         const std::string& secret, const Json& candidates) {
  Json answer;
  try {
    answer = sync::login(*services.cloud, email, secret);
  } catch (const std::exception& e) {
    log::info(std::string("[Auth] Cloud sign-in was not accepted: ") + e.what());
    return nullptr;
  }
  if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string() ||
      answer["token"].get<std::string>().empty())
    return nullptr;
  // The conditional yields a temporary copy, and binding it to a const reference keeps it alive
  // until the function returns.
  const Json& cloudUser = answer.contains("user") ? answer["user"] : Json(nullptr);
  if (!cloudUser.is_object() || !cloudUser.contains("id") || cloudUser["id"].is_null()) return nullptr;

  // Reached only once both the token and the user id have been checked, so an incomplete answer
  // leaves the client's token as it was. It comes before the background sync so that the sync
  // starts with the new token in place.
  services.cloud->setToken(answer["token"].get<std::string>());
  if (services.startBackgroundSync) {
    try {
      services.startBackgroundSync();
    } catch (const std::exception& e) {
      log::warn(std::string("[Auth] Background sync did not start: ") + e.what());
    }
  }
  // A local row with this identifier wins over the cloud's user data, so the local id, role and
  // store stay in use even though its PIN did not match.
  if (!candidates.empty()) return candidates[0];

  std::string name = cloudUser.contains("name") && cloudUser["name"].is_string() ? trim(cloudUser["name"].get<std::string>()) : "";
  std::string first = "User", rest;
  if (!name.empty()) {
    size_t space = name.find_first_of(" \t");
    // Without a space, find_first_of gives npos and substr takes the whole name. "Ngozi  Ada Obi"
    // splits into "Ngozi" and, after trimming, "Ada Obi".
    first = name.substr(0, space);
    rest = space == std::string::npos ? "" : trim(name.substr(space));
    // Runs of spaces between the remaining words become one.
    std::string collapsed;
    for (char c : rest) {
      if (platform::isAsciiSpace(c)) {
        // The emptiness test guards back(). For "Ada", two spaces and "Obi", the first space is
        // added and the second is dropped because the text already ends in one.
        if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
      } else {
        collapsed += c;
      }
    }
    rest = collapsed;
  }
  std::string mail = cloudUser.contains("email") && cloudUser["email"].is_string() ? cloudUser["email"].get<std::string>() : email;
  // An id that is not text becomes its JSON text, such as 42 to "42", because login later reads
  // the session user's id as a string.
  Json id = cloudUser["id"].is_string() ? cloudUser["id"] : Json(cloudUser["id"].dump());
  Json role = cloudUser.contains("role") && cloudUser["role"].is_string() && !cloudUser["role"].get<std::string>().empty()
                  ? cloudUser["role"]
                  : Json("admin");
  (void)db;
  return Json{{"id", id},
              {"first_name", first},
              {"last_name", rest},
              {"username", mail.substr(0, mail.find('@'))},
              {"email", mail},
              {"role", role},
              {"store_id", nullptr}};
}

// The lockout record that a PIN check of the signed-in user counts
// against: the username it signs in with, else its id. Without it, a page
// left signed in would let anyone try PINs without limit.
std::string lockoutKeyOf(const Json& user) {
  if (user["username"].is_string() && !user["username"].get<std::string>().empty())
    return user["username"].get<std::string>();
  return user["id"].get<std::string>();
}

void upgradeLegacyPin(store::Database& db, const IdentityServices& services, const std::string& userId,
                      const std::string& pin) {
  // The id and PIN are captured by value because the task may run after this function has
  // returned. The database is captured by reference, so it must outlive whatever runs the task.
  auto task = [&db, userId, pin] { migrateLegacyPinToHash(db, userId, pin); };
  if (services.background) {
    try {
      services.background(task);
      return;
    } catch (const std::exception&) {
      // Could not hand it over: do it now rather than not at all.
    }
  }
  task();
}

}  // namespace

bool isCompleteEmail(const std::string& raw) {
  std::string text = trim(raw);
  size_t at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
  for (char c : text)
    if (platform::isAsciiSpace(c)) return false;
  std::string domain = text.substr(at + 1);
  // The search starts at index 1 so that a leading dot does not count: ".co" has no usable dot and
  // fails. For "b.c" one character follows the dot, which is too few; for "b.co" two do. The npos
  // test stands before the subtraction, which would otherwise wrap around.
  size_t dot = domain.find('.', 1);
  return !domain.empty() && dot != std::string::npos && domain.size() - dot - 1 >= 2;
}

std::optional<std::string> bootstrapAdminPin() {
  std::string value = KELVANE_BOOTSTRAP_ADMIN_PIN;
  // An empty variable counts as unset. A non-empty one replaces the built value even when it is
  // malformed, so "12a4" turns the bootstrap off instead of falling back.
  if (const char* env = std::getenv("KELVANE_BOOTSTRAP_ADMIN_PIN"); env && *env) value = env;
  if (value.size() != 4 || !allDigits(value)) return std::nullopt;
  return value;
}

SignInResult login(store::Database& db, const IdentityServices& services, const std::string& rawIdentifier,
                   const std::optional<std::string>& rawSecret) {
  const platform::Platform& ports = db.ports();
  auto& local = ports.localStorage;
  const std::string identifier = trim(rawIdentifier);
  const std::optional<std::string> secret = rawSecret && !rawSecret->empty() ? rawSecret : std::nullopt;
  // Used for the lockout check only. Failures are recorded with a fresh clock reading, because a
  // sync in step 5 may have taken seconds and the lock should run from the actual failure.
  const int64_t startedAt = db.ports().clock.nowMs();
  SignInResult result;

  // 1. lockout
  if (secret) {
    LockoutState lock = checkLoginLockout(ports, identifier, startedAt);
    if (lock.locked) throw Error(ErrorCode::Unauthenticated, lockedMessage(lock));
  }

  // 2. candidates
  Json candidates = getUsersByUsernameOrEmail(db, identifier);

  // 3. admin till access
  if (secret && secret->size() == 12 && allDigits(*secret) && isCompleteEmail(identifier) && candidates.empty()) {
    // Set even when no request function is installed; signedIn is then false, and the caller can
    // still tell that this step took the attempt.
    result.adminTillSession = true;
    result.signedIn = services.requestAdminTillSession && services.requestAdminTillSession(identifier, *secret);
    return result;
  }

  // 4. matches
  Json matches = matchesOf(candidates, secret);
  Json user = matches.empty() ? Json(nullptr) : matches[0];

  // 5. nothing matched
  bool cloudAuthenticated = false;
  if (secret && matches.empty()) {
    if (syncOnMiss(db, services)) {
      // The sync may have added, removed or changed rows, so the candidates are read again, not
      // just compared again.
      candidates = getUsersByUsernameOrEmail(db, identifier);
      matches = matchesOf(candidates, secret);
      user = matches.empty() ? Json(nullptr) : matches[0];
    }
    if (matches.empty() && identifier.find('@') != std::string::npos) {
      if (services.online()) {
        user = cloudPasswordSignIn(db, services, identifier, *secret, candidates);
        // A cloud sign-in leaves matches empty even when the user is a local candidate, so the
        // ambiguity check in step 6 does not apply to it.
        cloudAuthenticated = !user.is_null();
      } else if (secret->size() > 4) {
        // Length tells a password from a 4-digit PIN. A longer secret ends here with the hint and
        // is not counted, while "4821" falls through and counts as an ordinary miss.
        throw Error(ErrorCode::Unavailable, kOfflineMessage);
      }
    }
  }

  // 6. a user found, or candidates that did not match
  if (!user.is_null() || !candidates.empty()) {
    // The secret is part of the test because, without one, every candidate is in matches and
    // several of them would look ambiguous.
    if (secret && matches.size() > 1) {
      std::string stores;
      for (const Json& match : matches) {
        if (!stores.empty()) stores += ",";
        if (match["store_id"].is_string()) stores += match["store_id"].get<std::string>();
      }
      auditFailure(db, identifier,
                   Json{{"username", identifier},
                        {"reason", "ambiguous_multi_store_match"},
                        {"matchedStoreIds", stores}});
      recordLoginFailure(ports, identifier, ports.clock.nowMs());
      throw Error(ErrorCode::Unauthenticated, kAmbiguousMessage);
    }
    // `user` came from the matches or from the cloud, so it needs no second
    // bcrypt check here.
    if (user.is_null()) {
      std::string recordId = !user.is_null() && user["id"].is_string() ? user["id"].get<std::string>() : identifier;
      auditFailure(db, recordId, Json{{"username", identifier}, {"reason", "invalid_pin"}});
      if (secret) recordLoginFailure(ports, identifier, ports.clock.nowMs());
      return result;
    }
    // After a cloud sign-in the secret is the cloud password, and the upgrade would store it as
    // the user's PIN. Only a secret that matched the local PIN may be re-hashed.
    bool rehash = !cloudAuthenticated && secret && needsPinRehash(storedPin(user));

    Json sessionUser = sessionUserFrom(user);
    if (!(sessionUser["email"].is_string() && !sessionUser["email"].get<std::string>().empty()) &&
        identifier.find('@') != std::string::npos)
      sessionUser["email"] = identifier;
    // The one step that can refuse goes first, so a refusal leaves the
    // active store and the drafts as they were.
    Json previous = prefs::getStoredUser(local);
    // The previous user has to be read before this call, which overwrites the stored one;
    // otherwise the comparison below would find the new user on both sides.
    keepSessionUser(db, sessionUser);
    if (sessionUser["store_id"].is_string() && !sessionUser["store_id"].get<std::string>().empty()) {
      std::string store = sessionUser["store_id"].get<std::string>();
      db.setActiveStoreId(store);
      prefs::setStoredActiveStoreId(local, store);
    }
    Json previousId = previous.is_object() && previous.contains("id") ? previous["id"] : Json(nullptr);
    // With nobody stored before, the drafts stay. Going from u1 to u2 clears them, and u1 signing
    // in again keeps them.
    if (!previousId.is_null() && previousId != sessionUser["id"]) {
      try {
        clearLocalDrafts(db, true);
      } catch (const std::exception& e) {
        log::warn(std::string("[Auth] Failed to clear local drafts: ") + e.what());
      }
    }
    completeSession(db, sessionUser, identifier);
    // Comes after the session is saved, so a refused sign-in leaves the stored PIN in its old
    // form.
    if (rehash) upgradeLegacyPin(db, services, sessionUser["id"].get<std::string>(), *secret);

    result.signedIn = true;
    result.user = sessionUser;
    result.cloudAuthenticated = cloudAuthenticated;
    return result;
  }

  // 7. first-run bootstrap
  auto bootstrapPin = bootstrapAdminPin();
  // Reached only without candidates, so an active stored admin is decided by its own PIN in step 6
  // and not by the bootstrap PIN. The identifier is normalised, so "Admin" works too.
  if (secret && bootstrapPin && normaliseIdentifier(identifier) == "admin" && platform::constantTimeEquals(*secret, *bootstrapPin)) {
    if (getTotalUserCount(db) > 0) {
      auditFailure(db, identifier, Json{{"username", identifier}, {"reason", "default_admin_blocked_users_exist"}});
      return result;
    }
    Json admin = {{"id", kDefaultAdminId}, {"first_name", "Default"}, {"last_name", "Admin"},
                  {"username", "admin"},   {"role", "admin"},         {"store_id", nullptr}};
    // Saved before the row is created, so a device that cannot keep the session throws here
    // without gaining an administrator.
    keepSessionUser(db, sessionUserFrom(admin));
    try {
      // The PIN goes into a copy, which keeps it out of `admin` and so out of the session user
      // built from it below.
      Json row = admin;
      row["pin"] = *secret;
      createDefaultAdmin(db, row);
    } catch (const std::exception& e) {
      log::error(std::string("Failed to persist default admin: ") + e.what());
    }
    Json sessionUser = sessionUserFrom(admin);
    completeSession(db, sessionUser, identifier);
    result.signedIn = true;
    result.user = sessionUser;
    return result;
  }

  // 8. a failure
  if (secret) recordLoginFailure(ports, identifier, ports.clock.nowMs());
  return result;
}

PinChange changePin(store::Database& db, const std::string& current, const std::string& next) {
  Json user = currentSessionUser(db);
  if (user.is_null()) return {false, "Not authenticated"};
  if (current.empty() || next.empty()) return {false, "All fields are required"};
  // The form checks come before the lockout and the comparison, so a badly formed new PIN is
  // answered without being counted as a failed attempt.
  if (!(allDigits(next) && next.size() >= 4)) return {false, "PIN must be at least 4 digits"};
  const std::string id = user["id"].get<std::string>();
  const platform::Platform& ports = db.ports();
  LockoutState lock = checkLoginLockout(ports, lockoutKeyOf(user), ports.clock.nowMs());
  if (lock.locked) return {false, lockedMessage(lock)};
  try {
    // Read from the database because the session user carries no PIN.
    auto stored = getUserPin(db, id);
    if (!stored || stored->empty()) return {false, "User not found"};
    if (!pinMatches(current, *stored)) {
      recordLoginFailure(ports, lockoutKeyOf(user), ports.clock.nowMs());
      return {false, "Current PIN is incorrect"};
    }
    updateUserPin(db, id, next);
  } catch (const std::exception& e) {
    log::error(std::string("[Auth] PIN change failed: ") + e.what());
    return {false, "Database error"};
  }
  try {
    // Has its own try block: the PIN is already changed at this point, and a failed audit entry
    // must not be answered as a failed change.
    store::logAction(db, "PIN_CHANGED", "users", id, Json{{"username", user["username"]}});
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Failed to write the PIN_CHANGED audit entry: ") + e.what());
  }
  return {true, "PIN updated successfully"};
}

bool verifyPin(store::Database& db, const IdentityServices& services, const std::string& pin) {
  Json user = currentSessionUser(db);
  if (user.is_null()) return false;
  const std::string id = user["id"].get<std::string>();
  const platform::Platform& ports = db.ports();
  // Checked before the empty test, so an empty PIN also throws while the user is locked; when
  // unlocked it is answered false without being counted.
  LockoutState lock = checkLoginLockout(ports, lockoutKeyOf(user), ports.clock.nowMs());
  if (lock.locked) throw Error(ErrorCode::Unauthenticated, lockedMessage(lock));
  if (pin.empty()) return false;
  auto stored = getUserPin(db, id);
  // A user without a stored PIN counts as a failed attempt here, while changePin answers "User not
  // found" without counting.
  if (!stored || !pinMatches(pin, *stored)) {
    recordLoginFailure(ports, lockoutKeyOf(user), ports.clock.nowMs());
    return false;
  }
  if (needsPinRehash(*stored)) upgradeLegacyPin(db, services, id, pin);
  return true;
}

}  // namespace kelvane::identity
