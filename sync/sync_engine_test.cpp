// The run: its refusals, one run at a time, the outcome it records.
#include "sync/sync_engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "store/preferences.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::sync {
namespace {

using platform::FakeHttpClient;
using platform::HttpRequest;
namespace prefs = store::preferences;

// Drives whole sync runs against a scripted HTTP client and checks which refusal wins, that
// overlapping runs are turned away, and what a finished run leaves behind. Each test starts from
// the fixture's ready state, with a token, a connection and an empty pull page, and then spoils or
// replaces the part it is about. Results are read back through the returned SyncResult,
// lastOutcome(), local storage, _sync_state and the requests the client recorded.
struct SyncEngineTest : testing::SyncDevice {};

TEST_F(SyncEngineTest, RefusalsComeInOrderAndOnlyThoseOfAStartedRunAreRecorded) {
  struct Case {
    const char* what;
    // The first two cases set two faults at once, so the expected error shows which check goes
    // first: impersonation before offline, and the missing token before offline.
    std::function<void(SyncEngineTest&)> arrange;
    std::string error;
    bool recorded;
  } cases[] = {
      {"impersonated and offline", [](SyncEngineTest& t) {
         t.p.localStorage.set(prefs::StorageKeys::impersonatedUser, R"({"id":"u"})");
         t.online = false;
       }, kImpersonationMessage, false},
      {"signed out and offline", [](SyncEngineTest& t) {
         t.api->clearToken();
         t.online = false;
       }, kUnauthenticatedMessage, true},
      {"offline", [](SyncEngineTest& t) { t.online = false; }, kOfflineMessage, true},
  };
  // The cases share one engine and one storage, so each round first undoes what the last one left.
  // Without removing lastSyncOutcome, an outcome recorded earlier would pass for this case's own.
  for (const auto& c : cases) {
    p.localStorage.remove(prefs::StorageKeys::impersonatedUser);
    p.localStorage.remove(prefs::StorageKeys::lastSyncOutcome);
    api->setToken("token");
    online = true;
    http.clearRequests();
    c.arrange(*this);
    SyncResult result = engine->sync();
    EXPECT_FALSE(result.success) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.pushed + result.pulled, 0) << c.what;
    EXPECT_TRUE(http.requests().empty()) << c.what;
    EXPECT_EQ(!engine->lastOutcome().is_null(), c.recorded) << c.what;
  }
  // Reads what the offline case recorded, so that case has to stay last in the list.
  EXPECT_EQ(engine->lastOutcome()["reason"], "network");

  // A page that is not the writer is refused before the token is looked at.
  api->clearToken();
  SyncEngine reader(SyncEngineSetup{.db = db, .api = *api, .isWriter = [] { return false; }});
  EXPECT_EQ(reader.sync().error, kReadOnlyTabMessage);
}

TEST_F(SyncEngineTest, ASecondRunWhileOneIsUnderWayIsRefusedAndNotRecorded) {
  std::mutex m;
  std::condition_variable cv;
  bool pulling = false, release = false;
  // Holds the first run inside its pull until the test lets go. The wait gives up m while it
  // sleeps, so the test thread can take the lock. The handler uses locals by reference, which is
  // why the runner is joined before they go out of scope.
  http.on("POST", "/app/sync/pull", [&](const HttpRequest&) {
    std::unique_lock<std::mutex> lock(m);
    pulling = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return FakeHttpClient::json(200, {{"changes", Json::object()}, {"server_timestamp", "t"}});
  });
  identity::SyncRunSignal signal;
  SyncEngine first(SyncEngineSetup{.db = db, .api = *api, .signal = &signal});
  SyncResult firstResult;
  std::thread runner([&] { firstResult = first.sync(); });
  {
    // Without this wait the second call could come first and simply run, instead of meeting a run
    // under way.
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return pulling; });
  }
  // Another engine of the same database is refused too.
  SyncResult second = engine->sync();
  EXPECT_EQ(second.error, "Sync already in progress");
  EXPECT_TRUE(engine->isSyncing());
  EXPECT_TRUE(engine->lastOutcome().is_null());
  EXPECT_EQ(engine->forceFullResync().error, "Sync already in progress");
  EXPECT_FALSE(signal.waitForEnd(10));
  {
    // The flag changes under m so that the handler cannot miss it between testing its condition
    // and going to sleep.
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // The runner thread writes firstResult, so it may be read only after the join.
  runner.join();
  EXPECT_TRUE(firstResult.success) << firstResult.error;
  EXPECT_TRUE(signal.waitForEnd(0));
  EXPECT_FALSE(engine->isSyncing());
  EXPECT_EQ(engine->lastOutcome()["success"], true);
}

TEST_F(SyncEngineTest, ASuccessfulRunRecordsItsOutcomeTheSyncTimeAndTheSuggestions) {
  http.on("GET", "/system-configs/global_suggestions", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"data", R"(["paracetamol"])"}});
  });
  // The fake clock is pinned so that the recorded time and the last sync time can be compared
  // exactly.
  p.clock.set(1766304000000);
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(engine->lastOutcome(), (Json{{"at", platform::toIsoUtc(1766304000000)},
                                         {"success", true},
                                         {"pushed", 0},
                                         {"pulled", 0},
                                         {"reason", nullptr}}));
  EXPECT_EQ(prefs::getLastSyncTime(p.localStorage), 1766304000000);
  EXPECT_EQ(p.localStorage.get(prefs::StorageKeys::suggestions), R"(["paracetamol"])");
  // Every push and pull of one run carries the same run id and the store.
  for (const auto& r : http.requests()) {
    if (r.method != "POST") continue;
    EXPECT_EQ(platform::findHeader(r.headers, "X-Store-Id"), testing::kStore);
    EXPECT_TRUE(platform::findHeader(r.headers, "X-Sync-Run-Id"));
  }
}

TEST_F(SyncEngineTest, AForcedResyncThatCouldNotRunLeavesTheWindowsAsTheyWere) {
  // The value t0 is a marker: it survives only if the refusal comes before the windows are
  // cleared.
  db.execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'products', 't0')",
             Json::array({testing::kStore}));
  online = false;
  EXPECT_EQ(engine->forceFullResync().error, kOfflineMessage);
  EXPECT_EQ(row("SELECT last_synced_at FROM _sync_state")["last_synced_at"], "t0");

  online = true;
  ASSERT_TRUE(engine->forceFullResync().success);
  // An empty object means that t0 was gone before the first pull was built.
  EXPECT_EQ(pullBodies().at(0)["last_synced"], Json::object());
}

}  // namespace
}  // namespace kelvane::sync
