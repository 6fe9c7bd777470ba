// The sync run: the guarded sequence of a push (sync/push.h) followed by a
// pull (sync/pull.h) under one run descriptor, with its refusals, its
// outcome record and the events that tell the page what changed.
//
// Design notes
//  1. One run at a time per database, across every engine object of the
//     process: a second call answers "Sync already in progress" at once and
//     is not recorded as the last outcome.
//  2. Refusals come before any side effect, in order: a run in progress, an
//     impersonated session, a page that is not the writer, no cloud token,
//     offline. The last three are recorded as the outcome; the first three
//     are not (the run never started).
//  3. The pause between push batches goes through the pause port, so tests
//     never wait.
//
// States:  idle --sync()--> running --(push, pull, outcome)--> idle
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <functional>
#include <optional>
#include <string>

#include "identity/session.h"
#include "sync/pull.h"
#include "sync/push.h"

namespace kelvane::sync {

inline constexpr const char* kSyncCompletedEvent = "vossil_sync_completed";
inline constexpr const char* kSyncNoticeEvent = "vossil_sync_notice";

struct SyncResult {
  bool success = false;
  int64_t pushed = 0;
  int64_t pulled = 0;
  std::string error;                   // empty when successful
  std::optional<StoreRefusal> refusal;
  std::vector<std::string> notices;
  std::set<std::string> updatedTables;
  Json toJson() const;
};

struct SyncEngineSetup {
  store::Database& db;
  ApiClient& api;
  std::function<void(int64_t ms)> pause;       // empty: the thread sleeps
  EventEmitter emitEvent;                      // page events; may be empty
  std::function<bool()> isOnline;              // empty: always online
  std::function<bool()> isWriter;              // empty: always the writer (the native host)
  identity::SyncRunSignal* signal = nullptr;   // told when runs start and end
  std::function<void(const Json& commands)> runServerCommands;
};

struct SyncOptions {
  bool manual = false;
  bool setup = false;
  std::function<void(bool)> setupCallback;
};

class SyncEngine {
 public:
  explicit SyncEngine(SyncEngineSetup setup);
  // Waits for the run started in the background, if any.
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // One run (header notes). Never throws: a failure is the result's error.
  SyncResult sync(const SyncOptions& options = {});
  // True while a run of this database is under way.
  bool isSyncing() const;
  // A manual run that pulls everything from the start; the windows come
  // back when the run wrote none (it could not start).
  SyncResult forceFullResync();
  // Starts one automatic run on the engine's own thread and returns at once
  // (the hooks after a sign-in, a cloud link or a store switch). Does nothing
  // while the previous background run is still under way.
  void startInBackground();

  // The stored last outcome {at, success, pushed, pulled, reason}, or null.
  Json lastOutcome() const;

 private:
  SyncResult run(const SyncOptions& options);
  RunDescriptor resolveSyncRun();
  void recordSyncOutcome(const SyncResult& result);
  std::optional<std::string> refusalBeforeStart(bool& recorded);
  void emit(const std::string& name, const Json& detail);

  SyncEngineSetup setup_;
  std::atomic<int64_t> lastTableFingerprintMs_{0};
  std::mutex backgroundMutex_;
  std::thread background_;              // GUARDED_BY(backgroundMutex_)
  std::atomic<bool> backgroundRunning_{false};
};

// The engine a running program attached for `db`, or nothing.
void attachSyncEngine(store::Database& db, SyncEngine* engine);
SyncEngine* attachedSyncEngine(store::Database& db);

}  // namespace kelvane::sync
