// The signed-in session of this device: who is signed in (the database
// core's current user, mirrored in device storage as "vossil_user" so a
// restart finds it), the window-session flag that makes a fresh start ask
// for a PIN, the recent-users list behind the lock screen's tiles, the
// impersonated user of a web-dashboard hand-off, and what signing in and out
// clears. Also the services sign-in reaches beyond the database (the cloud
// client, sync), which the running program attaches once.
//
// Session user fields: id, first_name, last_name, username, email, role,
// store_id. Never the PIN.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/database.h"
#include "sync/api_client.h"

namespace kelvane::identity {

using Json = nlohmann::json;

inline constexpr size_t kMaxRecentUsers = 5;

// The end of a sync run as an event, for waiting on it with a deadline
// instead of polling. The sync driver calls runStarted() when a run begins
// and runEnded() when it ends (also when it fails); waitForEnd wakes at once
// on the end. Thread-safe.
class SyncRunSignal {
 public:
  void runStarted();
  void runEnded();
  // True when no run is under way or the one under way ends within
  // `timeoutMs`; false when the deadline passed first.
  bool waitForEnd(int64_t timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;  // GUARDED_BY(mutex_)
};

// What sign-in needs beyond the database. Every member may be empty; the
// defaults are given beside each.
struct IdentityServices {
  sync::ApiClient* cloud = nullptr;          // none: the cloud is out of reach (offline)
  std::function<bool()> isOnline;            // empty: online whenever `cloud` is set
  // Runs one sync to its end and answers its error text ("" on success).
  std::function<std::string()> runSync;      // empty: no sync on a missed PIN
  // Blocks until the sync under way ends or `timeoutMs` passes; answers
  // whether it ended (SyncRunSignal::waitForEnd fits). Empty: no wait.
  std::function<bool(int64_t timeoutMs)> waitForSyncEnd;
  std::function<void()> startBackgroundSync; // after a cloud password sign-in or a link; empty: none
  // Where work sign-in does not wait for runs (the legacy PIN upgrade);
  // empty: at once, on the calling thread.
  std::function<void(std::function<void()>)> background;
  // The admin till session request for an e-mail and a 12-digit code;
  // answers whether the session began. Empty: refused.
  std::function<bool(const std::string& email, const std::string& code)> requestAdminTillSession;
  // The page-wide time of the last sync-on-miss attempt (epoch ms).
  std::shared_ptr<std::atomic<int64_t>> lastSyncOnMissMs = std::make_shared<std::atomic<int64_t>>(0);

  bool online() const { return cloud != nullptr && (!isOnline || isOnline()); }
};

// Attaches the services of the running program to `db`; commands find them
// with identityServices(). Replaces an earlier attachment.
void attachIdentityServices(store::Database& db, IdentityServices services);
void detachIdentityServices(store::Database& db);
// The attached services, or empty ones.
IdentityServices identityServices(store::Database& db);

// Attaches for the lifetime of the object (tests, the CLI).
class ScopedIdentityServices {
 public:
  ScopedIdentityServices(store::Database& db, IdentityServices services) : db_(db) {
    attachIdentityServices(db, std::move(services));
  }
  ~ScopedIdentityServices() { detachIdentityServices(db_); }
  ScopedIdentityServices(const ScopedIdentityServices&) = delete;
  ScopedIdentityServices& operator=(const ScopedIdentityServices&) = delete;

 private:
  store::Database& db_;
};

// --- the session user ---
// The session-user fields of a user row (or of an earlier session user).
Json sessionUserFrom(const Json& user);
// The session user of the database core, or null. A current user without an
// id counts as nobody.
Json currentSessionUser(store::Database& db);

inline constexpr const char* kSessionNotKeptMessage =
    "You could not be signed in: this device cannot save the sign-in. Restart Kelvane; if this keeps happening, "
    "ask your admin to check the device's storage.";

// Writes the session user to "vossil_user" in device storage. Throws
// Error(unavailable, kSessionNotKeptMessage) when storage refuses, with the
// cause logged, changing nothing: a sign-in the next start would not find is
// not reported as done.
void keepSessionUser(store::Database& db, const Json& sessionUser);

// Completes a sign-in: keepSessionUser first (its error leaves everything as
// it was), then the user becomes the database core's current user, the
// session flag is set, the auto-lock unlocked, any
// impersonation cleared, the user put first in the recent-users list, LOGIN
// audited (failures ignored), the identifier's lockout record removed and
// the store's permission groups seeded (failures ignored).
void completeSession(store::Database& db, const Json& sessionUser, const std::string& identifier);

struct RestoredSession {
  Json user = nullptr;         // the session user, or null
  bool impersonating = false;  // it came from a hand-off
  bool locked = false;         // a saved user but no session flag: ask for a PIN
};
// Reads the saved session at start-up: the impersonated user, otherwise
// "vossil_user" (which becomes the database core's current user). A value
// that is not a JSON object with an id is removed and logged.
RestoredSession restoreSession(store::Database& db);

// Signs out: audits LOGOUT, clears the current user, "vossil_user", the
// session flag, the local drafts (stock-count drafts kept) and any
// impersonation. The cloud token and the recent users stay.
void logout(store::Database& db);

// Adopts a user handed over by the web dashboard: kept under the
// impersonated-user key (not "vossil_user"), session flag set, auto-lock
// unlocked, made the current user. Throws Error(invalid_argument, "Failed to
// complete sign-in.") for a user without an id and Error(unavailable,
// kSessionNotKeptMessage) when device storage refuses the user, changing
// nothing in either case.
Json loginFromHandoff(store::Database& db, const Json& user);
bool isImpersonating(store::Database& db);
// Removes the impersonated user and the return code.
void clearImpersonation(store::Database& db);

// Empties the point-of-sale cart and the stock-adjustment drafts, and unless
// `preserveStoreAudit` the stock-count drafts with their pending operations.
void clearLocalDrafts(store::Database& db, bool preserveStoreAudit);

// Marks the auto-lock state unlocked with activity now, keeping its duration.
void unlockAutoLock(store::Database& db);

// --- recent users ---
// Newest first; a stored value that is not a list reads as [].
Json getRecentUsers(store::Database& db);
// Puts the user first (id, first_name, last_name, username, role,
// last_login), dropping older entries with the same username ignoring case,
// keeping 5.
void rememberRecentUser(store::Database& db, const Json& sessionUser);
// Drops the entries with this username (ignoring case).
void forgetRecentUser(store::Database& db, const std::string& username);

}  // namespace kelvane::identity
