// The legacy store attribution before a push and the pruning of old
// synchronised activity-log rows after a run.
#include "sync/housekeeping.h"

#include <gtest/gtest.h>

#include "store/preferences.h"
#include "store/sync_queue.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::sync {
namespace {

using testing::kStore;

struct HousekeepingTest : testing::SyncDevice {
  // The queued payload has no store_id key at all, so a test can tell whether attribution added
  // one. With queuedInsert false the product has no queue row and the join on the queue passes it
  // over.
  void storelessProduct(const std::string& id, bool queuedInsert) {
    db.execute("INSERT INTO products (id, name, _synced) VALUES (?, ?, 0)", Json::array({id, "Product " + id}));
    if (queuedInsert)
      store::appendQueueRow(db, "products", id, "INSERT", R"({"id":")" + id + R"(","name":"x"})",
                            "2026-01-15T09:00:00.000Z");
  }
  void evidence(const std::string& table, const std::string& id, const std::string& product, const Json& store) {
    if (table == "stock_batches")
      db.execute("INSERT INTO stock_batches (id, product_id, store_id, quantity) VALUES (?, ?, ?, 1)",
                 Json::array({id, product, store}));
    else
      db.execute("INSERT INTO stock_movements (id, product_id, store_id, quantity, movement_type) "
                 "VALUES (?, ?, ?, 1, 'purchase')",
                 Json::array({id, product, store}));
  }
  // A product without a store answers a JSON null, which the tests compare with nullptr.
  Json productStore(const std::string& id) { return row("SELECT store_id FROM products WHERE id = ?", Json::array({id}))["store_id"]; }
  Json queuedPayload(const std::string& id) {
    return Json::parse(row("SELECT payload FROM _sync_queue WHERE record_id = ? AND operation = 'INSERT'",
                           Json::array({id}))["payload"].get<std::string>());
  }
  void auditRow(const std::string& id, const std::string& createdAt, int synced) {
    db.execute("INSERT INTO audit_logs (id, action, created_at, _synced) VALUES (?, 'UPDATE', ?, ?)",
               Json::array({id, createdAt, synced}));
  }
  // Sorted by id, so the result can be compared with a fixed array whatever order the rows were
  // inserted in.
  Json auditIds() {
    Json ids = Json::array();
    for (const Json& r : db.query("SELECT id FROM audit_logs ORDER BY id")) ids.push_back(r["id"]);
    return ids;
  }
};

// The second store is what gets past the check for at least two live stores. Each product then
// differs in its evidence or its queue state, so one call covers the accepted cases and the
// refused ones.
TEST_F(HousekeepingTest, AStorelessQueuedProductTakesTheOneStoreItsStockNames) {
  db.execute("INSERT INTO stores (id, name, _synced) VALUES ('s2', 'Branch', 1)");
  storelessProduct("p-batch", true);
  evidence("stock_batches", "b1", "p-batch", "s2");
  storelessProduct("p-movement", true);
  // Two movements naming the same store count as one answer, so this product is still attributed.
  evidence("stock_movements", "m1", "p-movement", kStore);
  evidence("stock_movements", "m2", "p-movement", kStore);
  storelessProduct("p-two-stores", true);
  evidence("stock_batches", "b2", "p-two-stores", "s2");
  evidence("stock_movements", "m3", "p-two-stores", kStore);
  storelessProduct("p-no-evidence", true);
  storelessProduct("p-not-queued", false);
  // This evidence would be enough by itself; the missing queued INSERT is what keeps the product
  // out.
  evidence("stock_batches", "b3", "p-not-queued", "s2");

  EXPECT_EQ(attributeStorelessProductsFromEvidence(db), 2);
  EXPECT_EQ(productStore("p-batch"), "s2");
  // The whole payload is compared, so the id and name already queued must survive the rewrite.
  EXPECT_EQ(queuedPayload("p-batch"), (Json{{"id", "p-batch"}, {"name", "x"}, {"store_id", "s2"}}));
  EXPECT_EQ(productStore("p-movement"), kStore);
  EXPECT_EQ(queuedPayload("p-movement")["store_id"], kStore);
  // Ambiguous or missing evidence, or a row the cloud already has, stays as it is.
  EXPECT_EQ(productStore("p-two-stores"), nullptr);
  EXPECT_FALSE(queuedPayload("p-two-stores").contains("store_id"));
  EXPECT_EQ(productStore("p-no-evidence"), nullptr);
  EXPECT_EQ(productStore("p-not-queued"), nullptr);
  // The second pass finds nothing left to do.
  EXPECT_EQ(attributeStorelessProductsFromEvidence(db), 0);
}

TEST_F(HousekeepingTest, OnADeviceWithOneStoreStorelessProductsAreLeftToThePush) {
  storelessProduct("p1", true);
  // The evidence names exactly one store, so a result of 0 can come only from the store count.
  evidence("stock_batches", "b1", "p1", kStore);
  EXPECT_EQ(attributeStorelessProductsFromEvidence(db), 0);
  EXPECT_EQ(productStore("p1"), nullptr);
}

TEST_F(HousekeepingTest, ThePushSendsTheAttributedStore) {
  db.execute("INSERT INTO stores (id, name, _synced) VALUES ('s2', 'Branch', 1)");
  storelessProduct("p1", true);
  evidence("stock_batches", "b1", "p1", "s2");
  acceptAll();
  // Attribution is not called here: the store can reach the request body only if the sync run does
  // the repair before it builds the push.
  ASSERT_TRUE(engine->sync().success);
  ASSERT_EQ(pushBodies().size(), 1u);
  EXPECT_NE(pushBodies()[0]["changes"].dump().find(R"("store_id":"s2")"), std::string::npos)
      << pushBodies()[0]["changes"].dump();
}

// The clock reads 2026-01-15T10:00:00Z: 730 days back is 2024-01-16T10:00:00Z.
TEST_F(HousekeepingTest, PruningDeletesOnlyOldRowsTheCloudHoldsAndNothingQueuedNamesInBatches) {
  auditRow("old-synced", "2023-06-01T00:00:00.000Z", 1);
  // As plain text a space sorts before T; this row checks that the second date form is understood
  // too.
  auditRow("old-space-format", "2023-06-01 00:00:00", 1);
  auditRow("old-unsynced", "2023-06-01T00:00:00.000Z", 0);
  auditRow("old-queued", "2023-06-01T00:00:00.000Z", 1);
  store::appendQueueRow(db, "audit_logs", "old-queued", "UPDATE", "{}", "2026-01-15T09:00:00.000Z");
  // Waiting for a retry, so this run's push leaves it queued.
  db.execute("UPDATE _sync_queue SET next_retry_at = '2099-01-01T00:00:00.000Z'");
  auditRow("recent", "2025-01-01T00:00:00.000Z", 1);
  // The helper takes a string, so the row goes in with a placeholder date and is set to NULL by
  // the next statement.
  auditRow("no-date", "", 1);
  db.execute("UPDATE audit_logs SET created_at = NULL WHERE id = 'no-date'");
  // With the two old synced rows above this makes 452 rows to delete, which takes one batch of 400
  // and one of 52.
  for (int i = 0; i < 450; ++i) auditRow("bulk-" + std::to_string(1000 + i), "2022-01-01T00:00:00.000Z", 1);

  // Pruning is reached through a full run, so this also shows that the engine calls it.
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(auditIds(), (Json{"no-date", "old-queued", "old-unsynced", "recent"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'audit_logs'"), 1);
  EXPECT_EQ(store::preferences::readJson(p.localStorage, store::preferences::StorageKeys::lastAuditLogPrune, nullptr),
            "2026-01-15T10:00:00.000Z");
}

TEST_F(HousekeepingTest, PruningRunsAtMostDailyAndNeverAheadOfTheNewestPullWindow) {
  const std::string key = store::preferences::StorageKeys::lastAuditLogPrune;
  struct Case {
    const char* what;
    Json lastPrune;            // null: never stored
    const char* newestWindow;  // "" for none
    bool pruned;
  } cases[] = {
      {"never pruned", nullptr, "", true},
      {"pruned an hour ago", "2026-01-15T09:00:00.000Z", "", false},
      {"pruned 25 hours ago", "2026-01-14T09:00:00.000Z", "", true},
      {"a stored time in the future", "2027-01-01T00:00:00.000Z", "", true},
      {"an unreadable stored time", "yesterday", "", true},
      // The cloud was last heard from in March 2024: the cut-off moves back to March 2022.
      {"an old pull window", nullptr, "2024-03-01 00:00:00", false},
  };
  // The tables are cleared and the preference set or removed for each case, because a call that
  // prunes stores a new time and a leftover pull window would lower the next reference.
  for (const auto& c : cases) {
    db.execute("DELETE FROM audit_logs");
    db.execute("DELETE FROM _sync_state");
    auditRow("old", "2023-06-01T00:00:00.000Z", 1);
    if (c.lastPrune.is_null())
      p.localStorage.remove(key);
    else
      store::preferences::writeJson(p.localStorage, key, c.lastPrune);
    if (*c.newestWindow)
      db.execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'products', ?)",
                 Json::array({kStore, c.newestWindow}));
    pruneSyncedAuditLogs(db);
    // The one row dates from 2023-06-01. The clock's own cut-off of 2024-01-16 would delete it,
    // but a window of 2024-03-01 less 730 days gives 2022-03-02, so it stays.
    EXPECT_EQ(auditIds().empty(), c.pruned) << c.what;
  }
}

}  // namespace
}  // namespace kelvane::sync
