// The sync endpoints; see sync_routes.h.
#include "cloud/sync/sync_routes.h"

#include <memory>

#include "cloud/http/message.h"
#include "cloud/sync/pull.h"
#include "cloud/sync/push.h"
#include "cloud/sync/sync_storage.h"
#include "cloud/sync/sync_tables.h"
#include "platform/text.h"

namespace kelvane::cloud::sync {
namespace {

constexpr const char* kForeignStoreMessage = "This store is not one of your account's stores.";
constexpr const char* kRemovedStoreMessage = "This store is no longer available to your account.";

// The configured back end, or the one over the service's database.
class StorageHandle {
 public:
  // A configured storage is borrowed and stays with the services; otherwise one is made for this
  // request and freed with the handle. Either way storage_ is the pointer to use, and the handle
  // must live until the write or read call returns.
  explicit StorageHandle(Services& services) {
    if (services.syncStorage) {
      storage_ = services.syncStorage.get();
    } else {
      owned_ = databaseSyncStorage(services.db);
      storage_ = owned_.get();
    }
  }
  SyncStorage* operator->() { return storage_; }

 private:
  std::unique_ptr<SyncStorage> owned_;
  SyncStorage* storage_ = nullptr;
};

// An empty store means none could be found for the caller. access then keeps its default of Own,
// so code that needs a store must test the string, not the access.
struct Run {
  std::string store;
  StoreAccess access = StoreAccess::Own;
  std::string deviceKey;
};

// The device's queue ids and throttle are its own: keyed by its device id,
// or by the session when it sends none.
std::string deviceKeyOf(Call& call) {
  std::string id = call.device().deviceId;
  // The prefixes keep a device id from ever matching a session id of the same text.
  return id.empty() ? "session:" + call.who().sessionId : "device:" + id;
}

void throttle(limits::RateLimiter& limiter, const std::string& key, int64_t nowMs) {
  limits::Decision d = limiter.take(key, nowMs);
  if (d.allowed) return;
  // Rounds up to whole seconds so that the client is not told to return too early: 1200 ms gives
  // 2. The floor of one keeps a wait of 0 ms from becoming a retry after 0 seconds.
  int64_t seconds = std::max<int64_t>(1, (d.retryAfterMs + 999) / 1000);
  http::HttpError e(429, "SYNC_THROTTLED", "Sync is throttled. Try again in " + std::to_string(seconds) + " seconds.");
  e.setRetryAfterSeconds(seconds);
  throw e;
}

// Picks the store from the header, then the session, then the account's home store. Foreign stores
// are refused here, but Removed is handed back because the callers differ: push and counts refuse
// it, while pull passes it on as storeRemoved.
Run resolveRun(Call& call, SyncTransaction& t) {
  const Principal& who = call.who();
  Run run;
  run.deviceKey = deviceKeyOf(call);
  run.store = platform::trim(call.request.header("X-Store-Id"));
  if (run.store.empty() && who.storeId) run.store = *who.storeId;
  if (run.store.empty()) run.store = t.homeStore(who.accountId);
  if (run.store.empty()) return run;
  // A session tied to a store may not name another, even one of the same account. This is checked
  // before the store is looked up.
  if (who.storeId && *who.storeId != run.store) throw http::HttpError(403, "permission_denied", kForeignStoreMessage);
  run.access = t.storeAccess(who.accountId, run.store);
  if (run.access == StoreAccess::Foreign) throw http::HttpError(403, "permission_denied", kForeignStoreMessage);
  return run;
}

}  // namespace

http::Response postSyncPush(Call& call, Services& services) {
  const Principal& who = call.who();
  const int64_t now = services.clock.nowMs();
  // The throttle comes before validation, so a malformed push also counts against the device. Both
  // come before the write begins, so a refused push never opens a transaction.
  throttle(services.limits->syncPushesPerDevice, who.accountId + "|" + deviceKeyOf(call), now);
  const Json changes = call.body.contains("changes") ? call.body["changes"] : Json::array();
  validateChanges(changes);
  StorageHandle storage(services);
  Json answer;
  storage->write([&](SyncTransaction& t) {
    Run run = resolveRun(call, t);
    if (run.access == StoreAccess::Removed) throw http::HttpError(403, "store_refused", kRemovedStoreMessage);
    PushContext context{who.accountId, run.store, who.storeId, run.deviceKey, now};
    answer = acceptPush(t, context, changes);
  });
  // Built only after write has returned, so an exception from the callback or the write leaves no
  // 200 answer.
  return http::jsonResponse(200, answer);
}

http::Response postSyncPull(Call& call, Services& services) {
  const Principal& who = call.who();
  const int64_t now = services.clock.nowMs();
  throttle(services.limits->syncPullsPerDevice, who.accountId + "|" + deviceKeyOf(call), now);
  PullRequest request = readPullRequest(call.body);
  StorageHandle storage(services);
  Json answer;
  storage->read([&](SyncTransaction& t) {
    Run run = resolveRun(call, t);
    PullContext context;
    context.accountId = who.accountId;
    context.runStore = run.store;
    // A removed store does not end the pull with an error, as it does a push; pullPage is told and
    // decides the answer.
    context.storeRemoved = run.access == StoreAccess::Removed;
    context.limits = PullLimits{services.settings.pullTableRecords, services.settings.pullPageRecords};
    answer = pullPage(t, context, request);
  });
  return http::jsonResponse(200, answer);
}

http::Response getSyncCounts(Call& call, Services& services) {
  const Principal& who = call.who();
  StorageHandle storage(services);
  Json counts = Json::object();
  storage->read([&](SyncTransaction& t) {
    Run run = resolveRun(call, t);
    if (run.access == StoreAccess::Removed) throw http::HttpError(403, "store_refused", kRemovedStoreMessage);
    // Without a store each counted table is still listed, with 0, so the answer has the same keys
    // either way.
    for (const std::string& table : countedTables())
      counts[table] = run.store.empty() ? 0 : t.countLive(who.accountId, run.store, table);
  });
  return http::jsonResponse(200, Json{{"success", true}, {"counts", counts}});
}

}  // namespace kelvane::cloud::sync
