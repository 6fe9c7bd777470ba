// The pull against scripted pages: what each page writes, how windows and
// cursors move, what shields a local edit, and how bad pages are refused.
#include "sync/pull.h"

#include <gtest/gtest.h>

#include "store/preferences.h"
#include "store/sync_queue.h"
#include "sync/conflicts.h"
#include "sync/pull_windows.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::sync {
namespace {

using platform::FakeHttpClient;
using platform::HttpRequest;
using testing::kStore;

// The server time that `page` stamps by default. It is later than the 07:00 `updated_at` of the
// default rows, so a window completed at the server's time can't be mistaken for one that stopped
// at a row's time.
const std::string kT1 = "2026-12-21 08:00:00";

// The defaults give two calls the same `updated_at`, so a cursor over these rows has to tell them
// apart by id.
Json product(const std::string& id, const std::string& name, int64_t version = 2,
             const std::string& updatedAt = "2026-12-21 07:00:00") {
  return Json{{"id", id},         {"name", name},           {"store_id", kStore}, {"_version", version},
              {"_deleted", false}, {"updated_at", updatedAt}, {"selling_price", 100}};
}

// An empty `has_more` means that no table has further rows, so a single default page drains the
// tables it carries. Tests that need another request pass the table with `true`.
Json page(Json changes, Json hasMore = Json::object(), const std::string& ts = kT1) {
  return Json{{"changes", std::move(changes)}, {"has_more", std::move(hasMore)}, {"server_timestamp", ts}};
}

struct PullTest : testing::SyncDevice {
  // Gives null when the table has no `_sync_state` row for this store, which is how the tests
  // below recognise a window that was held back and never saved.
  Json window(const std::string& table) {
    return row("SELECT last_synced_at, server_cursor, rewind_count FROM _sync_state WHERE store_id = ? AND "
               "table_name = ?",
               Json::array({kStore, table}));
  }
  // Selects `_synced` along with the data because a pulled row must land as already synced (1); a
  // 0 would mark it as a local change.
  Json products() { return db.query("SELECT id, name, _synced, _version, _deleted FROM products ORDER BY id"); }
  void acceptPushes() { acceptAll(); }
};

// `has_more` is true on the first page and false on the second, so the window may complete only
// after the second. p3 carries version 7 to show that the stored version is the server's and not a
// local count.
TEST_F(PullTest, PagesApplyWithServerVersionsAndWindowsCompleteWhenTheTableDrains) {
  pullPages({page({{"products", {product("p1", "A"), product("p2", "B")}}}, {{"products", true}}),
             page({{"products", {product("p3", "C", 7, "2026-12-21 07:30:00")}}}, {{"products", false}},
                  "2026-12-21 09:00:00")});
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(result.pulled, 3);
  EXPECT_EQ(products(), Json::array({Json{{"id", "p1"}, {"name", "A"}, {"_synced", 1}, {"_version", 2}, {"_deleted", 0}},
                                     Json{{"id", "p2"}, {"name", "B"}, {"_synced", 1}, {"_version", 2}, {"_deleted", 0}},
                                     Json{{"id", "p3"}, {"name", "C"}, {"_synced", 1}, {"_version", 7}, {"_deleted", 0}}}));
  std::vector<Json> bodies = pullBodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The cursor is the last row of the page. p1 and p2 share one `updated_at`, so the time alone
  // could not say where the page ended; the id settles it. The offset counts the rows already
  // received, here 2.
  EXPECT_EQ(bodies[1]["page_cursor"]["products"], (Json{{"updated_at", "2026-12-21 07:00:00"}, {"id", "p2"}}));
  EXPECT_EQ(bodies[1]["page_offset"]["products"], 2);
  // The first page's time is the run's window time.
  EXPECT_EQ(window("products"), (Json{{"last_synced_at", kT1}, {"server_cursor", nullptr}, {"rewind_count", 0}}));
  // Applying a pulled row must not queue it, or the device would push the server's own data back
  // to it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
  // The next run asks only for what changed since.
  http.clearRequests();
  pullPages({page(Json::object())});
  engine->sync();
  // Comparing the whole object also shows that tables which appeared on no page were given no
  // window.
  EXPECT_EQ(pullBodies().at(0)["last_synced"], (Json{{"products", kT1}}));
}

// The queue row is the shield. It has to outlive the push step of the run, so the push is answered
// with `success: false`, and the pull of the same run then meets a record with an unsent edit.
TEST_F(PullTest, AQueuedLocalEditShieldsItsRecordAndHoldsTheWindowUntilPushed) {
  syncedProduct("p1");
  store::update(db, "products", "p1", Json{{"name", "Local name"}});
  // The push is refused for now, so the edit stays queued.
  http.on("POST", "/app/sync/push", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"success", false}, {"message", "busy"}});
  });
  pullPages({page({{"products", {product("p1", "Server name", 3)}}})});
  engine->sync();
  // The local write stored "Local name" in lower case, while a pulled name keeps its capitals. The
  // lower-case value therefore shows that the server's row did not get in.
  EXPECT_EQ(row("SELECT name FROM products WHERE id = 'p1'")["name"], "local name");
  // This is the first run, so a held window means no row at all. Had it moved to kT1, the next run
  // would ask only for later changes and version 3 of p1 would be lost to this device.
  EXPECT_TRUE(window("products").is_null());

  // Once the push lands, the next pull applies the server's row.
  acceptPushes();
  engine->sync(SyncOptions{.manual = true});
  // No new page was scripted: the same answer is served again, and it applies now because the
  // queue row is gone.
  EXPECT_EQ(row("SELECT name, _version FROM products WHERE id = 'p1'"), (Json{{"name", "Server name"}, {"_version", 3}}));
  EXPECT_EQ(window("products")["last_synced_at"], kT1);
}

// The server's quantity of 999 and the queued quantity of 4 are both decoys. The right figure
// comes only from the movements, so either number in the result would mean that a quantity was
// copied instead of derived.
TEST_F(PullTest, MovementsDeriveBatchQuantitiesAndAQuantityOnlyEditDoesNotShieldTheBatch) {
  syncedProduct("p1");
  db.execute("INSERT INTO stock_batches (id, product_id, store_id, quantity, cost_price, _synced) "
             "VALUES ('b1', 'p1', ?, 0, 5, 1)", Json::array({kStore}));
  // The queued payload holds nothing but `quantity` and the bookkeeping fields `updated_at` and
  // `_version`. That is what makes it a quantity-only update; another column in it would shield b1
  // from the pull.
  store::appendQueueRow(db, "stock_batches", "b1", "UPDATE", R"({"quantity":4,"updated_at":"t","_version":1})",
                        platform::toIsoUtc(p.clock.nowMs()));
  http.on("POST", "/app/sync/push", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"success", false}, {"message", "busy"}});
  });
  auto movement = [](const std::string& id, const std::string& batch, int64_t qty) {
    return Json{{"id", id}, {"stock_batch_id", batch}, {"product_id", "p1"}, {"movement_type", "purchase"},
                {"quantity", qty}, {"store_id", kStore}, {"_version", 1}, {"updated_at", "2026-12-21 07:00:00"}};
  };
  // The movement of b2 arrives in the same page as b2 itself; the stock_batches rows are applied first.
  pullPages({page({{"stock_movements", {movement("m1", "b1", 6), movement("m2", "b2", 4), movement("m3", "b9", 2)}},
                   {"stock_batches",
                    {Json{{"id", "b1"}, {"product_id", "p1"}, {"store_id", kStore}, {"cost_price", 7}, {"quantity", 999},
                          {"_version", 2}},
                     Json{{"id", "b2"}, {"product_id", "p1"}, {"store_id", kStore}, {"quantity", 999}, {"_version", 1}}}}})});
  engine->sync();
  // b1 is 0 + 6 = 6 and b2 is 0 + 4 = 4. The cost of 7 on b1 shows that the rest of the server's
  // row was applied in spite of the queued update.
  EXPECT_EQ(db.query("SELECT id, quantity, cost_price FROM stock_batches ORDER BY id"),
            Json::array({Json{{"id", "b1"}, {"quantity", 6}, {"cost_price", 7.0}},
                         Json{{"id", "b2"}, {"quantity", 4}, {"cost_price", nullptr}}}));
  // b9 has not arrived: its delta waits.
  EXPECT_EQ(db.query("SELECT movement_id, stock_batch_id, quantity FROM _pending_stock_deltas"),
            Json::array({Json{{"movement_id", "m3"}, {"stock_batch_id", "b9"}, {"quantity", 2.0}}}));
}

// The delta starts at 8 attempts so that two runs reach the limit: the first makes it 9, the
// second 10, and the tenth rewinds the `stock_batches` window so that the missing batch can be
// fetched again.
TEST_F(PullTest, AStockDeltaWhoseBatchNeverArrivesRewindsTheBatchWindowOnItsTenthAttempt) {
  db.execute("INSERT INTO _pending_stock_deltas (movement_id, stock_batch_id, quantity, attempts) "
             "VALUES ('m1', 'b-missing', 3, 8)");
  // No pages with rows are scripted, so this also shows that waiting deltas are tried again in
  // runs that pull nothing.
  for (int run = 0; run < 2; ++run) engine->sync();
  EXPECT_EQ(row("SELECT attempts FROM _pending_stock_deltas")["attempts"], 10);
  EXPECT_EQ(window("stock_batches")["rewind_count"], 1);
  std::vector<std::string> reports;
  for (const auto& r : p.crashReporter.reports()) reports.push_back(r.message);
  // The message names both the movement and the batch, which is what someone needs to trace the
  // missing row.
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      "Pull deferred stock delta unresolved: movement m1 still has no stock_batches row b-missing"),
            reports.end());
}

// `updatedAt` can be set so that movements on successive pages move the cursor forward. The batch
// id decides the path: one unknown to the device defers the delta, a known one is counted at once.
Json movementOf(const std::string& id, const std::string& batch, int64_t qty,
                const std::string& updatedAt = "2026-12-21 07:00:00") {
  return Json{{"id", id},        {"stock_batch_id", batch}, {"product_id", "p1"}, {"movement_type", "purchase"},
              {"quantity", qty}, {"store_id", kStore},      {"_version", 1},      {"updated_at", updatedAt}};
}

// Fault pinned down: the movements window advanced in the page that deferred
// a delta, so a run cut short before the deltas were settled never fetched
// those movements again.
TEST_F(PullTest, WhileStockDeltasAreDeferredTheMovementsWindowMovesOnlyWithTheirSettlement) {
  // The page defers m1's delta, then the next page is garbage: the run ends
  // with the movements position still where it was before the run.
  pullPages({page({{"stock_movements", {movementOf("m1", "b-late", 3)}}}, {{"stock_movements", true}}),
             Json("<html>oops</html>")});
  EXPECT_FALSE(engine->sync().success);
  // The first page did commit: its movement is stored while the window has not moved. The gap is
  // deliberate, since the deferred delta still needs a run that reaches the closing transaction.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements"), 1);
  EXPECT_TRUE(window("stock_movements").is_null());

  // A run that drains completes the window in the closing transaction, with
  // the delta's attempt counted there too.
  http.clearRequests();
  pullPages({page({{"stock_movements", {movementOf("m1", "b-late", 3)}}}, {{"stock_movements", true}}),
             page({{"stock_movements", {movementOf("m2", "b-late", 1, "2026-12-21 07:10:00")}}},
                  {{"stock_movements", false}})});
  ASSERT_TRUE(engine->sync().success);
  // Checked before the next line because `contains` is also false on a value that is not an
  // object; without this check, a missing `page_cursor` would pass unnoticed.
  EXPECT_TRUE(pullBodies().at(0)["page_cursor"].is_object());
  EXPECT_FALSE(pullBodies().at(0)["page_cursor"].contains("stock_movements"));
  EXPECT_EQ(window("stock_movements"), (Json{{"last_synced_at", kT1}, {"server_cursor", nullptr}, {"rewind_count", 0}}));
  // m1 arrived in both runs, yet has one delta row with one attempt. The run that was cut short
  // never reached the closing transaction, so it counted no attempt, and the second delivery did
  // not add a second delta.
  EXPECT_EQ(db.query("SELECT movement_id, attempts FROM _pending_stock_deltas ORDER BY movement_id"),
            Json::array({Json{{"movement_id", "m1"}, {"attempts", 1}}, Json{{"movement_id", "m2"}, {"attempts", 1}}}));

  // Without deferred deltas the window moves page by page as before.
  db.execute("DELETE FROM _pending_stock_deltas");
  // Clears the completed window as well, so that the cursor checked below can only come from the
  // run that follows.
  db.execute("DELETE FROM _sync_state");
  db.execute("INSERT INTO stock_batches (id, product_id, store_id, quantity, _synced) VALUES ('b1', 'p1', ?, 0, 1)",
             Json::array({kStore}));
  pullPages({page({{"stock_movements", {movementOf("m3", "b1", 2)}}}, {{"stock_movements", true}}),
             Json("<html>oops</html>")});
  EXPECT_FALSE(engine->sync().success);
  // The first page's position survives the garbage after it because b1 exists and nothing was
  // deferred. The column holds the cursor as JSON text, hence the `dump()`.
  EXPECT_EQ(window("stock_movements")["server_cursor"], (Json{{"updated_at", "2026-12-21 07:00:00"}, {"id", "m3"}}).dump());
}

// A sale that went out owing 4 units at cost 100; the delivery that settled
// them cost 120. Every row arrives from another till.
Json settledSalePage(bool withSettlement) {
  // The owed movement names no batch, since the goods were not in stock when they were sold. It is
  // tied to the sale by `reference_id`.
  Json movements = {Json{{"id", "owed"}, {"product_id", "p1"}, {"movement_type", "sale"}, {"quantity", 4},
                         {"unit_cost", 100}, {"reference_type", "backorder"}, {"reference_id", "s1"},
                         {"store_id", kStore}, {"_version", 1}}};
  // The settlement takes the 4 units from b1 at their real cost and names the sale in
  // `reference_id`, which is the key the re-costing needs to find it. b1 travels on the same page,
  // so the delta has a batch to land on.
  if (withSettlement)
    movements.push_back(Json{{"id", "settle"}, {"stock_batch_id", "b1"}, {"product_id", "p1"},
                             {"movement_type", "adjustment"}, {"quantity", -4}, {"unit_cost", 120},
                             {"reference_type", "backorder_settlement"}, {"reference_id", "s1"},
                             {"store_id", kStore}, {"_version", 1}});
  return page({{"products", {product("p1", "Amoxicillin")}},
               {"stock_batches", {Json{{"id", "b1"}, {"product_id", "p1"}, {"store_id", kStore}, {"_version", 1}}}},
               {"sales", {Json{{"id", "s1"}, {"transaction_number", "T-1"}, {"subtotal", 200}, {"total_amount", 200},
                               {"store_id", kStore}, {"_version", 1}}}},
               {"sale_items", {Json{{"id", "si1"}, {"sale_id", "s1"}, {"product_id", "p1"}, {"quantity", 10},
                                    {"unit_price", 20}, {"cost_price", 100}, {"total_price", 200},
                                    {"store_id", kStore}, {"_version", 1}}}},
               {"stock_movements", movements}});
}

// Ten units were sold, first costed at 100 each. Once four of them turn out to cost 120, the item
// is worth 6 × 100 + 4 × 120 = 1080, or 108 a unit.
TEST_F(PullTest, ASettlementArrivingByPullRecostsItsSaleInThePageThatBroughtIt) {
  // The page after the settlement fails: the re-costing committed with its page all the same.
  pullPages({page(settledSalePage(true)["changes"], {{"products", true}}), Json("<html>oops</html>")});
  EXPECT_FALSE(engine->sync().success);
  EXPECT_EQ(row("SELECT cost_price FROM sale_items WHERE id = 'si1'")["cost_price"], 108.0);  // 100 + 4 × 20 ÷ 10
  // The new cost goes to the cloud like any local write.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'sale_items' AND record_id = 'si1'"), 1);

  // A settlement or item missing the keys the re-costing reads is applied and re-costs nothing.
  db.execute("DELETE FROM _sync_queue");
  pullPages({page({{"stock_movements", {Json{{"id", "settle-x"}, {"product_id", "p1"}, {"movement_type", "adjustment"},
                                             {"quantity", -1}, {"reference_type", "backorder_settlement"},
                                             {"store_id", kStore}}}},
                   {"sale_items", {Json{{"id", "si-x"}, {"product_id", "p1"}, {"quantity", 1}}}}})});
  ASSERT_TRUE(engine->sync().success);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE id = 'settle-x'"), 1);
  // A re-costing queues its change like a local write, so an empty queue shows that none took
  // place. `settle-x` has no `reference_id` and `si-x` no `sale_id`, so neither leads to a sale.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);

  // A page without a settlement leaves the sale at its cost.
  db.execute("DELETE FROM _sync_queue");
  // The settlement stored by the first run has to go too; left in place, it could still raise the
  // cost when the sale's item arrives again.
  db.execute("DELETE FROM stock_movements");
  db.execute("UPDATE sale_items SET cost_price = 100");
  pullPages({settledSalePage(false)});
  ASSERT_TRUE(engine->sync().success);
  EXPECT_EQ(row("SELECT cost_price FROM sale_items WHERE id = 'si1'")["cost_price"], 100.0);
}

// Fault pinned down: inside the page's transaction a failure on the second
// sale left the first one re-costed (and queued) while the failure was
// reported as a rolled-back re-costing.
TEST_F(PullTest, AReCostingFailureUndoesOnlyTheReCostingAndThePageStillLands) {
  // A second settled sale, s2, whose item this device refuses to re-cost.
  Json changes = settledSalePage(true)["changes"];
  // Makes the second sale from the rows of the first. The suffix goes on the row's own id and on
  // its links to the sale, so s1-2, si1-2 and their movements belong together, while the product
  // and batch stay shared.
  auto renamed = [](Json rowJson, const std::string& suffix) {
    for (const char* key : {"id", "sale_id", "reference_id"})
      if (rowJson.contains(key)) rowJson[key] = rowJson[key].get<std::string>() + suffix;
    if (rowJson.contains("transaction_number")) rowJson["transaction_number"] = "T-2";
    return rowJson;
  };
  // Loops over a copy of the list, because `push_back` on the array being walked would invalidate
  // its iterators and the loop would also meet the rows it adds.
  for (const char* table : {"sales", "sale_items", "stock_movements"})
    for (const Json& r : Json(changes[table])) changes[table].push_back(renamed(r, "-2"));
  // The trigger fires on updates of `cost_price` only, so the pulled insert of si1-2 passes and
  // just its re-costing fails. `RAISE(ABORT)` undoes the failing statement alone, so taking back
  // the earlier re-costing of si1 needs a rollback of its own.
  db.execute("CREATE TRIGGER refuse_recost BEFORE UPDATE OF cost_price ON sale_items WHEN OLD.id = 'si1-2' BEGIN "
             "SELECT RAISE(ABORT, 'cost locked'); END");
  pullPages({page(changes)});
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  // Both items stand at the pulled cost of 100. A 108 on si1 would mean that the first sale's
  // re-costing outlived the failure of the second.
  EXPECT_EQ(db.query("SELECT id, cost_price FROM sale_items ORDER BY id"),
            Json::array({Json{{"id", "si1"}, {"cost_price", 100.0}}, Json{{"id", "si1-2"}, {"cost_price", 100.0}}}));
  // The audit entries and queue rows of the undone re-costing must vanish with it, or the device
  // would log and push a cost it does not hold.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE table_name = 'sale_items'"), 0);
  // Two movements for each of the two sales: the page's own rows stay.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
  EXPECT_EQ(window("sale_items")["last_synced_at"], kT1);
  bool reported = false;
  for (const auto& r : p.crashReporter.reports())
    if (r.tags.value("area", "") == "sync-pull-recost" && r.message.find("cost locked") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
}

TEST_F(PullTest, BadRecordsAreSkippedWithTheirReasonAndTheRestOfThePageApplies) {
  // 11 MiB, well over the 1 MiB (1048576 bytes) that a pulled text may have.
  std::string huge(11 * 1024 * 1024, 'x');
  // Each entry breaks a different check, and the pages below pick them by index; bad[3] is the
  // oversized one. Keep the order when adding a case.
  Json bad = {
      Json{{"name", "no id"}, {"_version", 1}},
      Json{{"id", "p-version"}, {"name", "x"}, {"_version", "seven"}},
      Json{{"id", "p-type"}, {"name", "x"}, {"selling_price", "cheap"}},
      Json{{"id", "p-huge"}, {"name", huge}},
      Json("not an object"),
  };
  Json good = product("p-ok", "Fine");
  // An unknown column must not cost the record: it is dropped and the rest of the row is written.
  good["column_from_the_future"] = "ignored";
  // The server's `_synced` must not be taken over. The row is expected with 1, whatever the page
  // says.
  good["_synced"] = 0;
  bad.push_back(good);
  // The page's body is larger than the parser admits: it goes in two pages.
  pullPages({page({{"products", Json::array({bad[0], bad[1], bad[2], bad[4], good})},
                   {"loyalty_wallets", {Json{{"id", "w1"}}}},
                   {"_sync_queue", {Json{{"id", 1}, {"table_name", "products"}}}}},
                  {{"products", true}}),
             page({{"products", Json::array({bad[3]})}})});
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(products(), Json::array({Json{{"id", "p-ok"}, {"name", "Fine"}, {"_synced", 1}, {"_version", 2}, {"_deleted", 0}}}));
  // The page carried a row for `_sync_queue`, which does exist on this device. The empty queue
  // shows that a page cannot write to the device's own sync tables.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
  EXPECT_TRUE(logs.contains("[SyncPull] Skipped a products record: the record has no id"));
  EXPECT_TRUE(logs.contains("[SyncPull] Skipped a products record: _version is not a number"));
  EXPECT_TRUE(logs.contains("[SyncPull] Skipped a products record: the value of selling_price is not a number"));
  EXPECT_TRUE(logs.contains("[SyncPull] Skipped a products record: the value of name is larger than 1048576 bytes"));
  EXPECT_TRUE(logs.contains("[SyncPull] Skipping \"loyalty_wallets\": this device has no local schema for it."));
  EXPECT_TRUE(logs.contains("[SyncPull] Skipping \"_sync_queue\": this device has no local schema for it."));
  // Records that can never be applied do not hold the window back.
  EXPECT_EQ(window("products")["last_synced_at"], kT1);
}

// In each case a good first page is followed by a bad second one, so the test sees both sides:
// what was committed stays, and the failed page adds nothing.
TEST_F(PullTest, ABadPageChangesNothingAndTheNextRunStartsFromTheLastSavedPosition) {
  struct Case {
    const char* what;
    Json secondPage;  // text: sent as the raw body
    // Empty when only the failure matters and the wording of the message is not compared.
    std::string error;
  } cases[] = {
      {"not JSON", Json("<html>oops</html>"), ""},
      {"changes not an object", Json{{"changes", Json::array()}, {"server_timestamp", kT1}},
       "The pull answer's changes are not an object"},
      {"a table that is not a list", Json{{"changes", {{"products", {{"id", "p9"}}}}}, {"server_timestamp", kT1}},
       "The pull answer's products changes are not a list"},
  };
  for (const auto& c : cases) {
    // Each case leaves p1 and its cursor behind, so both tables are emptied; otherwise a later
    // case could pass on the leftovers of the one before.
    db.execute("DELETE FROM products");
    db.execute("DELETE FROM _sync_state");
    pullPages({page({{"products", {product("p1", "A")}}}, {{"products", true}}), c.secondPage});
    SyncResult result = engine->sync();
    EXPECT_FALSE(result.success) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(result.error, c.error) << c.what;
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 1) << c.what;
    // The cursor still points at p1, the last row of the good page, and that is where the next run
    // picks up.
    EXPECT_EQ(window("products")["server_cursor"], (Json{{"updated_at", "2026-12-21 07:00:00"}, {"id", "p1"}}).dump())
        << c.what;
  }
}

// Unlike a bad record, which is skipped with a reason, an error of the database itself fails the
// whole page, so the product that shares the page with the customer must be absent too.
TEST_F(PullTest, AFailureInsideAPageRollsBackItsRowsAndItsWindows) {
  // A fault of this device's own database while the page is written.
  db.execute("CREATE TRIGGER break_customers AFTER INSERT ON customers BEGIN "
             "UPDATE no_such_table SET x = 1; END");
  pullPages({page({{"products", {product("p1", "A")}},
                   {"customers", {Json{{"id", "c1"}, {"first_name", "Ada"}, {"store_id", kStore}}}}})});
  SyncResult result = engine->sync();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "no such table: main.no_such_table");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_state"), 0);
  EXPECT_TRUE(logs.contains("Failed to apply pull changes: no such table"));
}

TEST_F(PullTest, PulledRowsReachTheTableListenersSoTheSearchIndexRefreshes) {
  std::vector<std::string> seen;
  // The listener may be called more than once in a run, so the tables are collected across calls.
  // It holds a reference to the local `seen`, while `db` belongs to the fixture and outlives it,
  // so it is removed before the test ends.
  auto unsubscribe = db.addSyncQueueChangeListener([&](const std::vector<std::string>& tables) {
    seen.insert(seen.end(), tables.begin(), tables.end());
  });
  pullPages({page({{"products", {product("p1", "A")}}})});
  engine->sync();
  unsubscribe();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "products"), seen.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      std::string(kSyncCompletedEvent) + " " + Json{{"updatedTables", {"products"}}}.dump()),
            events.end());
}

// "pain relief" and " Pain Relief " count as the same name once outer spaces and case are ignored.
// The pulled id wins, and products that pointed at the local category must follow it.
TEST_F(PullTest, DuplicateCategoriesMergeByNameIntoThePulledRow) {
  db.execute("INSERT INTO categories (id, name, store_id) VALUES ('c-local', 'pain relief', ?)", Json::array({kStore}));
  db.execute("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('p1', 'A', ?, 'c-local', 1)",
             Json::array({kStore}));
  // The queued insert stands for a category the server has never seen. The push is refused below
  // so that the duplicate is still there when the pulled one arrives.
  store::appendQueueRow(db, "categories", "c-local", "INSERT", R"({"name":"pain relief"})", "t");
  http.on("POST", "/app/sync/push", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"success", false}, {"message", "later"}});
  });
  pullPages({page({{"categories", {Json{{"id", "c-cloud"}, {"name", " Pain Relief "}, {"store_id", kStore}, {"_version", 1}}}}})});
  engine->sync();
  EXPECT_EQ(db.query("SELECT id FROM categories"), Json::array({Json{{"id", "c-cloud"}}}));
  EXPECT_EQ(row("SELECT category_id FROM products WHERE id = 'p1'")["category_id"], "c-cloud");
  // The queue row has to go with the merged category, or the next push would create the duplicate
  // in the cloud.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'categories'"), 0);
}

// The answer both names the refused store and carries it as a deleted row, so the refusal can say
// that the store is gone and not merely closed to this account.
TEST_F(PullTest, AStoreRefusalForgetsOtherWindowsAndKeepsTheLastSyncTime) {
  db.execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'sales', 't0'), "
             "(?, 'stores', 't0')", Json::array({kStore, kStore}));
  Json answer = page({{"stores", {Json{{"id", kStore}, {"name", "Main"}, {"_deleted", true}, {"_version", 2}},
                                  Json{{"id", "s2"}, {"name", "Branch"}, {"_version", 1}}}}});
  answer["refused_store_id"] = kStore;
  pullPages({answer, page(Json::object())});
  SyncResult result = engine->sync();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Sync is paused: this device's store is no longer available to your account.");
  ASSERT_TRUE(result.refusal);
  EXPECT_TRUE(result.refusal->storeDeleted);
  // The deleted store is left out of the choices, so the user is offered only s2.
  EXPECT_EQ(result.refusal->accessibleStores, Json::array({Json{{"id", "s2"}, {"name", "Branch"}}}));
  EXPECT_TRUE(window("sales").is_null());
  // A refused run must not stamp a sync time, since it did not bring the device up to date.
  EXPECT_FALSE(store::preferences::getLastSyncTime(p.localStorage));
  EXPECT_EQ(engine->lastOutcome()["reason"], "store_refused");
}

// The same slug collides on every run. With `kUniqueSkipLimit` at 5, the first five failures hold
// the window back in case the clash clears up; on the sixth the record is given up, so one row
// cannot block the table for good.
TEST_F(PullTest, ARecordHittingAUniqueConstraintSixTimesIsGivenUpAndTheTableCompletes) {
  db.execute("UPDATE stores SET store_slug = 'main' WHERE id = ?", Json::array({kStore}));
  pullPages({page({{"stores", {Json{{"id", "s2"}, {"name", "Other"}, {"store_slug", "main"}, {"_version", 1}}}}})});
  for (int run = 1; run <= 6; ++run) {
    engine->sync();
    EXPECT_EQ(window("stores").is_null(), run <= 5) << "run " << run;
  }
  EXPECT_TRUE(logs.contains("[Sync] Skipped inserting record in stores due to unique constraint:"));
}

TEST_F(PullTest, ARunStopsAtThePageLimitAndTheNextResumesFromTheSavedCursor) {
  // Shared with the handler by value, because the handler is kept in the fixture's client and may
  // outlive this function's locals.
  auto served = std::make_shared<int>(0);
  http.on("POST", "/app/sync/pull", [served](const HttpRequest&) {
    ++*served;
    std::string id = "p" + std::to_string(*served);
    // `has_more` is true on each answer, so nothing but the page limit can end the run. The ids
    // differ from page to page, so the cursor moves even though `updated_at` stays the same.
    return FakeHttpClient::json(200, page({{"products", {product(id, id)}}}, {{"products", true}}));
  });
  engine->sync();
  EXPECT_EQ(*served, kMaxPullPages);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), kMaxPullPages);
  http.clearRequests();
  engine->sync();
  // The first run ended on p1000. Its cursor was committed with that page, so the next run goes on
  // from there instead of starting over.
  EXPECT_EQ(pullBodies().at(0)["page_cursor"]["products"]["id"], "p1000");
}

TEST(PullWindows, ThreeRewindsWithoutACleanCompletionRestoreTheBaseline) {
  platform::TestPlatform p;
  platform::LogCapture logs;
  store::Database db{p.ports(), p.dir.file("k.db")};
  db.initDatabase();
  completeWindow(db, "s", "sale_items", "t-base");
  // The first rewind clears `last_synced_at` and keeps "t-base" in `rewound_from`. The next two
  // find the time already cleared and must not overwrite the baseline with null.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rewindPullWindow(db, "s", "sale_items", "version_conflict"));
  auto state = [&] {
    return db.query("SELECT last_synced_at, rewind_count, rewound_from FROM _sync_state")[0];
  };
  EXPECT_EQ(state(), (Json{{"last_synced_at", nullptr}, {"rewind_count", 3}, {"rewound_from", "t-base"}}));
  restoreExhaustedPullWindows(db, "s");
  // Restoring puts the baseline back but leaves the count at 3. That count is what makes the next
  // rewind refuse; resetting it here would let the table go through full pulls again and again.
  EXPECT_EQ(state(), (Json{{"last_synced_at", "t-base"}, {"rewind_count", 3}, {"rewound_from", nullptr}}));
  EXPECT_EQ(p.crashReporter.reports().size(), 1u);
  // A fourth rewind is refused and keeps the incremental pull going.
  EXPECT_FALSE(rewindPullWindow(db, "s", "sale_items", "version_conflict"));
  EXPECT_EQ(state()["last_synced_at"], "t-base");
  completeWindow(db, "s", "sale_items", "t-new");
  // Only a clean completion sets the count to 0 and so makes rewinds possible again.
  EXPECT_EQ(state(), (Json{{"last_synced_at", "t-new"}, {"rewind_count", 0}, {"rewound_from", nullptr}}));
}

TEST(ConflictStore, KeepsAtMost500RowsDroppingResolvedThenOldestFirst) {
  platform::TestPlatform p;
  store::Database db{p.ports(), p.dir.file("k.db")};
  db.initDatabase();
  db.transaction([&] {
    for (int i = 0; i < 500; ++i) {
      recordTerminalConflict(db, {"products", "p" + std::to_string(i), "version_conflict", "name"});
      // Gives each conflict its own time, so that "oldest" has one clear answer.
      p.clock.advance(1);
    }
  });
  resolveConflictsForRecords(db, {{"products", "p250"}});
  // Row 501 goes over the limit and pushes out p250, the only resolved one, although p0 is older.
  // The insert after it finds no resolved row left and drops p0.
  recordTerminalConflict(db, {"products", "p-new", "stale_timestamp", std::nullopt});
  recordTerminalConflict(db, {"products", "p-newer", "stale_timestamp", std::nullopt});
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM _sync_conflicts")[0]["n"], 500);
  Json left = db.query("SELECT record_id FROM _sync_conflicts WHERE record_id IN ('p250', 'p0', 'p1', 'p-newer') ORDER BY id");
  EXPECT_EQ(left, Json::array({Json{{"record_id", "p1"}}, Json{{"record_id", "p-newer"}}}));
  Json unresolved = getUnresolvedConflicts(db, "products", {"p1", "p-new"});
  ASSERT_EQ(unresolved.size(), 2u);
  EXPECT_EQ(unresolved[0]["record_id"], "p1");
  EXPECT_TRUE(conflictTouchedField(unresolved[0], "name"));
  EXPECT_FALSE(conflictTouchedField(unresolved[0], "quantity_received"));
  // p-new was recorded without a field list. What it touched is unknown, so it counts as touching
  // whichever field is asked about.
  EXPECT_TRUE(conflictTouchedField(unresolved[1], "anything"));
  // The names come out sorted, and `_version` is left out because it is bookkeeping and not an
  // edit. With nothing else in the payload there is no list at all, rather than an empty one.
  EXPECT_EQ(conflictFieldList(Json{{"b", 1}, {"a", 2}, {"_version", 3}}), "a,b");
  EXPECT_EQ(conflictFieldList(Json{{"_version", 3}}), std::nullopt);
}

}  // namespace
}  // namespace kelvane::sync
