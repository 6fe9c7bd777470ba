/*
 * Runs the sync queue against a real database file on a fake platform, whose clock moves when a
 * test moves it, so times can be compared exactly. Most tests change records through the write
 * path (insert, update, softDelete), pass the resulting queue ids to the failure or settlement
 * functions, and then read the queue, the record flags, the log and the crash reports. Records
 * that must start without a queue row are written with plain SQL. Write-path calls also queue an
 * audit entry, so most checks filter by table or record id.
 */
#include "store/sync_queue.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/write_path.h"

namespace kelvane::store {
namespace {

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;

// The platform is declared before the database because members are built in that order and
// destroyed in reverse: the database opens a file in the platform's directory and must be gone
// before that directory is.
struct SyncQueueTest : ::testing::Test {
  platform::TestPlatform platform;
  Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override {
    db.initDatabase();
    db.setActiveStoreId("s1");
  }

  std::string now() { return platform::toIsoUtc(platform.clock.nowMs()); }
  // Rows come in id order, which is the order of queueing and not the push order. Each payload is
  // parsed, so a row with unreadable payload text makes this throw; tests that plant such text
  // query the table directly.
  Json queue(const std::string& table) {
    Json out = db.query("SELECT * FROM _sync_queue WHERE table_name = ? ORDER BY id", Json::array({table}));
    for (Json& r : out) r["payload"] = Json::parse(r["payload"].get<std::string>());
    return out;
  }
  // The payload stays text here, unlike in queue(). The row must exist.
  Json queueRow(int64_t id) { return db.query("SELECT * FROM _sync_queue WHERE id = ?", Json::array({id}))[0]; }
  // A product that the cloud already holds: synced, no queue row.
  void syncedProduct(const std::string& id) {
    // Plain SQL bypasses the write path, which would set _synced to 0 and queue an INSERT row that
    // later updates would have to follow.
    db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES (?, 'x', 's1', 1)", Json::array({id}));
  }
  // Throws when the table has no queue row. It does not check that there is just one, so a test
  // must leave a single row before calling it.
  int64_t onlyQueueId(const std::string& table) { return queue(table).at(0)["id"].get<int64_t>(); }
  // The statement has to name its number "n".
  int64_t count(const std::string& sql) { return db.query(sql)[0]["n"]; }
};

TEST_F(SyncQueueTest, UpdatesOfASyncedRecordCollapseIntoOneRow) {
  syncedProduct("p1");
  std::string first = now();
  update(db, "products", "p1", Json{{"name", "a"}, {"selling_price", 1}});
  platform.clock.advance(kMinute);
  update(db, "products", "p1", Json{{"barcode", "123"}});
  platform.clock.advance(kMinute);
  // The second price replaces the first inside the stored payload, while name and barcode from the
  // other updates survive. The row keeps the time of the first update, two minutes back, but
  // updated_at is that of the last.
  update(db, "products", "p1", Json{{"selling_price", 3}});

  Json rows = queue("products");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["operation"], "UPDATE");
  EXPECT_EQ(rows[0]["created_at"], first);
  EXPECT_EQ(rows[0]["payload"], (Json{{"name", "a"},
                                      {"barcode", "123"},
                                      {"selling_price", 3},
                                      {"updated_at", now()},
                                      {"_version", 1},
                                      {"_synced", 0}}));
}

TEST_F(SyncQueueTest, InsertThenUpdatesLeaveOneInsertAndOneUpdate) {
  std::string id = insert(db, "products", Json{{"name", "a"}});
  update(db, "products", id, Json{{"selling_price", 1}});
  update(db, "products", id, Json{{"selling_price", 2}});
  Json rows = queue("products");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["operation"], "INSERT");
  EXPECT_EQ(rows[0]["payload"]["name"], "a");
  EXPECT_EQ(rows[1]["operation"], "UPDATE");
  EXPECT_EQ(rows[1]["payload"]["selling_price"], 2);
  // A delete is never jumped: an update after it gets a row of its own.
  softDelete(db, "products", id);
  // The record's older UPDATE row still exists, but the DELETE was queued after it. Merging into
  // that row would send the new price ahead of the delete, so a fourth row is expected.
  update(db, "products", id, Json{{"selling_price", 3}});
  rows = queue("products");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2]["operation"], "DELETE");
  EXPECT_EQ(rows[3]["operation"], "UPDATE");
  EXPECT_EQ(rows[3]["payload"]["selling_price"], 3);
}

TEST_F(SyncQueueTest, MergingKeepsTheBackOffOfAFailingRow) {
  syncedProduct("p1");
  update(db, "products", "p1", Json{{"selling_price", 1}});
  int64_t queueId = onlyQueueId("products");
  recordSyncFailure(db, queueId, "HTTP 500");
  // Two failures at the same instant leave retry_count 2 and a wait of 60 s, the second step of
  // the doubling.
  recordSyncFailure(db, queueId, "HTTP 500");
  Json failing = queueRow(queueId);
  // Time has to move before the merge. Otherwise a merge that wrongly restarted created_at or the
  // back-off from the current time could give the same values and go unnoticed.
  platform.clock.advance(kSecond);
  update(db, "products", "p1", Json{{"selling_price", 2}});
  Json rows = queue("products");
  ASSERT_EQ(rows.size(), 1u);
  // A merge replaces the row under a new id instead of editing it in place. A queue id read before
  // the merge therefore no longer names a row, and settling that id cannot delete the newer
  // change.
  EXPECT_NE(rows[0]["id"], queueId);
  EXPECT_EQ(rows[0]["retry_count"], 2);
  EXPECT_EQ(rows[0]["next_retry_at"], failing["next_retry_at"]);
  EXPECT_EQ(rows[0]["created_at"], failing["created_at"]);
  EXPECT_EQ(rows[0]["payload"]["selling_price"], 2);
}

// An update writes the merged payload by hand instead of through the
// serializer; a queued payload of an older version (nested values, reals,
// booleans, escapes) must still come out exactly as the serializer writes it.
TEST_F(SyncQueueTest, AMergedUpdateKeepsAnOlderPayloadAsTheSerializerWritesIt) {
  syncedProduct("p1");
  const std::string older = R"({"cost_price":12.5,"flags":{"b":[1,2.25,true]},"notes":"a \"q\" \u00e9\n","big":18446744073709551615})";
  db.execute("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) "
             "VALUES ('products', 'p1', 'UPDATE', ?, '2020-01-01T00:00:00.000Z', 0)",
             Json::array({older}));
  update(db, "products", "p1", Json{{"selling_price", 7.5}, {"name", "Tab"}});
  Json rows = db.query("SELECT payload FROM _sync_queue WHERE record_id = 'p1'");
  ASSERT_EQ(rows.size(), 1u);
  Json expected = Json::parse(older);
  const Json merged = Json::parse(rows[0]["payload"].get<std::string>());
  // Fields the write path adds on its own are copied from the result, so the comparison is about
  // the older values and the exact text, including key order and number format.
  for (auto it = merged.begin(); it != merged.end(); ++it)
    if (!expected.contains(it.key())) expected[it.key()] = it.value();
  // The price is set by hand, so its value is checked and not merely copied from the result.
  expected["selling_price"] = 7.5;
  EXPECT_EQ(rows[0]["payload"].get<std::string>(), expected.dump());
  EXPECT_NE(rows[0]["payload"].get<std::string>().find(R"("notes":"a \"q\" é\n")"), std::string::npos);
}

TEST_F(SyncQueueTest, DeletesAndUnreadablePayloadsAreNotMerged) {
  syncedProduct("p1");
  update(db, "products", "p1", Json{{"selling_price", 1}});
  // The delete does not absorb the pending UPDATE; both rows stay, in the order they were made.
  softDelete(db, "products", "p1");
  EXPECT_EQ(queue("products").size(), 2u);

  syncedProduct("p2");
  // The old date and the retry count of 4 make it visible if the new row inherits anything from
  // the unreadable one.
  db.execute("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) "
             "VALUES ('products', 'p2', 'UPDATE', '{broken', '2020-01-01T00:00:00.000Z', 4)");
  platform::LogCapture logs;
  // Called directly instead of through update(), which would add its own fields and spoil the
  // exact payload text checked below.
  addToSyncQueue(db, "products", "p2", "UPDATE", Json{{"selling_price", 9}});
  EXPECT_TRUE(logs.contains("[Sync] Failed to collapse queued payload; queueing a new row"));
  Json rows = db.query("SELECT * FROM _sync_queue WHERE record_id = 'p2' ORDER BY id");
  // The unreadable row stays queued beside the new one, which starts with no retries and the
  // current time.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["retry_count"], 0);
  EXPECT_EQ(rows[1]["created_at"], now());
  EXPECT_EQ(rows[1]["payload"], R"({"selling_price":9})");

  // FAIL() ends the test when nothing is thrown; the catch is needed to check both the error code
  // and its text.
  try {
    addToSyncQueue(db, "products", "p2", "UPSERT", Json::object());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_STREQ(e.what(), "Unknown queue operation \"UPSERT\"");
  }
}

TEST_F(SyncQueueTest, FailuresBackOffFromThirtySecondsToAnHourAndReportOnce) {
  syncedProduct("p1");
  update(db, "products", "p1", Json{{"selling_price", 1}});
  int64_t queueId = onlyQueueId("products");
  struct Step {
    int64_t delay;
    bool reported;  // last_error carries the mark
  };
  // Attempt n waits 30 s times 2^(n-1): attempt 5 gives 30 x 16 = 480 s, or 8 minutes, and also
  // reaches the stuck threshold. Attempt 8 would give 3840 s, so it is held at the 3600 s limit,
  // as are the later ones.
  std::vector<Step> schedule = {
      {30 * kSecond, false}, {1 * kMinute, false},  {2 * kMinute, false},  {4 * kMinute, false},
      {8 * kMinute, true},   {16 * kMinute, true},  {32 * kMinute, true},  {60 * kMinute, true},
      {60 * kMinute, true},  {60 * kMinute, true},
  };
  for (size_t i = 0; i < schedule.size(); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    recordSyncFailure(db, queueId, "HTTP 500: server error");
    Json row = queueRow(queueId);
    EXPECT_EQ(row["retry_count"], static_cast<int64_t>(i + 1));
    EXPECT_EQ(row["next_retry_at"], platform::toIsoUtc(platform.clock.nowMs() + schedule[i].delay));
    // From the fifth attempt on the mark must appear exactly once, so a later failure may not put
    // a second prefix before the first.
    EXPECT_EQ(row["last_error"], std::string(schedule[i].reported ? "[REPORTED] " : "") + "HTTP 500: server error");
    // Moves to the moment the row falls due, as a real retry would.
    platform.clock.advance(schedule[i].delay);
  }
  auto reports = platform.crashReporter.reports();
  // Attempts 6 to 10 also find the row stuck, but the mark in last_error holds back further
  // reports, so the one message names 5 attempts.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Sync item stuck after 5 attempts on products/p1: HTTP 500: server error");
  EXPECT_EQ(reports[0].tags, (Json{{"area", "sync"}, {"table", "products"}, {"record_id", "p1"}}));
  // The stuck row stays queued.
  EXPECT_EQ(queue("products").size(), 1u);
}

TEST_F(SyncQueueTest, FailureTextIsCutAndTerminalFailuresReportAtOnce) {
  syncedProduct("p1");
  update(db, "products", "p1", Json{{"selling_price", 1}});
  int64_t queueId = onlyQueueId("products");

  std::string longError(290, 'x');
  longError += "ééééééééééééééé";  // 2-byte characters across the cut
  recordSyncFailure(db, queueId, longError);
  // The limit counts characters, not bytes: 290 plus ten 2-byte letters make 300. A cut at 300
  // bytes would keep only five of those letters, and an odd byte limit could split one. The
  // truncation marker comes on top of the 300.
  std::string expected = std::string(290, 'x') + "éééééééééé" + "…[truncated]";
  EXPECT_EQ(queueRow(queueId)["last_error"], expected);

  // A terminal failure makes the row stuck at its second attempt, well below the threshold of 5,
  // and its text replaces the earlier error.
  recordSyncFailure(db, queueId, "forbidden", true);
  EXPECT_EQ(queueRow(queueId)["last_error"], "[REPORTED] forbidden");
  ASSERT_EQ(platform.crashReporter.reports().size(), 1u);
  EXPECT_EQ(platform.crashReporter.reports()[0].message, "Sync item stuck after 2 attempts on products/p1: forbidden");
  recordSyncFailure(db, queueId, "forbidden", true);
  EXPECT_EQ(platform.crashReporter.reports().size(), 1u);

  recordSyncFailure(db, 99999, "gone");  // a settled row: nothing to do
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"], 2);  // the update and its audit entry
}

TEST_F(SyncQueueTest, ExpectedNoiseIsNeverReported) {
  for (const char* noise : {"TypeError: Failed to fetch", "Load failed", "Unauthenticated. Please link",
                            "This tab is read-only because another tab is active"}) {
    SCOPED_TRACE(noise);
    // Both tables are emptied so that p1 can be inserted again and onlyQueueId() finds this
    // round's row.
    db.execute("DELETE FROM _sync_queue");
    db.execute("DELETE FROM products");
    syncedProduct("p1");
    update(db, "products", "p1", Json{{"selling_price", 1}});
    recordSyncFailure(db, onlyQueueId("products"), noise, true);
    // The mark is written even though no report goes out, so it shows that the row was handled as
    // stuck, not that a report exists.
    EXPECT_EQ(queueRow(onlyQueueId("products"))["last_error"], std::string("[REPORTED] ") + noise);
  }
  EXPECT_TRUE(platform.crashReporter.reports().empty());
}

TEST_F(SyncQueueTest, StuckCrashReportsLeaveTheQueueOtherFeedbackStays) {
  struct Case {
    const char* what;
    Json feedback;  // the feedback row, or null when it is gone
    bool dropped;
  };
  // A bug entry counts as a crash report by its fingerprint; one without it, written by hand, must
  // keep waiting for delivery like a feature request.
  std::vector<Case> cases = {
      {"crash report", Json{{"type", "bug"}, {"content", "[CRASH]"}, {"fingerprint", "sync|boom|at x"}}, true},
      {"bug without fingerprint", Json{{"type", "bug"}, {"content", "by hand"}}, false},
      {"feature request", Json{{"type", "feature_request"}, {"content", "dark mode"}}, false},
      {"feedback row gone", nullptr, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "f" + std::to_string(n++);
    if (c.feedback.is_null()) {
      // Queues a row for a record that was never stored, which looks the same as a feedback row
      // removed later.
      addToSyncQueue(db, "feedback", id, "INSERT", Json{{"id", id}});
    } else {
      Json data = c.feedback;
      data["id"] = id;
      insert(db, "feedback", data);
    }
    int64_t queueId = db.query("SELECT id FROM _sync_queue WHERE record_id = ?", Json::array({id}))[0]["id"];
    size_t reportsBefore = platform.crashReporter.reports().size();
    platform::LogCapture logs;
    recordSyncFailure(db, queueId, "HTTP 422", true);
    // The report is expected in all four cases, so dropping a row from the queue does not hide the
    // failure.
    EXPECT_EQ(platform.crashReporter.reports().size(), reportsBefore + 1);
    EXPECT_EQ(platform.crashReporter.reports().back().tags,
              (Json{{"area", "sync"}, {"table", "feedback"}, {"record_id", id}}));
    EXPECT_TRUE(logs.contains("[Sync] Sync item stuck after 1 attempts on feedback/" + id + ": HTTP 422"));
    bool stillQueued = !db.query("SELECT id FROM _sync_queue WHERE id = ?", Json::array({queueId})).empty();
    EXPECT_EQ(stillQueued, !c.dropped);
    if (!c.feedback.is_null()) {
      // A dropped crash report must also be flagged as synced. With _synced still 0 and no queue
      // row it would count as an orphan, and requeueOrphanedRows() would queue it again.
      EXPECT_EQ(db.query("SELECT _synced FROM feedback WHERE id = ?", Json::array({id}))[0]["_synced"],
                c.dropped ? 1 : 0);
    }
  }
}

TEST_F(SyncQueueTest, PendingItemsHonourRetryTimesAndCreationOrder) {
  syncedProduct("a");
  syncedProduct("b");
  syncedProduct("c");
  update(db, "products", "b", Json{{"selling_price", 1}});
  platform.clock.advance(kSecond);
  update(db, "products", "a", Json{{"selling_price", 1}});
  platform.clock.advance(kSecond);
  update(db, "products", "c", Json{{"selling_price", 1}});
  int64_t failing = db.query("SELECT id FROM _sync_queue WHERE record_id = 'a'")[0]["id"];
  // The failure happens 2 s after the first update, so row "a" is due again at 32 s; the other two
  // have no retry time and are due at once.
  recordSyncFailure(db, failing, "HTTP 500");

  auto productIds = [&](const Json& items) {
    std::vector<std::string> out;
    // The updates queue audit entries too, which are left out here.
    for (const Json& item : items)
      if (item["table_name"] == "products") out.push_back(item["record_id"]);
    return out;
  };
  EXPECT_EQ(productIds(getPendingSyncItems(db)), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(productIds(getPendingSyncItems(db, true)), (std::vector<std::string>{"b", "a", "c"}));
  // This lands exactly on the retry time, which already counts as due. Row "a" then returns to its
  // place between the others, because a failure leaves created_at alone.
  platform.clock.advance(30 * kSecond);
  EXPECT_EQ(productIds(getPendingSyncItems(db)), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(SyncQueueTest, MarkSyncedSettlesRowsAndCountsDeliveredAges) {
  // Rows created 30 s, 2 min, 10 min, 2 h and 3 days before acceptance.
  std::vector<int64_t> agesMs = {3 * 86400000LL, 2 * 3600000LL, 10 * kMinute, 2 * kMinute, 30 * kSecond};
  // Acceptance lies three days ahead, so the oldest row is created at the present time. With the
  // ages listed from oldest to newest, the clock only moves forward through the loop.
  int64_t acceptAt = platform.clock.nowMs() + agesMs[0];
  std::vector<int64_t> queueIds;
  std::vector<SyncedRecord> records;
  for (size_t i = 0; i < agesMs.size(); ++i) {
    platform.clock.set(acceptAt - agesMs[i]);
    std::string id = insert(db, "categories", Json{{"name", "c" + std::to_string(i)}});
    queueIds.push_back(db.query("SELECT id FROM _sync_queue WHERE record_id = ?", Json::array({id}))[0]["id"]);
    records.push_back({"categories", id});
  }
  platform.clock.set(acceptAt);
  // A record whose table does not exist must be logged and skipped without undoing the settlement
  // of the five real ones.
  records.push_back({"no_such_table", "x"});
  platform::LogCapture logs;
  markSynced(db, queueIds, records);

  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'categories'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories WHERE _synced = 1"), 5);
  EXPECT_TRUE(logs.contains("[Sync] Failed to flag no_such_table/x as synced:"));
  // One age falls into each range: 30 s, 2 min, 10 min, 2 h and 3 days, in the order of the names
  // written here.
  Json expected = {{"under_1m", 1}, {"under_5m", 1}, {"under_1h", 1}, {"under_1d", 1}, {"over_1d", 1}};
  EXPECT_EQ(peekDeliveredAges(db), expected);
  EXPECT_EQ(peekDeliveredAges(db), expected);  // peeking keeps it
  EXPECT_EQ(drainDeliveredAges(db), expected);
  EXPECT_TRUE(peekDeliveredAges(db).is_null());

  // The histogram accumulates and survives a corrupt stored value.
  platform.localStorage.set("vossil_sync_delivered_ages", "{corrupt");
  // The unreadable histogram is replaced by a fresh one with its ranges at zero. The first time
  // has age 0 and counts under one minute; the second cannot be parsed and adds nothing.
  recordAcceptedQueueAges(db, {now(), "not a time"});
  EXPECT_EQ(peekDeliveredAges(db)["under_1m"], 1);
  EXPECT_EQ(peekDeliveredAges(db)["over_1d"], 0);

  markSynced(db, {}, {{"categories", "anything"}});  // nothing to settle: nothing done
}

TEST_F(SyncQueueTest, MarkConflictSettledFlagsOneRowAndNeverThrows) {
  syncedProduct("p1");
  update(db, "products", "p1", Json{{"selling_price", 2}});
  markConflictSettled(db, "products", "p1");
  EXPECT_EQ(db.query("SELECT _synced FROM products WHERE id = 'p1'")[0]["_synced"], 1);
  platform::LogCapture logs;
  // A table name outside the schema is logged here and not thrown, whereas requeueOrphanedRows()
  // refuses it with an error.
  EXPECT_NO_THROW(markConflictSettled(db, "products; DROP TABLE products", "p1"));
  EXPECT_TRUE(logs.contains("[Sync] Failed to settle conflicted products; DROP TABLE products/p1:"));
}

// Starts with five products, one for each case the repair must tell apart: two orphans, one
// synced, one deleted and one already queued.
struct OrphanTest : SyncQueueTest {
  void SetUp() override {
    SyncQueueTest::SetUp();
    // orphan: unsynced, no queue row
    db.execute("INSERT INTO products (id, name, barcode, store_id, created_at, _synced) "
               "VALUES ('orphan', 'a', NULL, 's1', '2025-05-01T00:00:00.000Z', 0)");
    // A NULL flag counts as unsynced, and the missing created_at makes the repair fall back to the
    // current time.
    db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('no-time', 'b', 's1', NULL)");
    db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('synced', 'c', 's1', 1)");
    db.execute("INSERT INTO products (id, name, store_id, _synced, _deleted) VALUES ('deleted', 'd', 's1', 0, 1)");
    // Goes through the write path, so this product is unsynced but has its queue row, and an audit
    // entry is queued with it.
    insert(db, "products", Json{{"id", "queued"}, {"name", "e"}});
  }
};

TEST_F(OrphanTest, RequeueQueuesOnlyUnsyncedUndeletedRowsWithoutQueueRow) {
  Json counts = requeueOrphanedRows(db, {"products", "categories"});
  EXPECT_EQ(counts, (Json{{"products", 2}, {"categories", 0}}));
  Json rows = queue("products");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["record_id"], "orphan");
  EXPECT_EQ(rows[1]["operation"], "INSERT");
  // The repaired row takes the record's own creation time, which puts it in the push order where
  // the original change belongs.
  EXPECT_EQ(rows[1]["created_at"], "2025-05-01T00:00:00.000Z");
  EXPECT_FALSE(rows[1]["payload"].contains("barcode"));  // NULL fields are left out
  EXPECT_EQ(rows[1]["payload"]["name"], "a");
  EXPECT_EQ(rows[2]["record_id"], "no-time");
  EXPECT_EQ(rows[2]["created_at"], now());
  // A second run finds nothing: every orphan now has its row.
  EXPECT_EQ(requeueOrphanedRows(db, {"products"}), (Json{{"products", 0}}));
}

TEST_F(OrphanTest, RequeueCanBeLimitedToIds) {
  // An empty id list selects nothing, while a table missing from the map is searched in full.
  EXPECT_EQ(requeueOrphanedRows(db, {"products"}, {{"products", {}}}), (Json{{"products", 0}}));
  // Of the three ids only "no-time" is an orphan: "synced" has its flag set and "unknown" has no
  // row.
  EXPECT_EQ(requeueOrphanedRows(db, {"products"}, {{"products", {"no-time", "synced", "unknown"}}}),
            (Json{{"products", 1}}));
  EXPECT_EQ(queue("products").back()["record_id"], "no-time");
}

TEST_F(OrphanTest, RequeueRefusesTablesOutsideTheSchemaBeforeAnySql) {
  try {
    // The bad name stands second on purpose. The valid table before it has two orphans, so its
    // unchanged queue shows that all names are checked before the first table is touched.
    requeueOrphanedRows(db, {"products", "products WHERE 1; DROP TABLE users"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_STREQ(e.what(), "Unknown table \"products WHERE 1; DROP TABLE users\"");
  }
  EXPECT_EQ(queue("products").size(), 1u);  // products was not processed either
}

TEST_F(OrphanTest, RequeueOnceRunsOnlyOnce) {
  Json first = requeueOrphanedRowsOnce(db, {"products"});
  EXPECT_EQ(first, (Json{{"products", 2}}));
  EXPECT_EQ(platform.localStorage.get("vossil_orphan_requeue_v1"), now());
  // An orphan that appears after the marker is set is not picked up: the queue holds the one row
  // from the set-up and the two repaired ones. The null result differs from a count of zero, which
  // would mean a run that found nothing.
  db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('late', 'f', 's1', 0)");
  EXPECT_TRUE(requeueOrphanedRowsOnce(db, {"products"}).is_null());
  EXPECT_EQ(queue("products").size(), 3u);
}

TEST_F(OrphanTest, ForceSyncQueuesEveryRowAgain) {
  db.execute("INSERT INTO stores (id, name, _synced) VALUES ('s1', 'Main', 1)");
  // The config value adds nothing to the count of seven below.
  db.setSystemConfig("k", 1);
  // Separates the common created_at of the re-queue from the times of the rows queued in the
  // set-up.
  platform.clock.advance(kMinute);
  platform::LogCapture logs;
  Json result = forceSyncAllData(db);
  std::string message = result["message"];
  // 5 products, 1 store and the audit entry of the one write-path insert.
  EXPECT_EQ(message, "Done! Queued 7 records. You can now press 'Sync' on the POS to push everything to the cloud.");
  EXPECT_EQ(result["queued"], 7);
  EXPECT_EQ(result["skipped"], Json::array());
  EXPECT_TRUE(logs.contains("Marking all local data as un-synced and adding to sync queue..."));
  EXPECT_TRUE(logs.contains(message));
  Json all = db.query("SELECT * FROM _sync_queue ORDER BY id");
  // The product and the audit entry queued earlier appear once each, so their old rows were
  // replaced and not added to. The deleted product is included, unlike in the orphan repair.
  ASSERT_EQ(all.size(), 7u);
  for (const Json& r : all) {
    EXPECT_EQ(r["operation"], "INSERT");
    EXPECT_EQ(r["created_at"], now());
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products WHERE _synced = 0"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stores WHERE _synced = 0"), 1);
}

// Rows restored from old backups may hold text that is not UTF-8. One such
// row used to roll back its whole table's re-queue after the queue had been
// emptied, so every product lost its pending change while the answer said
// "Queued 3 records"; the orphan repair failed outright ("Malformed
// arguments").
TEST_F(OrphanTest, RowsThatCannotBeQueuedAreReportedAndKeepWhatWasQueued) {
  // Neither text is valid UTF-8: the byte FF never occurs in it, and C3 opens a two-byte character
  // whose second byte is absent. The cast stores the bytes as text unchanged. This row is flagged
  // as synced, so only the force sync meets it; the next one is also an orphan.
  db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('bad', CAST(X'41FF42' AS TEXT), 's1', 1)");
  db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('bad-orphan', CAST(X'C3' AS TEXT), 's1', 0)");
  // A pending DELETE of a record that is gone, in a table force sync does not re-queue.
  appendQueueRow(db, "supplier_payments", "gone", "DELETE", R"({"id":"gone"})", now());
  const Json badRows = Json::array({
      Json{{"table", "products"}, {"id", "bad"}, {"reason", "The text of \"name\" is not valid UTF-8"}},
      Json{{"table", "products"}, {"id", "bad-orphan"}, {"reason", "The text of \"name\" is not valid UTF-8"}},
  });

  Json skipped;
  // The good orphans are queued although a bad one sits in the same table, and the bad one is
  // reported through the last argument.
  EXPECT_EQ(requeueOrphanedRows(db, {"products"}, {}, &skipped), (Json{{"products", 2}}));
  EXPECT_EQ(skipped, Json::array({badRows[1]}));

  platform.clock.advance(kMinute);
  Json result = forceSyncAllData(db);
  EXPECT_EQ(result["queued"], 6);  // five good products and the audit entry
  EXPECT_EQ(result["skipped"], badRows);
  EXPECT_EQ(result["message"],
            "Done! Queued 6 records. You can now press 'Sync' on the POS to push everything to the cloud. 2 records "
            "could not be queued and kept what was queued before.");
  for (const char* id : {"orphan", "no-time", "synced", "deleted", "queued"}) {
    SCOPED_TRACE(id);
    Json rows = db.query("SELECT operation, created_at FROM _sync_queue WHERE record_id = ?", Json::array({id}));
    // Two of these rows were queued by the repair a minute earlier and one by the set-up. One row
    // each with the new time shows that the earlier ones were replaced.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["operation"], "INSERT");
    EXPECT_EQ(rows[0]["created_at"], now());
  }
  // A record that could not be queued keeps its flag; marking it unsynced without a queue row
  // would turn it into an orphan.
  EXPECT_EQ(db.query("SELECT _synced FROM products WHERE id = 'bad'")[0]["_synced"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE record_id LIKE 'bad%'"), 0);
  // The pending DELETE is the last trace of a removed record, so emptying the whole queue first
  // would lose it and the cloud would never hear of the removal.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'supplier_payments'"), 1);
}

}  // namespace
}  // namespace kelvane::store
