// The push against the scripted service: what goes on the wire and what each
// answer settles in the queue, the records and the conflict store.
#include "sync/push.h"

#include <gtest/gtest.h>

#include "store/preferences.h"
#include "store/sync_queue.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::sync {
namespace {

using testing::kStore;
using platform::FakeHttpClient;
using platform::HttpRequest;
using platform::HttpResponse;

// Adds queue helpers to the shared device fixture. Tests queue rows, script the service's answer,
// run the engine and then look at the requests sent and the tables left behind.
struct PushTest : testing::SyncDevice {
  // Based on the fixture's clock rather than the real one; a negative offset lies in the past.
  std::string at(int64_t offsetMs = 0) { return platform::toIsoUtc(p.clock.nowMs() + offsetMs); }
  // The payload is stored as text, which queueItemsFrom parses later. The id is read back as the
  // highest in the table, which holds because the row has just been appended.
  int64_t queueRow(const std::string& table, const std::string& id, const std::string& op, const Json& payload,
                   int64_t createdOffsetMs = 0) {
    store::appendQueueRow(db, table, id, op, payload.dump(), at(createdOffsetMs));
    return row("SELECT MAX(id) AS id FROM _sync_queue")["id"].get<int64_t>();
  }
  // Tests compare this result whole, so adding a column here changes what they must expect.
  Json queue() { return db.query("SELECT id, table_name, record_id, retry_count, last_error FROM _sync_queue ORDER BY id"); }
};

// The record stands at version 4 while the queued edits carry 1, 2 and 3. The merge alone would
// leave 1; the expected 4 shows that the version is set when the row is cleaned for sending.
TEST_F(PushTest, ThreeOfflineEditsReachTheServerAsOneUpdateWithTheVersionAtSendTime) {
  syncedProduct("p1", 4);
  queueRow("products", "p1", "UPDATE", {{"name", "Ibuprofen"}, {"_version", 1}}, -3000);
  queueRow("products", "p1", "UPDATE", {{"selling_price", 250}, {"_version", 2}}, -2000);
  queueRow("products", "p1", "UPDATE", {{"name", "Ibuprofen 200"}, {"_version", 3}}, -1000);
  acceptAll({{"versions", {{"products", {{"p1", 5}}}}}});

  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  // The count is of queue rows, not of changes on the wire: one merged change settles three rows.
  EXPECT_EQ(result.pushed, 3);
  std::vector<Json> bodies = pushBodies();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_EQ(bodies[0]["changes"].size(), 1u);
  const Json& change = bodies[0]["changes"][0];
  EXPECT_EQ(change["operation"], "UPDATE");
  EXPECT_EQ(change["payload"], (Json{{"name", "Ibuprofen 200"}, {"selling_price", 250}, {"_version", 4}}));
  EXPECT_EQ(queue(), Json::array());
  // Version 5 comes from the `versions` part of the answer, so a later edit starts from the
  // server's number.
  EXPECT_EQ(row("SELECT _synced, _version FROM products WHERE id = 'p1'"), (Json{{"_synced", 1}, {"_version", 5}}));
  // The three accepted rows are counted by age, and the count goes out with the next push.
  EXPECT_EQ(store::peekDeliveredAges(db)["under_1m"], 3);
}

// Runs the cutting rule through the whole engine: the sale's movement is row 50 and its settlement
// row 53, so the first request has 53 changes and the second the other 7.
TEST_F(PushTest, TheFiftyThreeRowBatchCarriesTheBackorderSettlementOfItsSale) {
  for (int i = 1; i <= 60; ++i) {
    Json payload = {{"name", "x"}};
    std::string table = "customers";
    if (i == 50) table = "stock_movements", payload = {{"reference_type", "sale"}, {"reference_id", "sale-1"}};
    if (i == 53) table = "stock_movements", payload = {{"reference_type", "backorder"}, {"reference_id", "sale-1"}};
    // The offset i gives each row a later creation time as well as a higher id, so the queue order
    // is the same by either.
    queueRow(table, "r" + std::to_string(i), "INSERT", payload, i);
  }
  acceptAll();
  SyncResult result = engine->sync();
  ASSERT_TRUE(result.success) << result.error;
  std::vector<Json> bodies = pushBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["changes"].size(), 53u);
  // Index 52 is the 53rd row, the settlement itself, and the next request starts directly behind
  // it.
  EXPECT_EQ(bodies[0]["changes"][52]["record_id"], "r53");
  EXPECT_EQ(bodies[1]["changes"][0]["record_id"], "r54");
  // Two batches give a single pause: it falls between requests and not after the last one.
  EXPECT_EQ(pauses, std::vector<int64_t>{kPushBatchPauseMs});
  EXPECT_EQ(result.pushed, 60);
}

// The refused customer sits between two good rows, so the test shows that the row behind it is
// still settled.
TEST_F(PushTest, ARefusedRowNeverHoldsBackTheRowsBehindItAndUnknownIdsSettleNothing) {
  syncedProduct("p1");
  int64_t product = queueRow("products", "p1", "UPDATE", {{"name", "a"}});
  int64_t customer = queueRow("customers", "c1", "INSERT", {{"name", ""}});
  int64_t sale = queueRow("sales", "s1", "INSERT", {{"total", 5}});
  // The customer's refusal is real, while id 9999 was not sent. Its version_conflict must leave no
  // trace.
  http.on("POST", "/app/sync/push", [&](const HttpRequest&) {
    return FakeHttpClient::json(
        200, {{"success", true},
              {"failed", Json::array({Json{{"id", customer}, {"table_name", "customers"}, {"reason", "invalid customer"}},
                                      Json{{"id", 9999}, {"reason", "version_conflict"}}})},
              {"versions", {{"products", {{"p1", 2}}}}}});
  });
  SyncResult result = engine->sync();
  EXPECT_TRUE(result.success) << result.error;
  // Three rows were sent and one refused, which leaves two pushed.
  EXPECT_EQ(result.pushed, 2);
  // "invalid customer" is not a terminal reason, so the row stays queued with one attempt counted
  // and the server's text as its error.
  EXPECT_EQ(queue(), Json::array({Json{{"id", customer},
                                       {"table_name", "customers"},
                                       {"record_id", "c1"},
                                       {"retry_count", 1},
                                       {"last_error", "invalid customer"}}}));
  // No conflict and no table state is recorded, so the entry for the unknown id was ignored.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_conflicts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_state"), 0);
  (void)product;
  (void)sale;
}

// A version conflict is terminal: the edit leaves the queue, is kept as a conflict record, and the
// table is fetched again from the start.
TEST_F(PushTest, AVersionConflictOnAStockBatchRewindsItsWindowAndShowsItsNotice) {
  db.execute("INSERT INTO stock_batches (id, product_id, store_id, quantity, _synced) VALUES ('b1', 'p1', ?, 3, 1)",
             Json::array({kStore}));
  // The mark 't0' gives the rewind something to clear, and it can be recognised later as the place
  // rewound from.
  db.execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'stock_batches', 't0')",
             Json::array({kStore}));
  int64_t id = queueRow("stock_batches", "b1", "UPDATE", {{"cost_price", 9}, {"expiry_date", "2027-01-01"}});
  http.on("POST", "/app/sync/push", [&](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"success", true},
                                      {"failed", Json::array({Json{{"id", id}, {"reason", "version_conflict"}}})}});
  });
  SyncResult result = engine->sync();
  const std::string notice =
      "A change to a stock batch could not be saved because the record changed since this edit. The server's "
      "current version was kept.";
  EXPECT_EQ(result.notices, std::vector<std::string>{notice});
  // The fixture keeps an event as its name, a space and the JSON text. The library sorts object
  // keys, so the order they are written in here does not matter.
  EXPECT_NE(std::find(events.begin(), events.end(),
                      std::string(kSyncNoticeEvent) + " " + Json{{"level", "warning"}, {"message", notice}}.dump()),
            events.end());
  EXPECT_EQ(queue(), Json::array());
  // `fields` lists the names from the refused payload, and the empty resolved_at leaves the
  // conflict open.
  EXPECT_EQ(row("SELECT table_name, record_id, reason, fields, resolved_at FROM _sync_conflicts"),
            (Json{{"table_name", "stock_batches"},
                  {"record_id", "b1"},
                  {"reason", "version_conflict"},
                  {"fields", "cost_price,expiry_date"},
                  {"resolved_at", nullptr}}));
  // The pull that followed fetched the table whole, and the rewind is on record.
  EXPECT_EQ(pullBodies().at(0)["last_synced"].contains("stock_batches"), false);
  // One rewind is counted, and the old mark is kept in rewound_from.
  EXPECT_EQ(row("SELECT rewind_count, rewound_from FROM _sync_state WHERE table_name = 'stock_batches'"),
            (Json{{"rewind_count", 1}, {"rewound_from", "t0"}}));
}

// An earlier attempt may have been saved although its answer was lost, and the retry then
// conflicts with its own result. Telling the user that the edit was lost would be misleading.
TEST_F(PushTest, ARetriedEditThatConflictsWithItsOwnEarlierSuccessShowsNoNotice) {
  syncedProduct("p1");
  int64_t id = queueRow("products", "p1", "UPDATE", {{"name", "b"}});
  // The retry count alone makes this a retried edit; the answer is the same kind of conflict that
  // gives a notice in the test before.
  db.execute("UPDATE _sync_queue SET retry_count = 1 WHERE id = ?", Json::array({id}));
  http.on("POST", "/app/sync/push", [&](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"success", true},
                                      {"failed", Json::array({Json{{"id", id}, {"reason", "version_conflict"}}})}});
  });
  SyncResult result = engine->sync(SyncOptions{.manual = true});
  EXPECT_TRUE(result.notices.empty());
  EXPECT_TRUE(logs.contains("[Sync] Retried edit to products/p1 hit a version conflict"));
  // Only the notice is withheld: the conflict is still stored, and the log line explains why.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_conflicts"), 1);
}

// The refusal arrives with status 200, so it is the body's success flag that counts. The handler
// refuses every push, so the attempts with single rows fail as well.
TEST_F(PushTest, ARejectedBatchIsRetriedRowByRowAndTheRunReportsTheFailedBatch) {
  queueRow("customers", "c1", "INSERT", {{"name", "a"}});
  queueRow("customers", "c2", "INSERT", {{"name", "b"}});
  http.on("POST", "/app/sync/push",
          [](const HttpRequest&) { return FakeHttpClient::json(200, {{"success", false}, {"message", "Maintenance"}}); });
  SyncResult result = engine->sync();
  EXPECT_FALSE(result.success);
  // Two rows failed, but the message counts batches, and both were in one.
  EXPECT_EQ(result.error, "1 batch(es) failed to push; will retry automatically");
  for (const Json& r : queue()) {
    // The batch attempt and the single-row attempt together add 1, not 2.
    EXPECT_EQ(r["retry_count"], 1);
    EXPECT_EQ(r["last_error"], "Maintenance");
  }
  EXPECT_EQ(engine->lastOutcome()["reason"], "batches_failed");
}

// Command results travel in the push body, so they alone are reason enough to send one, with an
// empty list of changes.
TEST_F(PushTest, AnEmptyQueueStillPostsPendingCommandResults) {
  db.execute("INSERT INTO _pending_command_results (command_id, status, result, recorded_at) "
             "VALUES ('cmd-1', 'done', '{\"n\":1}', 't')");
  acceptAll();
  ASSERT_TRUE(engine->sync().success);
  std::vector<Json> bodies = pushBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["changes"], Json::array());
  // The result is stored as text but goes out as a JSON object, and recorded_at is not sent.
  EXPECT_EQ(bodies[0]["sync_command_results"],
            Json::array({Json{{"id", "cmd-1"}, {"status", "done"}, {"result", {{"n", 1}}}}}));
  // A delivered result is removed, which is what lets the second run below find nothing to send.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _pending_command_results"), 0);

  // Nothing queued and nothing to deliver: no push at all.
  http.clearRequests();
  ASSERT_TRUE(engine->sync().success);
  EXPECT_TRUE(pushBodies().empty());
}

// The item is held back by cleanForPush, so its failure comes from the device and not from the
// answer; acceptAll would have accepted it.
TEST_F(PushTest, AProductWithANonUuidCategoryNeverReachesTheServerAndIsReportedAtOnce) {
  int64_t id = queueRow("products", "p1", "INSERT", {{"name", "a"}, {"category_id", "misc"}});
  acceptAll();
  engine->sync();
  // Both outcomes are allowed, no request or one without changes. The emptiness test comes first
  // so that the index is not used on an empty list.
  EXPECT_TRUE(pushBodies().empty() || pushBodies()[0]["changes"].empty());
  // The row stays queued with one attempt counted. The "[REPORTED] " prefix is the one
  // canonicaliseReason strips before it classifies the text.
  EXPECT_EQ(queue(), Json::array({Json{{"id", id},
                                       {"table_name", "products"},
                                       {"record_id", "p1"},
                                       {"retry_count", 1},
                                       {"last_error", "[REPORTED] Invalid category_id (not a UUID)"}}}));
}

// One of the record's two updates is due and two are queued, so an automatic run holds the record.
// A manual run takes both, and they can merge.
TEST_F(PushTest, AnUpdateWaitingForItsRetryKeepsTheNewerOneBackUnlessTheRunIsManual) {
  syncedProduct("p1");
  int64_t older = queueRow("products", "p1", "UPDATE", {{"name", "a"}}, -2000);
  queueRow("products", "p1", "UPDATE", {{"barcode", "123"}}, -1000);
  // The older edit's retry lies a minute ahead of the fixture's clock, so it is not due in the
  // first run.
  db.execute("UPDATE _sync_queue SET retry_count = 1, next_retry_at = ? WHERE id = ?",
             Json::array({at(60000), older}));
  acceptAll();

  ASSERT_TRUE(engine->sync().success);
  // A push without changes would be allowed here; what matters is that the newer edit does not go
  // out alone.
  for (const Json& body : pushBodies()) EXPECT_EQ(body["changes"], Json::array());
  EXPECT_EQ(queue().size(), 2u);

  http.clearRequests();
  ASSERT_TRUE(engine->sync(SyncOptions{.manual = true}).success);
  ASSERT_EQ(pushBodies().size(), 1u);
  EXPECT_EQ(pushBodies()[0]["changes"].size(), 1u);
  // Neither queued payload has a _version, so the 1 was put in at sending. Both fields arrive in
  // one change, so neither edit overtakes the other.
  EXPECT_EQ(pushBodies()[0]["changes"][0]["payload"], (Json{{"name", "a"}, {"barcode", "123"}, {"_version", 1}}));
  EXPECT_EQ(queue(), Json::array());
}

// The answer names one record of each kind to act on and one to leave alone, so the test shows the
// limits of both instructions.
TEST_F(PushTest, IdMapMovesReferencesToTheServersCategoryAndPurgedRowsGo) {
  db.execute("INSERT INTO categories (id, name, store_id) VALUES ('c-local', 'Pain', ?)", Json::array({kStore}));
  db.execute("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('p1', 'A', ?, 'c-local', 1)",
             Json::array({kStore}));
  db.execute("INSERT INTO products (id, name, store_id, _deleted) VALUES ('p-gone', 'G', ?, 1)", Json::array({kStore}));
  db.execute("INSERT INTO products (id, name, store_id) VALUES ('p-kept', 'K', ?)", Json::array({kStore}));
  queueRow("categories", "c-local", "INSERT", {{"name", "Pain"}});
  // The category mapping is to be followed, but not the one for product p1. Of the purged ids,
  // p-gone is already marked deleted on the device, while p-kept is not.
  acceptAll({{"id_map", {{"categories", {{"c-local", "c-server"}}}, {"products", {{"p1", "p-other"}}}}},
             {"purged_ids", {{"products", {"p-gone", "p-kept"}}}}});
  ASSERT_TRUE(engine->sync().success);
  EXPECT_EQ(row("SELECT category_id FROM products WHERE id = 'p1'")["category_id"], "c-server");
  // The local category is gone once its product points at the server's one.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories WHERE id = 'c-local'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products WHERE id IN ('p-gone')"), 0);
  // p1 keeps its own id despite the mapping, and p-kept survives the purge because it was not
  // marked deleted.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products WHERE id IN ('p1', 'p-kept')"), 2);
  // The moved product is queued again so the cloud learns its new category.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE record_id = 'p1'"), 1);
}

// A lost connection says nothing about the row, so it must not use up a retry.
TEST_F(PushTest, AConnectionLostMidPushStopsTheRunWithoutCountingAnAttempt) {
  queueRow("customers", "c1", "INSERT", {{"name", "a"}});
  // The return type has to be written out: a lambda that only throws would otherwise be deduced to
  // return void.
  http.on("POST", "/app/sync/push", [](const HttpRequest&) -> HttpResponse { throw FakeHttpClient::offline(); });
  SyncResult result = engine->sync();
  EXPECT_FALSE(result.success);
  EXPECT_NE(result.error.find("Failed to fetch"), std::string::npos) << result.error;
  // The text "Failed to fetch" is what outcomeReason turns into "network".
  EXPECT_EQ(engine->lastOutcome()["reason"], "network");
  EXPECT_EQ(queue()[0]["retry_count"], 0);
  // The run ends at the failed push, so no pull is tried over the same dead connection.
  EXPECT_TRUE(pullBodies().empty());
}

}  // namespace
}  // namespace kelvane::sync
