/*
 * Drives the write path (insert, update, softDelete, remove, logAction) against a database file
 * and compares what it leaves in three places: the row, the change in _sync_queue and the entry in
 * audit_logs. The fixture opens the database with store s1 active and user u1 signed in, and its
 * clock lets timestamps be compared exactly. Starting states the write path would not produce
 * itself are seeded with plain SQL, which adds no queue or audit rows. Refusal tests count rows
 * before and after the call, so a half-finished write shows up as a changed count.
 */
#include "store/write_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/name_folding.h"
#include "store/schema.h"
#include "store/sync_queue.h"
#include "store/testing/expect_error.h"

namespace kelvane::store {
namespace {

using ::testing::ElementsAre;

// Members are initialised in the order declared: db needs the ports and directory of platform, and
// t0 reads its clock. Destruction runs the other way, so db goes before the platform it uses. The
// leading :: in ::testing matters because kelvane::store has a testing namespace of its own.
struct WritePathTest : ::testing::Test {
  platform::TestPlatform platform;
  Database db{platform.ports(), platform.dir.file("kelvane.db")};
  // Taken once, before any write. It equals the timestamps of a write only until the test advances
  // the clock; after that a second value such as t1 is needed.
  std::string t0 = platform::toIsoUtc(platform.clock.nowMs());

  // Store s1 is the default owner stamped on new rows, and u1 is the user_id in audit entries.
  // Neither has a row in its table at this point; a test that needs one adds it.
  void SetUp() override {
    db.initDatabase();
    db.setActiveStoreId("s1");
    db.setCurrentUser(Json{{"id", "u1"}});
  }

  Json rows(const std::string& sql, const Json& params = Json::array()) { return db.query(sql, params); }
  // Gives a null Json for an id that is not there, so tests can check absence with is_null(). The
  // table name is joined into the SQL because names cannot be bound as parameters; the id is
  // bound.
  Json row(const std::string& table, const std::string& id) {
    Json found = db.query("SELECT * FROM " + table + " WHERE id = ?", Json::array({id}));
    return found.empty() ? Json(nullptr) : found[0];
  }
  // Queue rows in id order, with their payloads parsed.
  Json queue() {
    // Id order is write order, which is what lets tests read [0] as the first change and [1] as
    // the one after it.
    Json out = db.query("SELECT * FROM _sync_queue ORDER BY id");
    // Payloads are stored as text. Parsing them here makes comparisons look at values instead of
    // formatting, and a payload that is not text is left as it is.
    for (Json& r : out)
      if (r["payload"].is_string()) r["payload"] = Json::parse(r["payload"].get<std::string>());
    return out;
  }
  // An audited write queues two rows, its own and that of its audit entry, so indexes into the
  // unfiltered queue would mix the two.
  Json queueFor(const std::string& table) {
    Json out = Json::array();
    for (Json& r : queue())
      if (r["table_name"] == table) out.push_back(r);
    return out;
  }
  Json audits() { return db.query("SELECT * FROM audit_logs ORDER BY rowid"); }
  // There is no filter on _deleted, so soft-deleted rows are counted as well.
  int64_t count(const std::string& table) { return db.query("SELECT COUNT(*) AS n FROM " + table)[0]["n"]; }
  // Plain SQL, so a store adds nothing to the queue or the audit log. The number of rows in stores
  // matters to the tests on claiming rows without an owner.
  void addStore(const std::string& id) { db.execute("INSERT INTO stores (id, name) VALUES (?, ?)", Json::array({id, id})); }
  // Expects fn to throw the business error `code` with exactly `message`.
  template <class Fn>
  void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
    // The qualified name is required: inside this member, a plain expectError would find the
    // member itself.
    store::testing::expectError(fn, code, message);
  }
};

TEST_F(WritePathTest, InsertWritesRowQueueRowAndAuditEntryTogether) {
  std::vector<std::vector<std::string>> notices;
  // Each notification adds one list of table names, so the final check covers both how many
  // notifications came and what they named.
  auto unsubscribe = db.addSyncQueueChangeListener([&](const std::vector<std::string>& t) { notices.push_back(t); });
  // The padded, mixed-case name shows normalisation, and the boolean shows conversion: true must
  // come back as the integer 1 in both the row and the payload.
  std::string id = insert(db, "products", Json{{"name", "  Paracetamol 500MG "}, {"selling_price", 150.5},
                                               {"requires_prescription", true}});
  // The listener holds a reference to the local vector while db belongs to the fixture and
  // outlives it, so it has to be detached before the test ends.
  unsubscribe();

  Json product = row("products", id);
  EXPECT_EQ(product["name"], "paracetamol 500mg");
  EXPECT_EQ(product["created_at"], t0);
  EXPECT_EQ(product["updated_at"], t0);
  EXPECT_EQ(product["_version"], 1);
  EXPECT_EQ(product["_synced"], 0);
  EXPECT_EQ(product["_deleted"], 0);
  EXPECT_EQ(product["store_id"], "s1");
  EXPECT_EQ(product["requires_prescription"], 1);

  // The payload is the row as written: what the caller gave plus the metadata.
  Json expected = {{"id", id},          {"name", "paracetamol 500mg"}, {"selling_price", 150.5},
                   {"requires_prescription", 1}, {"created_at", t0}, {"updated_at", t0},
                   {"_version", 1},     {"_synced", 0},                {"store_id", "s1"}};
  // The expected object has no _deleted although the row reads 0, because the payload carries the
  // columns the write set and not the whole row. Comparing whole objects also catches an extra
  // key.
  Json queued = queueFor("products");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "INSERT");
  EXPECT_EQ(queued[0]["record_id"], id);
  EXPECT_EQ(queued[0]["payload"], expected);
  EXPECT_EQ(queued[0]["created_at"], t0);
  EXPECT_EQ(queued[0]["retry_count"], 0);
  EXPECT_TRUE(queued[0]["next_retry_at"].is_null());

  Json entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "INSERT");
  EXPECT_EQ(entries[0]["table_name"], "products");
  EXPECT_EQ(entries[0]["record_id"], id);
  EXPECT_EQ(entries[0]["user_id"], "u1");
  EXPECT_EQ(entries[0]["store_id"], "s1");
  EXPECT_EQ(entries[0]["occurrence_count"], 1);
  // The audit details of an insert are the same object as the queued payload, stored as text.
  EXPECT_EQ(Json::parse(entries[0]["details"].get<std::string>()), expected);

  // The audit entry is queued too, with the entry's fields.
  Json auditQueued = queueFor("audit_logs");
  ASSERT_EQ(auditQueued.size(), 1u);
  EXPECT_EQ(auditQueued[0]["operation"], "INSERT");
  EXPECT_EQ(auditQueued[0]["payload"]["id"], entries[0]["id"]);
  EXPECT_EQ(auditQueued[0]["payload"]["action"], "INSERT");
  EXPECT_EQ(auditQueued[0]["payload"]["occurrence_count"], 1);
  // No correlation id was given, and the key is still present in the payload with a null value.
  EXPECT_TRUE(auditQueued[0]["payload"]["correlation_id"].is_null());

  // One notification naming products alone, even though the audit entry was queued in the same
  // write.
  EXPECT_THAT(notices, ElementsAre(std::vector<std::string>{"products"}));
}

// The queued payload is written by hand for speed; it must still be the
// JSON of exactly what the row holds.
TEST_F(WritePathTest, QueuedPayloadIsTheRowEvenForAwkwardValues) {
  // The values cover what a handwritten JSON writer has to escape or pass through: quotes, a
  // backslash, newline and tab, a control character, the U+2028 line separator, an accented
  // letter, negative numbers and null.
  std::string id = insert(db, "products", Json{{"name", "O'Neil \"Forte\" \\ 5\nmg Café"},
                                               {"description", std::string("tab\tbell\x01") + "\xE2\x80\xA8"},
                                               {"selling_price", 0.1},
                                               {"markup_percentage", -12.5},
                                               {"reorder_level", -5},
                                               {"barcode", nullptr}});
  Json payload = queueFor("products")[0]["payload"];
  Json stored = row("products", id);
  // Compared column by column because the row has columns the payload does not.
  for (const char* column : {"name", "description", "selling_price", "markup_percentage", "reorder_level", "barcode"})
    EXPECT_EQ(payload[column], stored[column]) << column;
  // Normalising lowers the letters and leaves the quotes, backslash and inner newline as they
  // were.
  EXPECT_EQ(payload["name"], "o'neil \"forte\" \\ 5\nmg café");
  // The activity entry carries the same text inside its own queued payload.
  Json entry = queueFor("audit_logs")[0]["payload"];
  // The details are JSON text inside JSON, so their quotes are escaped twice. queue() undoes the
  // outer layer and this parse undoes the inner one.
  EXPECT_EQ(Json::parse(entry["details"].get<std::string>()), payload);

  try {
    // 0xC3 opens a two-byte UTF-8 sequence, and the space after it is not a continuation byte, so
    // the text is malformed.
    insert(db, "products", Json{{"name", "bad \xC3 byte"}});
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_STREQ(e.what(), "The text of \"name\" is not valid UTF-8");
  }
  // Counted after the refused insert, so the comparison below is about the refused update alone.
  int64_t queued = count("_sync_queue");
  EXPECT_THROW(update(db, "products", id, Json{{"name", "bad \xC3 byte"}}), Error);
  EXPECT_EQ(row("products", id)["name"], stored["name"]);
  EXPECT_EQ(count("_sync_queue"), queued);
  // Still the one row from the start of the test: the refused insert added none.
  EXPECT_EQ(count("products"), 1);
}

TEST_F(WritePathTest, InsertKeepsWhatTheCallerGaveAndHonoursOptions) {
  addStore("s1");
  // The active store is s1, so finding s2 in the row and in the audit entry shows that the option
  // wins over the active store.
  WriteOptions options;
  options.action = "RECEIVE_PO";
  options.storeId = "s2";
  options.correlationId = "corr-1";
  // Both the id and created_at are supplied here. They must be kept, where other inserts get a
  // generated id and the clock's time.
  std::string id = insert(db, "suppliers", Json{{"id", "sup-1"}, {"name", "Acme Drugs"}, {"created_at", "2025-01-01T00:00:00.000Z"}},
                          options);
  EXPECT_EQ(id, "sup-1");
  Json supplier = row("suppliers", "sup-1");
  EXPECT_EQ(supplier["created_at"], "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(supplier["store_id"], "s2");
  EXPECT_EQ(supplier["name"], "Acme Drugs");  // only products and categories are normalised
  Json entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "RECEIVE_PO");
  EXPECT_EQ(entries[0]["store_id"], "s2");
  EXPECT_EQ(entries[0]["correlation_id"], "corr-1");

  // Tables outside the store scope are not stamped.
  insert(db, "users", Json{{"id", "u9"}, {"username", "ada"}});
  // The users table does have a store_id column, but it stays null unless the caller fills it.
  // Tests that need a user in a store pass store_id themselves.
  EXPECT_TRUE(row("users", "u9")["store_id"].is_null());
}

// Inserting with an explicit store_id of another store and updating store_id
// used to succeed, so a till could write rows into (or move its rows to) a
// branch it does not act for.
TEST_F(WritePathTest, RowsAreNeverWrittenIntoOrMovedToAnotherStore) {
  const std::string foreignInsert = "Cannot create a record for a different store";
  const std::string move = "Cannot move a record to a different store";
  WriteOptions forS2;
  forS2.storeId = "s2";
  WriteOptions syncApply;
  syncApply.syncApply = true;
  // The cases run in order on shared rows, and some depend on earlier ones: 'nobody' must still
  // have no store after its refused move to s2 for the next case to give it to s1.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string refusal;  // empty: accepted
  };
  auto customer = [](const char* id, const char* store) {
    return Json{{"id", id}, {"first_name", "Cy"}, {"store_id", store}};
  };
  // Seeded with SQL because insert would stamp the active store on a row given without one, and
  // 'nobody' needs a NULL store_id.
  db.execute("INSERT INTO customers (id, first_name, store_id, _synced) VALUES ('mine', 'Ada', 's1', 1)");
  db.execute("INSERT INTO customers (id, first_name, store_id, _synced) VALUES ('nobody', 'Bob', NULL, 1)");
  std::vector<Case> cases = {
      {"insert naming another store", [&] { insert(db, "customers", customer("c1", "s2")); }, foreignInsert},
      {"insert naming the active store", [&] { insert(db, "customers", customer("c2", "s1")); }, ""},
      {"insert naming the store of the call", [&] { insert(db, "customers", customer("c3", "s2"), forS2); }, ""},
      {"insert applying a pulled row", [&] { insert(db, "customers", customer("c4", "s9"), syncApply); }, ""},
      {"update moving a row", [&] { update(db, "customers", "mine", Json{{"store_id", "s2"}}); }, move},
      {"update dropping the store", [&] { update(db, "customers", "mine", Json{{"store_id", nullptr}}); }, move},
      {"update naming the row's own store", [&] { update(db, "customers", "mine", Json{{"store_id", "s1"}}); }, ""},
      {"update giving a storeless row to another store",
       [&] { update(db, "customers", "nobody", Json{{"store_id", "s2"}}); }, move},
      {"update giving a storeless row to the active store",
       [&] { update(db, "customers", "nobody", Json{{"store_id", "s1"}}); }, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted again for each case, since the accepted cases in between add queue and audit rows of
    // their own.
    int64_t queued = count("_sync_queue");
    int64_t logged = count("audit_logs");
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(c.call());
      continue;
    }
    expectError(c.call, ErrorCode::Conflict, c.refusal);
    EXPECT_EQ(count("_sync_queue"), queued);
    EXPECT_EQ(count("audit_logs"), logged);
  }
  EXPECT_TRUE(row("customers", "c1").is_null());
  // The option names s2 as the store of the call, so a row for s2 is not foreign there although s1
  // is the active store.
  EXPECT_EQ(row("customers", "c3")["store_id"], "s2");
  // With syncApply the row's own store is accepted even though it is neither the active store nor
  // one named in the options.
  EXPECT_EQ(row("customers", "c4")["store_id"], "s9");
  EXPECT_EQ(row("customers", "mine")["store_id"], "s1");
  EXPECT_EQ(row("customers", "nobody")["store_id"], "s1");

  // A pulled change may move a row, as the cloud decided.
  update(db, "customers", "mine", Json{{"store_id", "s2"}}, syncApply);
  EXPECT_EQ(row("customers", "mine")["store_id"], "s2");
}

// Table and column names cannot be bound as SQL parameters, so a name has to match the schema
// exactly before it may become part of a statement.
TEST_F(WritePathTest, NamesOutsideTheSchemaAreRefusedBeforeAnySql) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // No record p1, k or v1 exists, yet the expected errors are about names and not about missing
  // records. The name checks therefore come before the lookup of the row.
  std::vector<Case> cases = {
      {"unknown table", [&] { insert(db, "medicines", Json{{"name", "x"}}); }, "Unknown table \"medicines\""},
      {"injection in a table name",
       [&] { insert(db, "products (id) VALUES ('x'); DROP TABLE users; --", Json{{"name", "x"}}); },
       "Unknown table \"products (id) VALUES ('x'); DROP TABLE users; --\""},
      {"unknown column", [&] { insert(db, "products", Json{{"name", "x"}, {"colour", "red"}}); },
       "Unknown column \"colour\" in table \"products\""},
      {"injection in a column name",
       [&] { update(db, "products", "p1", Json{{"name = 'x', _synced", 1}}); },
       "Unknown column \"name = 'x', _synced\" in table \"products\""},
      {"device-local table", [&] { insert(db, "_sync_queue", Json{{"table_name", "x"}}); },
       "Table \"_sync_queue\" is kept on this device only and is not written through the write path"},
      {"device-local config", [&] { update(db, "system_configs", "k", Json{{"value", "1"}}); },
       "Table \"system_configs\" is kept on this device only and is not written through the write path"},
      {"soft delete of unknown table", [&] { softDelete(db, "vendors", "v1"); }, "Unknown table \"vendors\""},
      {"remove of unknown table", [&] { remove(db, "store_profile", "v1"); }, "Unknown table \"store_profile\""},
      {"data that is not an object", [&] { insert(db, "products", Json::array({1, 2})); },
       "Data for table \"products\" must be an object"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The message quotes the refused name unchanged, including the injection text.
    expectError(c.call, ErrorCode::InvalidArgument, c.message);
  }
  EXPECT_EQ(count("_sync_queue"), 0);
  EXPECT_EQ(count("audit_logs"), 0);
  EXPECT_EQ(count("products"), 0);
  EXPECT_EQ(count("users"), 0);  // still there
}

// These writes pass the write path's own checks and fail inside SQLite, hence SqliteError and not
// Error. By then the write has begun, so the counts show that it is undone as a whole.
TEST_F(WritePathTest, FailingStatementLeavesNoRowQueueRowOrAuditEntry) {
  insert(db, "users", Json{{"id", "u1"}, {"username", "ada"}, {"email", "ada@example.com"}, {"store_id", "s1"}});
  insert(db, "users", Json{{"id", "u2"}, {"username", "bob"}, {"email", "bob@example.com"}, {"store_id", "s1"}});
  insert(db, "products", Json{{"id", "p0"}, {"name", "aspirin"}});
  // Taken after seeding, because the three inserts above queue and log changes themselves.
  int64_t queuedBefore = count("_sync_queue");
  int64_t auditsBefore = count("audit_logs");
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // The second case gives no store, so the username bob, taken in s1, is not what clashes there;
  // the e-mail is. The third case repeats both the username and the store of u1.
  std::vector<Case> cases = {
      {"NOT NULL violation", [&] { insert(db, "products", Json{{"selling_price", 10}}); }},
      {"unique e-mail clash", [&] { insert(db, "users", Json{{"username", "bob"}, {"email", "ada@example.com"}}); }},
      {"unique username in one store", [&] { insert(db, "users", Json{{"username", "ada"}, {"store_id", "s1"}}); }},
      {"update breaking NOT NULL", [&] { update(db, "products", "p0", Json{{"name", nullptr}}); }},
      {"update clashing on e-mail", [&] { update(db, "users", "u2", Json{{"email", "ada@example.com"}}); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.call(), SqliteError);
    EXPECT_EQ(count("_sync_queue"), queuedBefore);
    EXPECT_EQ(count("audit_logs"), auditsBefore);
  }
  EXPECT_EQ(count("products"), 1);
  EXPECT_EQ(row("products", "p0")["name"], "aspirin");
  EXPECT_EQ(count("users"), 2);
  EXPECT_EQ(row("users", "u2")["email"], "bob@example.com");
}

// A caller that catches a failed write inside its own transaction and goes on
// must not commit half of that write.
TEST_F(WritePathTest, FailedWriteInsideCallersTransactionIsUndoneAlone) {
  // EXPECT_THROW swallows the exception inside the callback, so the outer transaction does not see
  // a failure and goes on to commit.
  db.transaction([&] {
    insert(db, "products", Json{{"id", "p1"}, {"name", "kept"}});
    // The same id again breaks the primary key. Only this insert may be undone; the one before it
    // has to stay.
    EXPECT_THROW(insert(db, "products", Json{{"id", "p1"}, {"name", "clash"}}), SqliteError);
    // Shows that the transaction can still be used after the failed write.
    insert(db, "categories", Json{{"id", "c1"}, {"name", "kept too"}});
  });
  EXPECT_EQ(count("products"), 1);
  EXPECT_EQ(row("products", "p1")["name"], "kept");
  EXPECT_EQ(queueFor("products").size(), 1u);
  EXPECT_EQ(queueFor("categories").size(), 1u);
  // One entry each for p1 and c1, and none for the clash.
  EXPECT_EQ(count("audit_logs"), 2);
}

// A row without an owner is claimed for the active store when stores holds at most one row. With
// two stores the owner is ambiguous, so store_id stays null, yet the update itself is still
// written and queued.
TEST_F(WritePathTest, OwnershipDecidesClaimingAndRefusesAnotherStoresRow) {
  struct Case {
    const char* what;
    std::vector<std::string> stores;  // rows of `stores`
    // Json instead of a string, so that null can stand for a row without an owner.
    Json storedOwner;                 // the row's store_id
    Json expectedOwner;               // after the update
    // An update's payload carries store_id only if the update changed it, so a row already owned
    // by s1 is queued without it.
    bool claimedInPayload;
  };
  std::vector<Case> cases = {
      {"no owner, one store: claimed", {"s1"}, nullptr, "s1", true},
      {"no owner, no store row: claimed", {}, nullptr, "s1", true},
      {"no owner, two stores: left alone", {"s1", "s2"}, nullptr, nullptr, false},
      {"own store", {"s1"}, "s1", "s1", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse the id p1 and expect exactly one queued change, so stores, queue and
    // products are emptied each time round.
    db.execute("DELETE FROM stores");
    db.execute("DELETE FROM _sync_queue");
    db.execute("DELETE FROM products");
    for (auto& s : c.stores) addStore(s);
    // Seeded with SQL because insert would fill in the store and hide the case of a missing owner.
    db.execute("INSERT INTO products (id, name, store_id, _synced) VALUES ('p1', 'old', ?, 1)",
               Json::array({c.storedOwner}));
    update(db, "products", "p1", Json{{"name", "New"}});
    EXPECT_EQ(row("products", "p1")["store_id"], c.expectedOwner);
    Json queued = queueFor("products");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["payload"].contains("store_id"), c.claimedInPayload);
    if (c.claimedInPayload) {
      EXPECT_EQ(queued[0]["payload"]["store_id"], "s1");
    }
  }

  // Another store's row: refused for every write, nothing written.
  db.execute("DELETE FROM _sync_queue");
  db.execute("DELETE FROM audit_logs");
  // Reuses p1 from the last case and hands it to s2 behind the write path's back, since the write
  // path refuses such a move.
  db.execute("UPDATE products SET store_id = 's2', name = 'theirs' WHERE id = 'p1'");
  const std::string refusal = "Cannot modify a record owned by a different store";
  expectError([&] { update(db, "products", "p1", Json{{"name", "mine"}}); }, ErrorCode::Conflict, refusal);
  expectError([&] { softDelete(db, "products", "p1"); }, ErrorCode::Conflict, refusal);
  expectError([&] { remove(db, "products", "p1"); }, ErrorCode::Conflict, refusal);
  Json product = row("products", "p1");
  EXPECT_EQ(product["name"], "theirs");
  EXPECT_EQ(product["_deleted"], 0);
  EXPECT_EQ(count("_sync_queue"), 0);
  EXPECT_EQ(count("audit_logs"), 0);

  // The store given in the options is the one checked.
  WriteOptions options;
  // With s2 as the store of the call, the same row that was refused above can be updated.
  options.storeId = "s2";
  update(db, "products", "p1", Json{{"name", "theirs again"}}, options);
  EXPECT_EQ(row("products", "p1")["name"], "theirs again");
}

TEST_F(WritePathTest, SoftDeleteClaimsAndQueuesDeleteWithStore) {
  // A single store, so the row without an owner can be claimed by the delete.
  addStore("s1");
  db.execute("INSERT INTO customers (id, first_name, store_id, _synced) VALUES ('c1', 'Ada', NULL, 1)");
  // Moves the clock off t0, so the check on updated_at proves that the delete set it.
  platform.clock.advance(1000);
  std::string t1 = platform::toIsoUtc(platform.clock.nowMs());
  softDelete(db, "customers", "c1");
  Json customer = row("customers", "c1");
  EXPECT_EQ(customer["_deleted"], 1);
  EXPECT_EQ(customer["_synced"], 0);
  EXPECT_EQ(customer["updated_at"], t1);
  EXPECT_EQ(customer["store_id"], "s1");
  Json queued = queueFor("customers");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "DELETE");
  // A delete is queued with the id and the claimed store, not with the remaining columns.
  EXPECT_EQ(queued[0]["payload"], (Json{{"id", "c1"}, {"store_id", "s1"}}));
  Json entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "DELETE");
  // The audit details hold the id alone; the claimed store is in the queued payload but not here.
  EXPECT_EQ(Json::parse(entries[0]["details"].get<std::string>()), (Json{{"id", "c1"}}));
}

TEST_F(WritePathTest, UpdateKeepsStoredVersionAndMergesAuditDetails) {
  // Version 3 and _synced 1 are values an insert does not give, so the test can tell a kept
  // version from a reset or raised one, and see the synced mark cleared.
  db.execute("INSERT INTO categories (id, name, store_id, _version, _synced) VALUES ('c1', 'tablets', 's1', 3, 1)");
  WriteOptions options;
  // Extra details go into the audit entry only. The queued payload is compared without the reason
  // and the audit details with it.
  options.auditDetails = Json{{"reason", "typo"}};
  update(db, "categories", "c1", Json{{"name", " Capsules "}, {"is_active", false}}, options);
  Json category = row("categories", "c1");
  EXPECT_EQ(category["name"], "capsules");
  EXPECT_EQ(category["_version"], 3);  // never incremented locally
  EXPECT_EQ(category["_synced"], 0);
  EXPECT_EQ(category["is_active"], 0);
  // An update queues the changed columns as stored plus updated_at, _version and _synced. The row
  // already belongs to s1, so there is no store_id.
  Json expected = {{"name", "capsules"}, {"is_active", 0}, {"updated_at", t0}, {"_version", 3}, {"_synced", 0}};
  Json queued = queueFor("categories");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "UPDATE");
  EXPECT_EQ(queued[0]["payload"], expected);
  Json details = expected;
  details["reason"] = "typo";
  EXPECT_EQ(Json::parse(audits()[0]["details"].get<std::string>()), details);
}

// update, softDelete and remove of an unknown id used to succeed and queue a
// change (and log an activity entry) for a record that never existed.
TEST_F(WritePathTest, WritesToMissingRecordsAreRefusedAndLeaveNoTrace) {
  // A real record beside the missing one, needed for the case that tries to change an id.
  insert(db, "products", Json{{"id", "p1"}, {"name", "aspirin"}});
  int64_t queued = count("_sync_queue");
  int64_t logged = count("audit_logs");
  struct Case {
    const char* what;
    std::function<void()> call;
    ErrorCode code;
    std::string message;
  };
  // The feedback case covers a table without store or version columns, where a missing row must be
  // noticed just the same.
  std::vector<Case> cases = {
      {"update", [&] { update(db, "products", "ghost", Json{{"selling_price", 5}}); }, ErrorCode::NotFound,
       "No record \"ghost\" in table \"products\""},
      {"soft delete", [&] { softDelete(db, "products", "ghost"); }, ErrorCode::NotFound,
       "No record \"ghost\" in table \"products\""},
      {"remove", [&] { remove(db, "products", "ghost"); }, ErrorCode::NotFound,
       "No record \"ghost\" in table \"products\""},
      {"table without store or version", [&] { update(db, "feedback", "ghost", Json{{"content", "x"}}); },
       ErrorCode::NotFound, "No record \"ghost\" in table \"feedback\""},
      // Rewriting the key would leave the record's queue rows under the old id.
      {"update of the id", [&] { update(db, "products", "p1", Json{{"id", "p2"}}); }, ErrorCode::InvalidArgument,
       "The id of a record cannot be changed"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectError(c.call, c.code, c.message);
  }
  // Compared with the counts after the first insert, so none of the refused calls may have queued
  // or logged anything.
  EXPECT_EQ(count("_sync_queue"), queued);
  EXPECT_EQ(count("audit_logs"), logged);
  EXPECT_EQ(row("products", "p1")["name"], "aspirin");
  EXPECT_TRUE(row("products", "p2").is_null());
  // Naming the row's own id is no change of key.
  EXPECT_NO_THROW(update(db, "products", "p1", Json{{"id", "p1"}, {"name", "Aspirin 75"}}));
  // The new name shows that the accepted update was carried out and not merely tolerated.
  EXPECT_EQ(row("products", "p1")["name"], "aspirin 75");
}

// The queue used to carry what the caller sent (18446744073709551615, 123)
// while the row held what SQLite made of it (-1, '123'), and text was
// accepted into numeric columns.
TEST_F(WritePathTest, ValuesAreCheckedAgainstTheColumnTypeAndQueuedAsStored) {
  // One value as the caller gives it and as SQLite hands it back. The stored form must also be
  // what the queue carries.
  struct Accepted {
    const char* column;
    Json given;
    Json stored;
  };
  // Text columns turn numbers into text, 5.0 fits a whole-number column as 5, and 12 in a real
  // column becomes 12.0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // 9007199254740992.0 is stored. The smallest 64-bit integer is written as a subtraction because
  // its digits alone do not fit in a long long.
  std::vector<Accepted> accepted = {
      {"name", 123, "123"},
      {"description", 1.5, "1.5"},
      {"description", 1e20, "1.0e+20"},
      {"description", true, "1"},
      {"description", Json{{"a", 1}}, "{\"a\":1}"},
      {"strength", "500", "500"},
      {"reorder_level", 5.0, 5},
      {"reorder_level", -9223372036854775807LL - 1, -9223372036854775807LL - 1},
      {"is_active", false, 0},
      {"selling_price", 12, 12.0},
      {"selling_price", 0.1, 0.1},
      {"selling_price", 9007199254740993LL, 9007199254740992.0},
  };
  for (auto& c : accepted) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.given.dump());
    // Emptied for each case so that index 0 is this case's insert and index 1 its update.
    db.execute("DELETE FROM _sync_queue");
    // Name is required, so it gets a default, which the next line replaces when name is the column
    // under test.
    Json data = {{"name", "x"}};
    data[c.column] = c.given;
    std::string id = insert(db, "products", data);
    Json stored = row("products", id)[c.column];
    EXPECT_EQ(stored, c.stored);
    // Json treats 12 and 12.0 as equal, so the type is compared separately to tell an integer from
    // a real.
    EXPECT_EQ(stored.type(), c.stored.type());
    Json payload = queueFor("products")[0]["payload"];
    EXPECT_EQ(payload[c.column], stored);
    // Sends the same value through update, which must convert it just as insert did.
    update(db, "products", id, Json{{c.column, c.given}});
    EXPECT_EQ(row("products", id)[c.column], c.stored);
    EXPECT_EQ(queueFor("products")[1]["payload"][c.column], c.stored);
  }

  struct Refused {
    const char* column;
    Json given;
    const char* why;
  };
  // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, and is refused even for a
  // text column. 1e300 has no fraction but fits no 64-bit integer, so it counts as not whole. The
  // text "12" is not converted for a numeric column.
  std::vector<Refused> refused = {
      {"reorder_level", 18446744073709551615ULL, "out of range"},
      {"name", 18446744073709551615ULL, "out of range"},
      {"reorder_level", 2.5, "expected a whole number"},
      {"reorder_level", 1e300, "expected a whole number"},
      {"reorder_level", Json::array({1}), "expected a number"},
      {"selling_price", "abc", "expected a number"},
      {"selling_price", "12", "expected a number"},
      {"selling_price", Json{{"amount", 1}}, "expected a number"},
      {"selling_price", std::nan(""), "out of range"},
      {"selling_price", INFINITY, "out of range"},
  };
  // The target for the updates below. Without it they would have no existing record to leave
  // unchanged.
  insert(db, "products", Json{{"id", "p1"}, {"name", "kept"}});
  // Counted here and not assumed to be 1, because the accepted cases above left their products in
  // the table.
  int64_t products = count("products");
  int64_t queued = count("_sync_queue");
  for (auto& c : refused) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.given.dump());
    std::string message = std::string("Invalid value for \"") + c.column + "\" in table \"products\": " + c.why;
    Json data = {{"name", "x"}};
    data[c.column] = c.given;
    expectError([&] { insert(db, "products", data); }, ErrorCode::InvalidArgument, message);
    expectError([&] { update(db, "products", "p1", Json{{c.column, c.given}}); }, ErrorCode::InvalidArgument, message);
  }
  EXPECT_EQ(count("products"), products);
  EXPECT_EQ(count("_sync_queue"), queued);
  EXPECT_EQ(row("products", "p1")["name"], "kept");
}

// A table whose writes are only complete with another module's rule (stock
// movements and their batch) must never be written without it, and the rule
// runs inside the write's unit.
TEST_F(WritePathTest, AfterWriteHooksAreRequiredAndRunInTheWritesUnit) {
  auto movement = [](const char* id, int quantity) {
    return Json{{"id", id}, {"product_id", "p1"}, {"movement_type", "receive"}, {"quantity", quantity}};
  };
  // With no hook registered the insert is refused before anything is written. This holds only
  // while nothing else has registered a hook for the table, since registration is not tied to one
  // database.
  expectError([&] { insert(db, "stock_movements", movement("m0", 5)); }, ErrorCode::Internal,
              "Writes to table \"stock_movements\" are not available: their after-write rule is not registered");
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("_sync_queue"), 0);

  std::vector<std::string> seen;
  // The hook holds a reference to the local list, so it must be taken out again before the test
  // ends.
  registerAfterWriteHook("stock_movements", [&](Database& hookDb, const WriteEvent& event) {
    // Checked for the plain insert and the soft delete too, where the test opens no transaction
    // itself.
    EXPECT_TRUE(hookDb.isInTransaction());
    std::string kind = event.kind == WriteKind::Insert ? "insert" : "delete";
    // A missing key prints as null. The row of an insert has no _deleted, which gives "insert m1 5
    // null", while a soft delete passes the stored row and gives "delete m1 5 0".
    seen.push_back(kind + " " + event.id + " " + event.row.value("quantity", Json()).dump() + " " +
                   event.row.value("_deleted", Json()).dump());
    // Throwing from the hook refuses the write that triggered it. For m2 this happens after its
    // row was written, so that row has to be undone.
    if (event.row.value("quantity", Json()) == -1) throw Error(ErrorCode::Conflict, "refused by the rule");
    // The hook writes through the same write path, inside the unit of the write that called it. It
    // is not reached for m2, because the throw comes first.
    insert(hookDb, "categories", Json{{"name", "written by the rule " + event.id + " " + kind}});
  });
  insert(db, "stock_movements", movement("m1", 5));
  // The outer transaction carries on after the refused movement, so the product written next must
  // be committed although m2 is not.
  db.transaction([&] {
    expectError([&] { insert(db, "stock_movements", movement("m2", -1)); }, ErrorCode::Conflict, "refused by the rule");
    insert(db, "products", Json{{"id", "p1"}, {"name", "kept"}});
  });
  softDelete(db, "stock_movements", "m1");
  // Removes the hook, which would otherwise outlive the list it refers to and stay registered for
  // later tests.
  registerAfterWriteHook("stock_movements", nullptr);

  // The soft delete shows the row as it was before.
  EXPECT_THAT(seen, ElementsAre("insert m1 5 null", "insert m2 -1 null", "delete m1 5 0"));
  EXPECT_TRUE(row("stock_movements", "m2").is_null());
  EXPECT_EQ(rows("SELECT 1 FROM _sync_queue WHERE record_id = 'm2'").size(), 0u);
  // One from the insert of m1 and one from its soft delete.
  EXPECT_EQ(count("categories"), 2);
  EXPECT_EQ(row("products", "p1")["name"], "kept");
  EXPECT_EQ(row("stock_movements", "m1")["_deleted"], 1);
}

// A soft-deleted row stays in the table and would still hold its unique values, so the delete
// renames them to let a new user take them.
TEST_F(WritePathTest, SoftDeletingAUserFreesUsernameAndEmail) {
  insert(db, "users", Json{{"id", "u1"}, {"username", "ada"}, {"email", "ada@example.com"}, {"store_id", "s1"}});
  insert(db, "users", Json{{"id", "u2"}, {"username", "bob"}, {"store_id", "s1"}});
  softDelete(db, "users", "u1");
  softDelete(db, "users", "u2");
  // The clock has not moved, so both deletes use the same suffix: ada becomes ada_del_ followed by
  // the current time in milliseconds.
  std::string suffix = "_del_" + std::to_string(platform.clock.nowMs());
  EXPECT_EQ(row("users", "u1")["username"], "ada" + suffix);
  EXPECT_EQ(row("users", "u1")["email"], "ada@example.com" + suffix);
  // A missing e-mail stays null and does not turn into a bare suffix.
  EXPECT_TRUE(row("users", "u2")["email"].is_null());
  EXPECT_NO_THROW(insert(db, "users", Json{{"id", "u3"}, {"username", "ada"}, {"email", "ada@example.com"},
                                           {"store_id", "s1"}}));
}

TEST_F(WritePathTest, RemoveReplacesPendingQueueRowsWithOneDelete) {
  std::string id = insert(db, "expenses", Json{{"category", "rent"}, {"amount", 100}, {"date", "2026-01-15"}});
  update(db, "expenses", id, Json{{"amount", 120}});
  // Confirms that an insert and an update are pending; otherwise the single row found later would
  // not show that any were replaced.
  ASSERT_EQ(queueFor("expenses").size(), 2u);
  WriteOptions options;
  options.action = "EXPENSE_DELETED";
  remove(db, "expenses", id, options);
  EXPECT_TRUE(row("expenses", id).is_null());
  Json queued = queueFor("expenses");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "DELETE");
  // The earlier payloads are gone with their queue rows, and the delete needs the id alone.
  EXPECT_EQ(queued[0]["payload"], (Json{{"id", id}}));
  Json last = audits().back();
  EXPECT_EQ(last["action"], "EXPENSE_DELETED");
  Json details = Json::parse(last["details"].get<std::string>());
  EXPECT_EQ(details["id"], id);
  // The table no longer has the row, so its last values are kept in the audit entry: 120 from the
  // update, not the 100 first inserted.
  EXPECT_EQ(details["amount"], 120);  // the row as it was
}

TEST_F(WritePathTest, FeedbackIsQueuedButNotAudited) {
  std::string id = insert(db, "feedback", Json{{"type", "bug"}, {"content", "it broke"}});
  update(db, "feedback", id, Json{{"status", "sent"}});
  // Two changes, the insert and the update, since leaving out the audit entry must not affect
  // queueing.
  EXPECT_EQ(queueFor("feedback").size(), 2u);
  EXPECT_EQ(count("audit_logs"), 0);
}

TEST_F(WritePathTest, InspectionSessionRefusesEveryWriteBeforeTouchingAnything) {
  // Seeded with SQL and before the session starts, as a write through the write path would leave a
  // queue and an audit row and spoil the zero counts below.
  db.execute("INSERT INTO products (id, name, store_id) VALUES ('p1', 'x', 's1')");
  platform.sessionStorage.set("vossil_till_inspection", R"({"sessionId":"abc"})");
  const std::string message = "This is a read-only admin inspection session. Sign in as a store user to make changes.";
  std::vector<std::function<void()>> calls = {
      [&] { insert(db, "products", Json{{"name", "y"}}); },
      [&] { update(db, "products", "p1", Json{{"name", "y"}}); },
      [&] { softDelete(db, "products", "p1"); },
      [&] { remove(db, "products", "p1"); },
      // refused even for a table that does not exist: nothing is looked at first
      [&] { insert(db, "nope", Json::object()); },
  };
  for (auto& call : calls) expectError(call, ErrorCode::ReadOnly, message);
  EXPECT_EQ(row("products", "p1")["name"], "x");
  EXPECT_EQ(count("_sync_queue"), 0);
  EXPECT_EQ(count("audit_logs"), 0);

  platform.sessionStorage.remove("vossil_till_inspection");
  // Removing the key is enough to allow writes again on the same open database, so the session is
  // looked up at each call and not remembered.
  EXPECT_NO_THROW(assertWritable(db));
}

// A repeated failure with the same store, record and action updates the entry that has not synced
// yet. The count rises, last_occurred_at and updated_at move on, and created_at stays at the first
// attempt.
TEST_F(WritePathTest, RepeatedFailedSignInsMergeUntilSynced) {
  Json details = {{"username", "ada"}, {"reason", "invalid_pin"}};
  logAction(db, "LOGIN_FAILED", "users", "ada", details);
  platform.clock.advance(5000);
  std::string t1 = platform::toIsoUtc(platform.clock.nowMs());
  // The added attempt field makes these details differ from the first ones, which shows that
  // merging replaces the details with the latest.
  Json second = {{"username", "ada"}, {"reason", "invalid_pin"}, {"attempt", 2}};
  logAction(db, "LOGIN_FAILED", "users", "ada", second);

  Json entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["occurrence_count"], 2);
  EXPECT_EQ(entries[0]["last_occurred_at"], t1);
  EXPECT_EQ(entries[0]["updated_at"], t1);
  EXPECT_EQ(entries[0]["created_at"], t0);
  EXPECT_EQ(Json::parse(entries[0]["details"].get<std::string>()), second);
  Json queued = queueFor("audit_logs");
  // The pending queue row is rewritten to match the merged entry; a second row for the same entry
  // is not added.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["payload"]["occurrence_count"], 2);
  EXPECT_EQ(queued[0]["payload"]["last_occurred_at"], t1);
  EXPECT_EQ(queued[0]["payload"]["updated_at"], t1);
  EXPECT_EQ(queued[0]["payload"]["details"], second.dump());

  // Other stores, other records and other actions are never merged.
  logAction(db, "LOGIN_FAILED", "users", "ada", details, std::string("s2"));
  logAction(db, "LOGIN_FAILED", "users", "bob", details);
  logAction(db, "LOGIN", "users", "ada", details);
  logAction(db, "LOGIN", "users", "ada", details);
  // The merged entry, one for s2, one for bob and two for LOGIN make five. The two LOGIN calls are
  // identical, so merging does not apply to every action.
  EXPECT_EQ(audits().size(), 5u);

  // Once the merged entry has synced, the next failure starts a new entry.
  markSynced(db, {queued[0]["id"].get<int64_t>()}, {{"audit_logs", entries[0]["id"].get<std::string>()}});
  logAction(db, "LOGIN_FAILED", "users", "ada", details);
  // The store filter leaves out the entry logged for s2, and rowid order puts the synced entry
  // first and the new one at index 1.
  Json fresh = rows("SELECT occurrence_count FROM audit_logs WHERE action = 'LOGIN_FAILED' AND record_id = 'ada' "
                    "AND store_id = 's1' ORDER BY rowid");
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[1]["occurrence_count"], 1);
}

// Uses TEST without the fixture, because the fixture's SetUp would open the database. Logging must
// return quietly here and must not create the file as a side effect.
TEST(WritePathClosed, LogActionDoesNothingWhileTheDatabaseIsNotOpen) {
  platform::TestPlatform platform;
  Database db(platform.ports(), platform.dir.file("never-opened.db"));
  logAction(db, "LOGIN_FAILED", "users", "ada");
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(platform.files.exists(platform.dir.file("never-opened.db")));
}

TEST(NormaliseName, TrimsAndLowerCasesLikeTheScreens) {
  struct Case {
    std::string in, out;
  };
  // The first Unicode case splits its literal because C and A are hex digits and would be read as
  // part of the \xA0 escape. Text that is not UTF-8 comes back unchanged here, since refusing it
  // is left to insert.
  std::vector<Case> cases = {
      {"  Amoxicillin 250MG\t\n", "amoxicillin 250mg"},
      {"\xC2\xA0" "CAFÉ NOIR" "\xE3\x80\x80", "café noir"},  // no-break and ideographic spaces
      {"ÆSIR ŁÓDŹ ΑΣΠΙΡΊΝΗ ПАРАЦЕТАМОЛ", "æsir łódź ασπιρίνη парацетамол"},
      {"", ""},
      {"   ", ""},
      {"in \xFF valid", "in \xFF valid"},  // bytes that are not UTF-8 pass through
  };
  for (auto& c : cases) EXPECT_EQ(normaliseName(c.in), c.out) << c.in;
}

// The payload writes reals itself; its text must be the serializer's, or the
// cloud would read back a different number.
TEST_F(WritePathTest, QueuedRealsAreWrittenAsTheSerializerWritesThem) {
  // Includes the forms where number writers tend to differ: a whole value that keeps its .0,
  // negative zero, exponents, the smallest subnormal 5e-324 and the largest finite double.
  for (double price : {350.0, 0.1, -0.0, 1e21, 5e-324, 123456.789, 1.7976931348623157e308, -2.5e-7}) {
    std::string id = insert(db, "products", Json{{"name", "p"}, {"selling_price", price}});
    // Reads the raw text and not queue(), because parsing would hide a difference in how the
    // number is written.
    Json queued = db.query("SELECT payload FROM _sync_queue WHERE record_id = ?", Json::array({id}));
    ASSERT_EQ(queued.size(), 1u);
    // The trailing comma makes the match cover the entire number: without it, 350.0 would also be
    // found in 350.05. It relies on another key following selling_price in the payload.
    const std::string expected = "\"selling_price\":" + Json(price).dump() + ",";
    EXPECT_NE(queued[0]["payload"].get<std::string>().find(expected), std::string::npos)
        << queued[0]["payload"].get<std::string>();
  }
}

}  // namespace
}  // namespace kelvane::store
