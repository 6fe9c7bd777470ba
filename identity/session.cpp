// The signed-in session and its device storage; see session.h.
#include "identity/session.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "identity/permission_groups.h"
#include "identity/lockout.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "store/preferences.h"
#include "store/write_path.h"

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using Keys = prefs::StorageKeys;

// Created on first call, so the registry can be used while other static objects are still being
// set up.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold registryMutex() while using the map. The key is the database's address, so an entry
// must be detached before its database goes away; a later one at the same address would otherwise
// find the old services.
std::map<const store::Database*, IdentityServices>& registry() {
  static std::map<const store::Database*, IdentityServices> services;
  return services;
}

// A saved user is usable when it is an object with a text id.
bool usableUser(const Json& user) {
  return user.is_object() && user.contains("id") && user["id"].is_string() && !user["id"].get<std::string>().empty();
}

// Reads a saved user; an unusable value is removed with `message` logged.
Json readSavedUser(platform::KeyValueStorage& local, const char* key, const char* message) {
  auto text = prefs::readString(local, key);
  if (!text) return nullptr;
  // With exceptions turned off, broken text parses to a discarded value, which is not an object,
  // so usableUser rejects it like any other bad shape.
  Json user = Json::parse(*text, nullptr, false);
  if (!usableUser(user)) {
    log::warn(message);
    prefs::removeKey(local, key);
    return nullptr;
  }
  return user;
}

// An audit entry that cannot be written is logged and dropped, so signing in or out goes on
// without it.
void auditQuietly(store::Database& db, const std::string& action, const std::string& recordId, const Json& details) {
  try {
    store::logAction(db, action, "users", recordId, details);
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Failed to write the ") + action + " audit entry: " + e.what());
  }
}

}  // namespace

void SyncRunSignal::runStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++running_;
}

void SyncRunSignal::runEnded() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An end without a matching start is ignored. A count of -1 would make the next start bring it
    // to 0, and waiters would take a running sync for a finished one.
    if (running_ > 0) --running_;
  }
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  ended_.notify_all();
}

// The condition is tested before any waiting, so with no run under way this returns true
// immediately. A negative timeout counts as 0 and just tests the present state. With two
// overlapping runs, both must end before the count reaches 0.
bool SyncRunSignal::waitForEnd(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return running_ == 0; });
}

void attachIdentityServices(store::Database& db, IdentityServices services) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry()[&db] = std::move(services);
}

void detachIdentityServices(store::Database& db) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().erase(&db);
}

// Hands out a copy, so the services are called without holding the registry lock. Copies of one
// attachment share the same lastSyncOnMissMs through its pointer; with nothing attached, each call
// gets a new one starting at 0.
IdentityServices identityServices(store::Database& db) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(&db);
  return it == registry().end() ? IdentityServices{} : it->second;
}

// Copies a fixed list of keys, so anything else in the row, such as a PIN or token, is left
// behind. Missing keys become null, because callers read fields with [] on a const object, which
// requires the key to exist.
Json sessionUserFrom(const Json& user) {
  if (!user.is_object()) return nullptr;
  Json out = Json::object();
  for (const char* key : {"id", "first_name", "last_name", "username", "email", "role", "store_id"})
    out[key] = user.contains(key) ? user[key] : Json(nullptr);
  return out;
}

Json currentSessionUser(store::Database& db) {
  Json user = db.getCurrentUser();
  return usableUser(user) ? sessionUserFrom(user) : Json(nullptr);
}

namespace {
// Uses the strict write because its failure has to reach the caller; the exception is logged and
// turned into the message shown to the user.
void keepUnder(store::Database& db, const char* key, const Json& sessionUser) {
  try {
    prefs::writeJsonStrict(db.ports().localStorage, key, sessionUser);
  } catch (const std::exception& e) {
    log::error(std::string("[Auth] The signed-in user could not be saved, so the sign-in was refused: ") + e.what());
    throw Error(ErrorCode::Unavailable, kSessionNotKeptMessage);
  }
}
}  // namespace

void keepSessionUser(store::Database& db, const Json& sessionUser) { keepUnder(db, Keys::user, sessionUser); }

// Expects the shape sessionUserFrom gives, with a text id, since the audit line reads it as a
// string. The save comes first because it is the step that may refuse the sign-in. Clearing the
// impersonation matters for the next start: restoreSession prefers an impersonated user, so a
// leftover one would hide the user who just signed in.
void completeSession(store::Database& db, const Json& sessionUser, const std::string& identifier) {
  keepSessionUser(db, sessionUser);
  db.setCurrentUser(sessionUser);
  prefs::writeString(db.ports().sessionStorage, prefs::kSessionAuthenticatedKey, "1");
  unlockAutoLock(db);
  clearImpersonation(db);
  rememberRecentUser(db, sessionUser);
  auditQuietly(db, "LOGIN", sessionUser["id"].get<std::string>(), Json{{"username", sessionUser["username"]}});
  recordLoginSuccess(db.ports(), identifier);
  try {
    ensurePermissionGroupsSeeded(db);
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Seeding permission groups failed: ") + e.what());
  }
}

RestoredSession restoreSession(store::Database& db) {
  auto& local = db.ports().localStorage;
  RestoredSession restored;
  // A store already active in the core wins over the stored id, and an empty stored id counts as
  // none.
  if (!db.getActiveStoreId())
    if (auto store = prefs::getStoredActiveStoreId(local); store && !store->empty()) db.setActiveStoreId(*store);

  Json impersonated = readSavedUser(local, Keys::impersonatedUser,
                                    "Failed to parse saved impersonated user, clearing corrupted session");
  // A hand-off user ends the restore here: locked stays false whatever the session flag says, the
  // saved user is not read, and no groups are seeded.
  if (!impersonated.is_null()) {
    restored.user = sessionUserFrom(impersonated);
    restored.impersonating = true;
    db.setCurrentUser(restored.user);
    return restored;
  }
  Json saved = readSavedUser(local, Keys::user, "Clearing a corrupted saved user session");
  if (saved.is_null()) return restored;
  restored.user = sessionUserFrom(saved);
  db.setCurrentUser(restored.user);
  // The user is already current at this point, so it is up to the caller to act on this flag and
  // ask for the PIN.
  restored.locked = !prefs::readString(db.ports().sessionStorage, prefs::kSessionAuthenticatedKey).has_value();
  try {
    ensurePermissionGroupsSeeded(db);
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Seeding permission groups failed: ") + e.what());
  }
  return restored;
}

void logout(store::Database& db) {
  Json user = currentSessionUser(db);
  // Written while the user is still current, so the entry is attributed to the person leaving.
  // With nobody signed in there is nothing to audit, but the clearing below still runs.
  if (!user.is_null()) auditQuietly(db, "LOGOUT", user["id"].get<std::string>(), Json{{"username", user["username"]}});
  db.setCurrentUser(nullptr);
  prefs::clearStoredUser(db.ports().localStorage);
  prefs::removeKey(db.ports().sessionStorage, prefs::kSessionAuthenticatedKey);
  // A database error while dropping drafts is caught so that the impersonation is still cleared
  // afterwards.
  try {
    clearLocalDrafts(db, true);
  } catch (const std::exception& e) {
    log::warn(std::string("[Auth] Failed to clear local drafts: ") + e.what());
  }
  clearImpersonation(db);
}

// Unlike completeSession, this leaves the recent users and lockout records alone and writes no
// LOGIN entry. The checked copy is saved before the session flag and current user change, so both
// refusals happen ahead of those steps.
Json loginFromHandoff(store::Database& db, const Json& user) {
  if (!usableUser(user)) throw Error(ErrorCode::InvalidArgument, "Failed to complete sign-in.");
  Json sessionUser = sessionUserFrom(user);
  keepUnder(db, Keys::impersonatedUser, sessionUser);
  prefs::writeString(db.ports().sessionStorage, prefs::kSessionAuthenticatedKey, "1");
  unlockAutoLock(db);
  db.setCurrentUser(sessionUser);
  return sessionUser;
}

// Tests for presence alone: a damaged value still counts as impersonating until restoreSession or
// clearImpersonation removes it.
bool isImpersonating(store::Database& db) {
  return prefs::readString(db.ports().localStorage, Keys::impersonatedUser).has_value();
}

void clearImpersonation(store::Database& db) {
  prefs::removeKey(db.ports().localStorage, Keys::impersonatedUser);
  prefs::removeKey(db.ports().localStorage, Keys::impersonatorReturnCode);
}

void clearLocalDrafts(store::Database& db, bool preserveStoreAudit) {
  auto& local = db.ports().localStorage;
  prefs::removeKey(local, Keys::posCart);
  // Both deletes succeed or fail together. The cart is already gone by then, while the pending
  // count operations are removed after the transaction, so a failed delete leaves them beside the
  // drafts they belong to.
  db.withinTransaction([&] {
    db.execute("DELETE FROM stock_adjustment_drafts");
    if (!preserveStoreAudit) db.execute("DELETE FROM stock_audit_drafts");
  });
  if (!preserveStoreAudit) {
    prefs::removeKey(local, prefs::kAuditSessionPendingOpsKey);
    prefs::removeKey(local, prefs::kLegacyStockAuditDraftKey);
  }
}

void unlockAutoLock(store::Database& db) {
  auto& local = db.ports().localStorage;
  Json state = prefs::readJson(local, prefs::kAutolockKey, Json::object());
  // Unreadable state is replaced by an empty object, and a missing or non-numeric duration falls
  // back to 5. Other fields of a readable state are kept.
  if (!state.is_object()) state = Json::object();
  if (!state.contains("duration") || !state["duration"].is_number()) state["duration"] = 5;
  state["isLocked"] = false;
  state["lastActivity"] = db.ports().clock.nowMs();
  prefs::writeJson(local, prefs::kAutolockKey, state);
}

Json getRecentUsers(store::Database& db) {
  Json list = prefs::getRecentUsers(db.ports().localStorage);
  return list.is_array() ? list : Json::array();
}

void rememberRecentUser(store::Database& db, const Json& sessionUser) {
  std::string username = sessionUser["username"].is_string() ? sessionUser["username"].get<std::string>() : "";
  Json entry = {{"id", sessionUser["id"]},
                {"first_name", sessionUser["first_name"]},
                {"last_name", sessionUser["last_name"]},
                {"username", sessionUser["username"]},
                {"role", sessionUser["role"]},
                {"last_login", store::isoNow(db)}};
  Json list = Json::array({entry});
  // The new entry already holds the first place, so at most four older ones follow. With f, e, d,
  // c, b stored, adding "C" skips the old c and gives C, f, e, d, b; adding "g" instead stops at c
  // and b falls off. A missing username reads as "", so two users without one count as the same.
  for (const Json& old : getRecentUsers(db)) {
    if (list.size() >= kMaxRecentUsers) break;
    if (!old.is_object()) continue;
    std::string name = old.contains("username") && old["username"].is_string() ? old["username"].get<std::string>() : "";
    if (platform::toLowerAscii(name) == platform::toLowerAscii(username)) continue;
    list.push_back(old);
  }
  prefs::setRecentUsers(db.ports().localStorage, list);
}

void forgetRecentUser(store::Database& db, const std::string& username) {
  Json list = Json::array();
  for (const Json& old : getRecentUsers(db)) {
    // An entry without a text username reads as "", so it stays unless the name to forget is
    // itself empty.
    std::string name = old.is_object() && old.contains("username") && old["username"].is_string()
                           ? old["username"].get<std::string>()
                           : "";
    if (platform::toLowerAscii(name) != platform::toLowerAscii(username)) list.push_back(old);
  }
  prefs::setRecentUsers(db.ports().localStorage, list);
}

}  // namespace kelvane::identity
