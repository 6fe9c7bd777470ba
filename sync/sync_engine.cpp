/*
 * Runs one guarded push-then-pull at a time for a database and reports how it ended. sync() takes
 * the process-wide run mark, checks the refusals, hands over to run(), then releases the mark and
 * stores the outcome. run() turns failures into an unsuccessful result, so the clean-up after it
 * in sync() is reached. startInBackground() and forceFullResync() both go through sync() and so
 * obey the same mark. A separate registry maps each database to the engine attached for it.
 */
#include "sync/sync_engine.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/ids.h"
#include "store/preferences.h"
#include "sync/endpoints.h"
#include "sync/housekeeping.h"
#include "sync/pull_windows.h"

namespace kelvane::sync {

namespace prefs = store::preferences;

namespace {

// Note 1: the run marks live here, not in an engine, so two engines of one
// database (the host's and a CLI call's) never run together.
std::mutex gRunningMutex;
// Keyed by the address of the Database object, so engines exclude each other only when they share
// that object.
std::set<const store::Database*> gRunning;  // GUARDED_BY(gRunningMutex)

std::mutex gAttachedMutex;
std::map<const store::Database*, SyncEngine*> gAttached;  // GUARDED_BY(gAttachedMutex)

// Test and set under one lock: insertion succeeds only for the first caller, who must then call
// clearRunning on every way out.
bool markRunning(const store::Database& db) {
  std::lock_guard<std::mutex> lock(gRunningMutex);
  return gRunning.insert(&db).second;
}

void clearRunning(const store::Database& db) {
  std::lock_guard<std::mutex> lock(gRunningMutex);
  gRunning.erase(&db);
}

// Called from the catch handler in run(), where a throw would leave sync() before the run mark is
// cleared; a failed query therefore gives an empty list.
Json queueBreakdown(store::Database& db) {
  try {
    return db.query(
        "SELECT table_name, operation, COUNT(*) AS n FROM _sync_queue GROUP BY table_name, operation "
        "ORDER BY n DESC LIMIT 20");
  } catch (const std::exception&) {
    return Json::array();
  }
}

// Accepts the value either as JSON or as a string holding JSON; anything else leaves the stored
// suggestions alone. Failures are only logged, so they cannot fail a run whose push and pull are
// done.
void saveSuggestions(store::Database& db, ApiClient& api) {
  try {
    Json value = getSystemConfig(api, "global_suggestions");
    if (value.is_string()) {
      Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
      if (parsed.is_discarded()) return;
      value = parsed;
    }
    if (!value.is_object() && !value.is_array()) return;
    prefs::writeJson(db.ports().localStorage, prefs::StorageKeys::suggestions, value);
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to sync autocomplete suggestions: ") + e.what());
  }
}

// The store the profile names, written into the signed-in user's row when
// that row still points at the refused store.
Json reassignStore(store::Database& db, ApiClient& api, const StoreRefusal& refusal) {
  Json user = db.getCurrentUser();
  if (!user.is_object() || !user.contains("id") || !user["id"].is_string()) return nullptr;
  std::string userId = user["id"].get<std::string>();
  Json rows = db.query("SELECT store_id FROM users WHERE id = ?", Json::array({userId}));
  // A row that already points elsewhere needs no move, and the profile request is skipped.
  if (rows.empty() || rows[0]["store_id"] != refusal.storeId) return nullptr;
  Json profile;
  try {
    profile = getProfile(api);
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Could not read the profile after a store refusal: ") + e.what());
    return nullptr;
  }
  if (!profile.is_object() || !profile.contains("id") || !profile.contains("store_id")) return nullptr;
  if (profile["id"].dump() != user["id"].dump() && profile["id"] != userId) return nullptr;
  // The profile's store is taken only if the refusal lists it as accessible.
  for (const Json& s : refusal.accessibleStores) {
    if (s["id"] != profile["store_id"]) continue;
    // The refused store is tested again in the WHERE clause, so a row changed during the profile
    // request is not overwritten.
    db.execute("UPDATE users SET store_id = ? WHERE id = ? AND store_id = ?",
               Json::array({s["id"], userId, refusal.storeId}));
    return s;
  }
  return nullptr;
}

}  // namespace

Json SyncResult::toJson() const {
  Json out{{"success", success}, {"pushed", pushed}, {"pulled", pulled}};
  if (!success) out["error"] = error;
  if (refusal)
    out["refusal"] = Json{{"storeId", refusal->storeId},
                          {"accessibleStores", refusal->accessibleStores},
                          {"storeDeleted", refusal->storeDeleted},
                          {"reassignedStore", refusal->reassignedStore}};
  out["notices"] = notices;
  out["updatedTables"] = updatedTables;
  return out;
}

SyncEngine::SyncEngine(SyncEngineSetup setup) : setup_(std::move(setup)) {}

// The background thread uses this engine's members, and destroying a joinable std::thread would
// end the program.
SyncEngine::~SyncEngine() {
  std::lock_guard<std::mutex> lock(backgroundMutex_);
  if (background_.joinable()) background_.join();
}

void SyncEngine::startInBackground() {
  std::lock_guard<std::mutex> lock(backgroundMutex_);
  if (backgroundRunning_.exchange(true)) return;
  // A finished thread stays joinable until joined, and assigning over it would end the program.
  // The wait is short, as the flag is cleared in the thread's last statement.
  if (background_.joinable()) background_.join();
  background_ = std::thread([this] {
    SyncResult result = sync();
    if (!result.success) log::info("[Sync] Background run ended: " + result.error);
    backgroundRunning_ = false;
  });
}

// Answers for the database, so it is also true while another engine runs on it.
bool SyncEngine::isSyncing() const {
  std::lock_guard<std::mutex> lock(gRunningMutex);
  return gRunning.count(&setup_.db) > 0;
}

// Swallows the emitter's exceptions: the completion event is sent inside run()'s try block, where
// a throw would turn a finished sync into a failed one.
void SyncEngine::emit(const std::string& name, const Json& detail) {
  if (!setup_.emitEvent) return;
  try {
    setup_.emitEvent(name, detail);
  } catch (const std::exception& e) {
    log::warn("[Sync] Could not send " + name + ": " + e.what());
  }
}

std::optional<std::string> SyncEngine::refusalBeforeStart(bool& recorded) {
  recorded = false;
  if (identity::isImpersonating(setup_.db)) return kImpersonationMessage;
  if (setup_.isWriter && !setup_.isWriter()) return kReadOnlyTabMessage;
  // Set only after the session and writer checks, so those two refusals leave the stored outcome
  // as it was.
  recorded = true;
  if (!setup_.api.getToken()) return kUnauthenticatedMessage;
  if (setup_.isOnline && !setup_.isOnline()) return kOfflineMessage;
  return std::nullopt;
}

RunDescriptor SyncEngine::resolveSyncRun() {
  RunDescriptor run;
  run.id = store::generateId(setup_.db.ports().random);
  run.storeId = setup_.db.getActiveStoreId();
  // The stored preference is a fallback for when the database names no active store.
  if (!run.storeId) run.storeId = prefs::getStoredActiveStoreId(setup_.db.ports().localStorage);
  return run;
}

SyncResult SyncEngine::sync(const SyncOptions& options) {
  SyncResult result;
  if (!markRunning(setup_.db)) {
    result.error = kSyncInProgressError;
    return result;
  }
  bool recorded = false;
  std::optional<std::string> refusal;
  // The mark is already held here, so an exception must become a refusal that passes through
  // clearRunning.
  try {
    refusal = refusalBeforeStart(recorded);
  } catch (const std::exception& e) {
    refusal = e.what();
    recorded = true;
  }
  if (refusal) {
    clearRunning(setup_.db);
    result.error = *refusal;
    if (recorded) recordSyncOutcome(result);
    return result;
  }
  if (setup_.signal) setup_.signal->runStarted();
  result = run(options);
  // A throw here would skip clearRunning, and later runs on this database would be answered as
  // already in progress.
  try {
    setup_.db.queueTableInvalidation("_sync_queue");
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Could not refresh the pending-changes count: ") + e.what());
  }
  // Cleared before runEnded, so a listener that asks isSyncing() is told the run is over.
  clearRunning(setup_.db);
  if (setup_.signal) setup_.signal->runEnded();
  recordSyncOutcome(result);
  return result;
}

SyncResult SyncEngine::run(const SyncOptions& options) {
  store::Database& db = setup_.db;
  SyncResult result;
  try {
    RunDescriptor run = resolveSyncRun();
    SyncPorts ports{db, setup_.api,
                    setup_.pause ? setup_.pause
                                 : [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
                    [this](const std::string& level, const std::string& text) {
                      emit(kSyncNoticeEvent, Json{{"level", level}, {"message", text}});
                    },
                    setup_.runServerCommands};
    int64_t now = db.ports().clock.nowMs();
    int64_t lastFingerprint = lastTableFingerprintMs_;
    // Zero means this engine has not yet asked for a fingerprint, so its first run includes one.
    // The time is stored before the push, whatever the push's result.
    PushOptions push{options.manual, options.setup,
                     lastFingerprint == 0 || now - lastFingerprint >= kTableFingerprintIntervalMs};
    if (push.withTableFingerprint) lastTableFingerprintMs_ = now;
    PushResult pushed;
    try {
      pushed = pushChanges(ports, run, push);
    } catch (const PushStopped& e) {
      // Leaves for the outer handler, so a stopped push is never followed by a pull. Failed
      // batches are different: the pull still runs and they are judged at the end.
      throw Error(ErrorCode::Unavailable, e.what());
    }
    // Copied before the pull, so the count survives if the pull throws.
    result.pushed = pushed.pushed;
    result.notices = pushed.notices;

    PullResult pulled = pullChanges(ports, run, PullOptions{options.manual, options.setup, options.setupCallback});
    result.pulled = pulled.pulled;
    result.updatedTables = pulled.updatedTables;
    if (pulled.refusal) {
      try {
        pulled.refusal->reassignedStore = reassignStore(db, setup_.api, *pulled.refusal);
      } catch (const std::exception& e) {
        log::warn(std::string("[Sync] Could not move the user to an accessible store: ") + e.what());
      }
    }

    saveSuggestions(db, setup_.api);
    // A refused pull does not move the last sync time; failed push batches alone do not hold it
    // back.
    if (!pulled.refusal) prefs::setLastSyncTime(db.ports().localStorage, db.ports().clock.nowMs());
    try {
      pruneSyncedAuditLogs(db);
    } catch (const std::exception& e) {
      log::warn(std::string("Failed to prune local audit logs: ") + e.what());
    }
    emit(kSyncCompletedEvent, Json{{"updatedTables", pulled.updatedTables}});

    // A refusal outranks failed batches: with both, the error is the refusal message.
    if (pulled.refusal) {
      result.success = false;
      result.error = kStoreRefusedMessage;
      result.refusal = pulled.refusal;
    } else if (pushed.failedBatches > 0) {
      result.success = false;
      result.error = pushBatchesFailedError(pushed.failedBatches);
    } else {
      result.success = true;
    }
  } catch (const std::exception& e) {
    log::warn(std::string("Sync failed: ") + e.what());
    std::string message = e.what();
    // These failures are returned to the caller like others but kept out of the crash reports. The
    // rfind at position 0 is a prefix test, and "throttl" covers both "throttled" and
    // "throttling".
    bool noise = message.find("Failed to fetch") != std::string::npos ||
                 message.rfind("Unauthenticated", 0) == 0 || message.find("throttl") != std::string::npos;
    if (!noise)
      db.ports().crashReporter.reportNonFatal("Sync failed: " + message,
                                              Json{{"area", "sync-run"}, {"queue", queueBreakdown(db).dump()}});
    result.success = false;
    result.error = message;
  }
  return result;
}

SyncResult SyncEngine::forceFullResync() {
  // Checked before the windows are cleared, so a run under way does not lose them.
  if (isSyncing()) {
    SyncResult busy;
    busy.error = kSyncInProgressError;
    return busy;
  }
  // Taken once, so clearing and restoring use the same key even if the run moves the user to
  // another store.
  std::string storeKey = resolveSyncRun().storeKey();
  Json saved = clearPullWindows(setup_.db, storeKey);
  SyncResult result = sync(SyncOptions{.manual = true});
  try {
    restorePullWindows(setup_.db, storeKey, saved);
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Could not put the pull windows back: ") + e.what());
  }
  return result;
}

// Replaces the previous record; the reason is null on success and otherwise derived from the error
// text.
void SyncEngine::recordSyncOutcome(const SyncResult& result) {
  Json outcome{{"at", platform::toIsoUtc(setup_.db.ports().clock.nowMs())},
               {"success", result.success},
               {"pushed", result.pushed},
               {"pulled", result.pulled},
               {"reason", result.success ? Json(nullptr) : Json(outcomeReason(result.error))}};
  prefs::writeJson(setup_.db.ports().localStorage, prefs::StorageKeys::lastSyncOutcome, outcome);
}

Json SyncEngine::lastOutcome() const {
  return prefs::readJson(setup_.db.ports().localStorage, prefs::StorageKeys::lastSyncOutcome, Json(nullptr));
}

// The map does not own the engine: pass null to detach it before it is destroyed, or lookups would
// return a dangling pointer.
void attachSyncEngine(store::Database& db, SyncEngine* engine) {
  std::lock_guard<std::mutex> lock(gAttachedMutex);
  if (engine)
    gAttached[&db] = engine;
  else
    gAttached.erase(&db);
}

// The lock covers the lookup only; the caller must make sure the engine outlives its use of the
// pointer.
SyncEngine* attachedSyncEngine(store::Database& db) {
  std::lock_guard<std::mutex> lock(gAttachedMutex);
  auto it = gAttached.find(&db);
  return it == gAttached.end() ? nullptr : it->second;
}

}  // namespace kelvane::sync
