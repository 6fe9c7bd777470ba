// The sync contract through handle(): verdicts, versions, resends, merges by
// name, paging, store scoping, throttling and refused bodies.
#include <gtest/gtest.h>

#include <set>

#include "cloud/sync/sync_fixture.h"

namespace kelvane::cloud::testing {
namespace {

Json product(const std::string& name, int64_t version = 1) {
  return Json{{"name", name}, {"selling_price", 500}, {"_version", version}, {"_synced", 0}};
}

struct SyncContractTest : SyncTest {
  Owner owner;
  Till a, b;
  void SetUp() override {
    owner = registerOwner();
    a = ownerTill(owner);
    b = secondTill(owner);
  }
  Json pushOk(const Till& till, const std::vector<Json>& changes) {
    http::Response r = push(till, changes);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  Json record(const std::string& table, const std::string& id) {
    for (const Json& r : pullAll(a, table))
      if (r["id"] == id) return r;
    return Json();
  }
};

TEST_F(SyncContractTest, TheServerCountsVersionsAndRefusesStaleEdits) {
  Json inserted = pushOk(a, {change(1, "products", "p1", "INSERT", product("Paracetamol"))});
  EXPECT_EQ(inserted["versions"], (Json{{"products", {{"p1", 1}}}}));
  EXPECT_EQ(inserted["failed"], Json::array());

  // b edits against version 1 and wins; a's later edit, also made against
  // version 1, is refused and the cloud keeps b's value.
  Json edited = pushOk(b, {change(1, "products", "p1", "UPDATE", {{"selling_price", 650}, {"_version", 1}})});
  EXPECT_EQ(edited["versions"]["products"]["p1"], 2);
  Json stale = pushOk(a, {change(2, "products", "p1", "UPDATE", {{"selling_price", 700}, {"_version", 1}})});
  EXPECT_EQ(stale["failed"], (Json::array({{{"id", 2}, {"table_name", "products"}, {"record_id", "p1"}, {"reason", "version_conflict"}}})));
  EXPECT_EQ(stale["versions"], Json::object());

  Json row = record("products", "p1");
  EXPECT_EQ(row["selling_price"], 650);
  EXPECT_EQ(row["name"], "Paracetamol");  // an UPDATE changes only the columns it carries
  EXPECT_EQ(row["_version"], 2);
  EXPECT_EQ(row["_deleted"], 0);
  EXPECT_EQ(row["store_id"], owner.storeId);
  EXPECT_FALSE(row.contains("_synced"));  // device flags are not stored
}

TEST_F(SyncContractTest, DeletesAreSoftAndDeletesOfUnknownRecordsArePurged) {
  pushOk(a, {change(1, "customers", "c1", "INSERT", {{"name", "Bola"}})});
  Json answer = pushOk(a, {change(2, "customers", "c1", "DELETE", Json::object()),
                           change(3, "customers", "never-sent", "DELETE", nullptr)});
  EXPECT_EQ(answer["versions"], (Json{{"customers", {{"c1", 2}}}}));
  EXPECT_EQ(answer["purged_ids"], (Json{{"customers", {"never-sent"}}}));
  Json row = record("customers", "c1");
  EXPECT_EQ(row["_deleted"], 1);
  EXPECT_EQ(row["name"], "Bola");

  // An edit that arrives after the delete cannot bring the row back.
  Json late = pushOk(b, {change(1, "customers", "c1", "UPDATE", {{"name", "Bola A."}, {"_version", 1}})});
  EXPECT_EQ(late["failed"][0]["reason"], "version_conflict");
  Json count = handle(syncRequest("GET", "/app/sync/counts", nullptr, a), services).json();
  EXPECT_EQ(count["counts"]["customers"], 0);
}

// A lost answer makes the device send the same rows again: the resend must
// answer what the first send answered and write nothing, or every resent
// edit would become a version conflict (or a second sale).
TEST_F(SyncContractTest, AResentPushChangesNothingAndAnswersTheSameVerdicts) {
  std::vector<Json> changes = {change(1, "sales", "s1", "INSERT", {{"total", 1200}}),
                  change(2, "products", "p-missing", "UPDATE", {{"name", "x"}, {"_version", 1}}),
                  change(3, "sale_items", "si1", "INSERT", {{"sale_id", "s1"}, {"quantity", 2}})};
  Json first = pushOk(a, changes);
  Json before = sql("SELECT table_name, record_id, version, stamp, data FROM sync_records ORDER BY record_id");
  Json again = pushOk(a, changes);
  EXPECT_EQ(again, first);
  EXPECT_EQ(sql("SELECT table_name, record_id, version, stamp, data FROM sync_records ORDER BY record_id"), before);
  EXPECT_EQ(first["failed"][0]["reason"], "record_not_found");

  // A row refused for now is judged again when it comes back: here its
  // product has arrived in between, so the same UPDATE is accepted.
  pushOk(b, {change(7, "products", "p-missing", "INSERT", product("Late insert"))});
  Json retried = pushOk(a, {changes[1]});
  EXPECT_EQ(retried["failed"], Json::array());
  EXPECT_EQ(retried["versions"]["products"]["p-missing"], 2);

  // The same queue id from another device is another row.
  Json other = pushOk(b, {change(1, "sales", "s2", "INSERT", {{"total", 50}})});
  EXPECT_EQ(other["versions"]["sales"]["s2"], 1);
}

// The device folds a later edit into a queue row whose earlier send was
// accepted but never answered. Resent with the old version, that edit builds
// on the device's own write, not on someone else's.
TEST_F(SyncContractTest, AResentRowCarryingALaterEditOfTheSameDeviceIsAccepted) {
  pushOk(a, {change(1, "products", "p1", "INSERT", product("Ibuprofen"))});
  pushOk(a, {change(2, "products", "p1", "UPDATE", {{"selling_price", 600}, {"_version", 1}})});
  Json folded = pushOk(a, {change(2, "products", "p1", "UPDATE", {{"selling_price", 610}, {"_version", 1}})});
  EXPECT_EQ(folded["failed"], Json::array());
  EXPECT_EQ(folded["versions"]["products"]["p1"], 3);
  EXPECT_EQ(record("products", "p1")["selling_price"], 610);

  // Once another device wrote in between, the same resend is a conflict.
  pushOk(b, {change(1, "products", "p1", "UPDATE", {{"selling_price", 620}, {"_version", 3}})});
  Json late = pushOk(a, {change(2, "products", "p1", "UPDATE", {{"selling_price", 630}, {"_version", 1}})});
  EXPECT_EQ(late["failed"][0]["reason"], "version_conflict");
  EXPECT_EQ(record("products", "p1")["selling_price"], 620);
}

TEST_F(SyncContractTest, ARefusedRowNeverHoldsBackTheRowsBehindIt) {
  Owner other = registerOwner("other@example.com", "correct horse", "KLV-OTHER0001");
  struct Case {
    Json change;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {change(1, "no_such_table", "r1", "INSERT", {{"name", "x"}}), "schema_mismatch"},
      {change(2, "products", "r2", "UPSERT", {{"name", "x"}}), "unsupported_operation"},
      {change(3, "products", "r3", "INSERT", {{"name", "x"}, {"_version", "two"}}), "schema_mismatch"},
      {change(4, "products", "r4", "INSERT", {{"name; DROP TABLE", "x"}}), "schema_mismatch"},
      {change(5, "products", "r5", "INSERT", Json::array({1, 2})), "schema_mismatch"},
      {change(6, "products", "", "INSERT", {{"name", "x"}}), "schema_mismatch"},
      {change(7, "customers", "r7", "INSERT", {{"name", "x"}, {"store_id", other.storeId}}), "permission_denied"},
      {change(8, "stores", other.storeId, "UPDATE", {{"name", "Mine now"}}), "permission_denied"},
      {change(9, "products", "r9", "UPDATE", {{"name", "x"}}), "record_not_found"},
  };
  std::vector<Json> changes;
  for (const Case& c : cases) changes.push_back(c.change);
  changes.push_back(change(10, "products", "good", "INSERT", product("Amoxicillin")));
  Json answer = pushOk(a, changes);
  ASSERT_EQ(answer["failed"].size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answer["failed"][i]["reason"], cases[i].reason) << "case " << i + 1;
  EXPECT_EQ(answer["versions"], (Json{{"products", {{"good", 1}}}}));
  EXPECT_EQ(answer["accepted"], 1);
}

TEST_F(SyncContractTest, MalformedAndOversizedPushesAreRefusedWhole) {
  struct Case {
    std::string body;
    int status;
    const char* code;
    const char* message;
  };
  Json tooMany = Json::array();
  for (int i = 0; i < 501; ++i) tooMany.push_back(change(i, "products", "p" + std::to_string(i), "INSERT", product("x")));
  const std::vector<Case> cases = {
      {"not json", 400, "invalid_json", "The request body is not valid JSON."},
      {R"({"changes": {"a": 1}})", 422, "validation_failed", "The changes field must be a list."},
      {R"({"changes": [{"table_name": "products"}]})", 422, "validation_failed", "Change 1 needs a queue id (a non-negative integer)."},
      {R"({"changes": [{"id": "7"}]})", 422, "validation_failed", "Change 1 needs a queue id (a non-negative integer)."},
      {R"({"changes": [{"id": 1}, {"id": 1}]})", 422, "validation_failed", "Change 2 repeats a queue id of this push."},
      {R"({"changes": [3]})", 422, "validation_failed", "Change 1 must be an object."},
      {Json{{"changes", tooMany}}.dump(), 422, "batch_too_large", "A push may carry at most 500 changes."},
      {std::string(3 * 1024 * 1024, ' '), 413, "payload_too_large", "The request body is too large."},
  };
  for (const Case& c : cases) {
    http::Request r = syncRequest("POST", "/app/sync/push", nullptr, a);
    r.body = c.body;
    expectError(handle(r, services), c.status, c.code, c.message);
  }
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM sync_records")[0]["n"], 0);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM sync_receipts")[0]["n"], 0);
}

TEST_F(SyncContractTest, ATokenReachesOnlyItsAccountsStores) {
  Owner other = registerOwner("other@example.com", "correct horse", "KLV-OTHER0001");
  pushOk(Till{other.token, other.storeId, "KLV-OTHER0001"}, {change(1, "products", "theirs", "INSERT", product("Theirs"))});
  Till intruder{owner.token, other.storeId, "KLV-TILL00001"};
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/app/sync/push"}, {"POST", "/app/sync/pull"}, {"GET", "/app/sync/counts"}})
    expectError(handle(syncRequest(method, path, method == "POST" ? Json::object() : Json(), intruder), services), 403,
                "permission_denied", "This store is not one of your account's stores.");
  expectError(push(Till{"", owner.storeId, "KLV-TILL00001"}, {}), 401, "unauthenticated", "Unauthenticated.");
  // The owner's own pull never shows the other account's rows.
  EXPECT_EQ(pullAll(a, "products"), Json::array());
}

TEST_F(SyncContractTest, ARemovedStoreIsRefusedOnPushAndNamedOnPull) {
  http::Response created = call("POST", "/stores", Json{{"name", "Branch"}}, owner.token);
  ASSERT_EQ(created.status, 201) << created.body;
  std::string branch = created.json()["id"];
  Till branchTill{owner.token, branch, "KLV-TILL00001"};
  pushOk(branchTill, {change(1, "products", "bp", "INSERT", product("Branch product"))});
  ASSERT_EQ(call("DELETE", "/stores/" + branch, nullptr, owner.token).status, 200);

  expectError(push(branchTill, {change(2, "products", "bp2", "INSERT", product("Late"))}), 403, "store_refused",
              "This store is no longer available to your account.");
  Json page = pull(branchTill).json();
  EXPECT_EQ(page["refused_store_id"], branch);
  EXPECT_EQ(page["has_more"], (Json{{"stores", false}}));
  std::map<std::string, int> deleted;
  for (const Json& s : page["changes"]["stores"]) deleted[s["id"]] = s["_deleted"];
  EXPECT_EQ(deleted, (std::map<std::string, int>{{owner.storeId, 0}, {branch, 1}}));
}

TEST_F(SyncContractTest, CategoriesAndSuppliersOfOneNameBecomeOneRecord) {
  pushOk(a, {change(1, "categories", "cat-a", "INSERT", {{"name", "Pain Relief"}}),
             change(2, "suppliers", "sup-a", "INSERT", {{"name", "Emzor"}})});
  Json answer = pushOk(b, {change(1, "categories", "cat-b", "INSERT", {{"name", "  pain relief "}}),
                           change(2, "products", "p1", "INSERT", {{"name", "Panadol"}, {"category_id", "cat-b"}}),
                           change(3, "suppliers", "sup-b", "INSERT", {{"name", "EMZOR"}}),
                           change(4, "stock_batches", "b1", "INSERT", {{"product_id", "p1"}, {"supplier_id", "sup-b"}})});
  EXPECT_EQ(answer["id_map"], (Json{{"categories", {{"cat-b", "cat-a"}}}, {"suppliers", {{"sup-b", "sup-a"}}}}));
  EXPECT_EQ(answer["versions"]["categories"], (Json{{"cat-a", 1}}));
  EXPECT_EQ(pullAll(a, "categories").size(), 1u);
  EXPECT_EQ(record("products", "p1")["category_id"], "cat-a");
  EXPECT_EQ(record("stock_batches", "b1")["supplier_id"], "sup-a");

  // A later edit of the folded row that still uses the old id lands on the kept one.
  Json later = pushOk(b, {change(5, "categories", "cat-b", "UPDATE", {{"description", "Analgesics"}, {"_version", 1}})});
  EXPECT_EQ(later["id_map"], (Json{{"categories", {{"cat-b", "cat-a"}}}}));
  EXPECT_EQ(record("categories", "cat-a")["description"], "Analgesics");
}

TEST_F(SyncContractTest, CountsAreLiveRowsOfTheStore) {
  pushOk(a, {change(1, "products", "p1", "INSERT", product("A")), change(2, "products", "p2", "INSERT", product("B")),
             change(3, "products", "p2", "DELETE", Json::object()), change(4, "sales", "s1", "INSERT", {{"total", 1}})});
  Json counts = handle(syncRequest("GET", "/app/sync/counts", nullptr, a), services).json();
  EXPECT_EQ(counts, (Json{{"success", true},
                          {"counts", {{"products", 1}, {"stock_batches", 0}, {"sales", 1}, {"customers", 0}, {"categories", 0}}}}));
}

struct PullPagingTest : SyncContractTest {
  void SetUp() override {
    SyncContractTest::SetUp();
    services.settings.pullTableRecords = 2;
  }
};

// An offline till's rows carry old device times; paging by those would hide
// them behind windows other devices already closed. The cloud's own commit
// stamp is the position, so they are pulled like any other.
TEST_F(PullPagingTest, RowsWrittenWhilePagingOrFromLongOfflineTillsAreNeverSkipped) {
  for (int i = 1; i <= 5; ++i)
    pushOk(a, {change(i, "products", "p" + std::to_string(i), "INSERT", product("P" + std::to_string(i)))});

  Json first = pull(b).json();
  ASSERT_EQ(first["changes"]["products"].size(), 2u);
  EXPECT_EQ(first["has_more"]["products"], true);
  const std::string window = first["server_timestamp"];
  Json cursor = {{"products", {{"updated_at", first["changes"]["products"][1]["updated_at"]}, {"id", "p2"}}}};

  // While b pages: a row edited before the cursor, and a new row whose
  // device-side time is days old.
  clock.advance(1000);
  pushOk(a, {change(6, "products", "p1", "UPDATE", {{"selling_price", 900}, {"_version", 1}}),
             change(7, "products", "p0-offline", "INSERT",
                    {{"name", "Offline"}, {"updated_at", "2026-12-01 08:00:00"}, {"created_at", "2026-12-01 08:00:00"}})});

  std::vector<std::string> seen;
  for (const Json& r : first["changes"]["products"]) seen.push_back(r["id"]);
  for (Json page = first; page["has_more"].value("products", false);) {
    page = pull(b, Json{{"page_cursor", cursor}}).json();
    for (const Json& r : page["changes"]["products"]) seen.push_back(r["id"]);
    const Json& last = page["changes"]["products"].back();
    cursor["products"] = Json{{"updated_at", last["updated_at"]}, {"id", last["id"]}};
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p1", "p0-offline"}));

  // The next run, from the first page's server time, brings exactly the rows written since.
  std::set<std::string> next;
  for (const Json& r : pullAll(b, "products", Json{{"products", window}})) next.insert(r["id"]);
  EXPECT_EQ(next, (std::set<std::string>{"p1", "p0-offline"}));
  EXPECT_EQ(pullAll(b, "products", Json{{"products", pull(b).json()["server_timestamp"]}}), Json::array());
}

TEST_F(PullPagingTest, APageIsBoundedAcrossTablesAndSaysWhichHaveMore) {
  services.settings.pullPageRecords = 3;
  pushOk(a, {change(1, "products", "p1", "INSERT", product("A")), change(2, "products", "p2", "INSERT", product("B")),
             change(3, "customers", "c1", "INSERT", {{"name", "C"}}), change(4, "customers", "c2", "INSERT", {{"name", "D"}}),
             change(5, "sales", "s1", "INSERT", {{"total", 1}})});
  Json page = pull(a).json();
  size_t total = 0;
  for (auto it = page["changes"].begin(); it != page["changes"].end(); ++it) total += it.value().size();
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(page["has_more"]["products"], false);
  EXPECT_EQ(page["has_more"]["customers"], true);
  EXPECT_EQ(page["has_more"]["sales"], true);
}

TEST_F(SyncContractTest, PullBodiesThatCannotBeReadAreRefused) {
  struct Case {
    Json body;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{{"last_synced", "yesterday"}}, "The last_synced field must be an object."},
      {{{"last_synced", {{"products", "soon"}}}}, "The last_synced time of products is not a valid time."},
      {{{"last_synced", {{"products", 5}}}}, "The last_synced time of products is not a valid time."},
      {{{"page_cursor", {{"products", {{"id", "p1"}}}}}}, "The page_cursor of products needs an updated_at time and an id."},
      {{{"page_cursor", {{"products", "{not json"}}}}, "The page_cursor of products needs an updated_at time and an id."},
  };
  for (const Case& c : cases) expectError(pull(a, c.body), 422, "validation_failed", c.message);
  // Tables the cloud does not know are ignored, as the device ignores tables it lacks.
  EXPECT_EQ(pull(a, Json{{"last_synced", {{"no_such_table", "x"}}}}).status, 200);
  // A cursor sent as JSON text reads like an object.
  pushOk(a, {change(1, "products", "p1", "INSERT", product("A"))});
  Json text = pull(a, Json{{"page_cursor", {{"products", R"({"updated_at":"2000-01-01T00:00:00.000Z","id":""})"}}}}).json();
  EXPECT_EQ(text["changes"]["products"].size(), 1u);
}

TEST_F(SyncContractTest, AFastLoopIsThrottledWithSyncThrottled) {
  for (int i = 0; i < 60; ++i) ASSERT_EQ(push(a, {}).status, 200) << i;
  http::Response refused = push(a, {});
  expectError(refused, 429, "SYNC_THROTTLED", "Sync is throttled. Try again in 1 seconds.");
  EXPECT_EQ(refused.headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "1"}}));
  // Another till of the account has its own allowance.
  EXPECT_EQ(push(b, {}).status, 200);
  clock.advance(500);
  EXPECT_EQ(push(a, {}).status, 200);
}

}  // namespace
}  // namespace kelvane::cloud::testing
