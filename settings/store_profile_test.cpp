/*
 * Exercises store resolution, the screen view, switching and updates on a fixture database with
 * two live stores and one deleted one. Device storage and the database core each hold an active
 * id, so the tests set up and check them separately. Resolution is covered by a table of cases;
 * the refusal tests also check that nothing was stored or queued.
 */
#include "settings/store_profile.h"

#include "settings/test_fixture.h"
#include "store/preferences.h"

namespace kelvane::settings {
namespace {

namespace prefs = store::preferences;

struct StoreProfileTest : SettingsFixture {
  // The base fixture is set up first, then the stores in a fixed order. That order matters:
  // store-a has to arrive first, because the fallback to the first store is expected to pick it.
  void SetUp() override {
    SettingsFixture::SetUp();
    addStore("store-a", "Ada Pharmacy");
    addStore("store-b", "Bola Grocery", Json{{"store_type", "grocery"}});
    addStore("store-gone", "Closed", Json{{"_deleted", 1}});
  }
  static Json boundTo(const std::string& store) { return Json{{"id", "u1"}, {"role", "manager"}, {"store_id", store}}; }
  // A null store_id makes this user unbound, so the stored id decides and every live store is
  // offered.
  static Json owner() { return Json{{"id", "owner"}, {"role", "store_owner"}, {"store_id", nullptr}}; }
};

TEST_F(StoreProfileTest, ResolutionFollowsTheUsersStoreThenTheStoredIdThenTheFirstStore) {
  const Json allStores = Json::array({Json{{"id", "store-a"}, {"name", "Ada Pharmacy"}},
                                      Json{{"id", "store-b"}, {"name", "Bola Grocery"}}});
  // Ids are held as Json so that null can stand for "none" and be compared directly. The stored
  // ids are optionals, matching what the preferences return.
  struct Case {
    const char* name;
    Json user;
    std::optional<std::string> storedBefore;
    Json activeId;  // expected, also given to the database core
    Json profileId;
    std::optional<std::string> storedAfter;
    Json available;
  };
  // For bound users the stored id stays as it was, even where it names another store, and no
  // stores are offered. For the others, a stored id that leads to no live store is replaced by
  // store-a, and the replacement is stored too.
  const Case cases[] = {
      {"bound user, stored id elsewhere", boundTo("store-a"), "store-b", "store-a", "store-a", "store-b", Json::array()},
      {"bound user whose store is not here", boundTo("store-x"), std::nullopt, "store-x", nullptr, std::nullopt,
       Json::array()},
      {"owner with a stored id", owner(), "store-b", "store-b", "store-b", "store-b", allStores},
      {"owner whose stored store was removed", owner(), "store-gone", "store-a", "store-a", "store-a", allStores},
      {"owner with nothing stored", owner(), std::nullopt, "store-a", "store-a", "store-a", allStores},
      {"nobody signed in yet", nullptr, std::nullopt, "store-a", "store-a", "store-a", allStores},
      {"a blank store id is no store", Json{{"id", "u2"}, {"store_id", ""}}, "store-b", "store-b", "store-b", "store-b",
       allStores},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resolving can store an id, so without this a case would start with what the one before it
    // left behind.
    platform.localStorage.clear();
    if (c.storedBefore) prefs::setStoredActiveStoreId(platform.localStorage, *c.storedBefore);
    ActiveStore active = resolveActiveStore(db, c.user);
    EXPECT_EQ(active.activeStoreId ? Json(*active.activeStoreId) : Json(), c.activeId);
    // The core must agree with the returned id, including for store-x, which has no row here.
    EXPECT_EQ(db.getActiveStoreId() ? Json(*db.getActiveStoreId()) : Json(), c.activeId);
    EXPECT_EQ(active.profile.is_null() ? Json() : active.profile["id"], c.profileId);
    EXPECT_EQ(prefs::getStoredActiveStoreId(platform.localStorage), c.storedAfter);
    EXPECT_EQ(active.availableStores, c.available);
  }
}

TEST_F(StoreProfileTest, TheContextCarriesTheProfileDefaultsAndTheStoreTypesWords) {
  prefs::setStoredActiveStoreId(platform.localStorage, "store-b");
  Json view = storeContextView(resolveActiveStore(db, owner()), platform.clock.nowMs());
  EXPECT_EQ(view["activeStoreId"], "store-b");
  EXPECT_EQ(view["storeProfile"]["name"], "Bola Grocery");
  EXPECT_EQ(view["storeType"], "grocery");
  EXPECT_EQ(view["terminology"]["products"], "Items");
  EXPECT_EQ(view["usesPrescriptions"], false);
  EXPECT_EQ(view["theme"], "default");
  EXPECT_EQ(view["isInitialized"], false);
  EXPECT_EQ(view["currency"], "NGN");
  EXPECT_TRUE(view["slugLockedUntil"].is_null());
  // Written straight to the table, which skips the checks and the queue that a real change goes
  // through.
  db.execute("UPDATE stores SET store_slug_changed_at = '2026-01-01T00:00:00.000Z' WHERE id = 'store-b'");
  // The lock that starts on 1 January runs to 1 July, and the fixture clock stands before that
  // date, so the day is shown.
  EXPECT_EQ(storeContextView(resolveActiveStore(db, owner()), platform.clock.nowMs())["slugLockedUntil"], "1 Jul 2026");

  // A device without any store: a pharmacy without a profile (the stored id
  // stays, for the store the next pull may bring).
  db.execute("DELETE FROM stores");
  view = storeContextView(resolveActiveStore(db, owner()), platform.clock.nowMs());
  EXPECT_TRUE(view["storeProfile"].is_null());
  EXPECT_EQ(view["activeStoreId"], "store-b");
  EXPECT_EQ(view["storeType"], "pharmacy");
  EXPECT_EQ(view["vatPercentage"], 0);
  EXPECT_EQ(view["terminology"]["category"], "Therapeutic Class");
}

TEST_F(StoreProfileTest, SwitchingMovesTheActiveStoreAndClearsOnlyTheCart) {
  auto& local = platform.localStorage;
  prefs::setStoredActiveStoreId(local, "store-a");
  local.set(prefs::StorageKeys::posCart, R"({"items":[1]})");
  // A draft under another key, there to show that switching removes the cart key and does not
  // clear the storage.
  local.set("vossil_audit_session_pending_ops", "[1]");

  ActiveStore active = switchStore(db, owner(), "store-b");
  EXPECT_EQ(active.activeStoreId, "store-b");
  EXPECT_EQ(active.profile["name"], "Bola Grocery");
  EXPECT_EQ(db.getActiveStoreId(), "store-b");
  EXPECT_EQ(prefs::getStoredActiveStoreId(local), "store-b");
  EXPECT_FALSE(local.get(prefs::StorageKeys::posCart));
  EXPECT_EQ(local.get("vossil_audit_session_pending_ops"), "[1]");
}

TEST_F(StoreProfileTest, SwitchingRefusesAStoreNotHereAndAUserOfAnotherStore) {
  prefs::setStoredActiveStoreId(platform.localStorage, "store-a");
  // store-gone does have a row, but it is marked deleted, so it is refused just like an id that
  // was never here.
  expectError([&] { switchStore(db, owner(), "store-gone"); }, ErrorCode::NotFound, "Store not found");
  expectError([&] { switchStore(db, boundTo("store-a"), "store-b"); }, ErrorCode::PermissionDenied,
              "Your account belongs to another store; it cannot switch stores.");
  // Both refusals happen before anything is written, so the stored id is the one set at the start.
  EXPECT_EQ(prefs::getStoredActiveStoreId(platform.localStorage), "store-a");
  // A user may "switch" to the store it belongs to.
  EXPECT_EQ(switchStore(db, boundTo("store-b"), "store-b").activeStoreId, "store-b");
}

TEST_F(StoreProfileTest, AnUpdateGoesThroughTheWritePathAndIsQueued) {
  db.setCurrentUser(Json{{"id", "u1"}});
  // One number and one boolean: the boolean has to arrive in the row as 1, while 7.5 goes through
  // unchanged to the row and to the queued payload.
  updateStore(db, "store-a", Json{{"vat_percentage", 7.5}, {"require_sale_notes", true}});
  Json row = storeRow("store-a");
  EXPECT_EQ(row["vat_percentage"], 7.5);
  EXPECT_EQ(row["require_sale_notes"], 1);
  EXPECT_EQ(row["_synced"], 0);
  Json queued = queueFor("stores");
  // Two changed columns make one queue entry, since the update is written once for the whole set.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["record_id"], "store-a");
  EXPECT_EQ(queued[0]["operation"], "UPDATE");
  EXPECT_EQ(queued[0]["payload"]["vat_percentage"], 7.5);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE table_name = 'stores' AND record_id = 'store-a'"), 1);
}

TEST_F(StoreProfileTest, ARefusedUpdateWritesNothing) {
  // The name alone would be acceptable. It is sent with a bad currency to show that one refused
  // value holds back the entire set.
  expectError([&] { updateStore(db, "store-a", Json{{"name", "New"}, {"currency", "JPY"}}); },
              ErrorCode::InvalidArgument, "Unknown currency \"JPY\"");
  expectError([&] { updateStore(db, "store-gone", Json{{"name", "New"}}); }, ErrorCode::NotFound, "Store not found");
  EXPECT_EQ(storeRow("store-a")["name"], "Ada Pharmacy");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
}

TEST_F(StoreProfileTest, UpdatingWithoutALoadedProfileIsReportedNotSkippedSilently) {
  platform::LogCapture logs;
  // The two ways to have no profile: no active id at all, and an id without a store row. Each must
  // throw, as a quiet return would look like a successful save.
  db.setActiveStoreId(std::nullopt);
  expectError([&] { updateActiveStore(db, Json{{"theme", "ocean"}}); }, ErrorCode::NotFound, kNoProfileMessage);
  db.setActiveStoreId("store-x");
  expectError([&] { updateActiveStore(db, Json{{"theme", "ocean"}}); }, ErrorCode::NotFound, kNoProfileMessage);
  // The message ends with the key of the refused change and leaves out its value.
  EXPECT_TRUE(logs.contains("[StoreContext] updateStoreProfile called with no storeProfile loaded - write skipped: theme"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
}

TEST_F(StoreProfileTest, ReadsSkipDeletedStoresAndKeepArrivalOrder) {
  EXPECT_EQ(getFirstStore(db)["id"], "store-a");
  EXPECT_TRUE(getStoreById(db, "store-gone").is_null());
  Json all = getAllStores(db);
  // Three stores were added and one is deleted, so two remain, with store-b second as it arrived.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["id"], "store-b");
}

}  // namespace
}  // namespace kelvane::settings
