// The catalogue tests' shared fixture: a migrated database with two stores
// (s1 active), batches, counts and orders written as a pull would write them
// (plain statements), and the command table with a signed-in owner, manager
// and sales assistant for the permission checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/command_table.h"
#include "identity/permission_groups.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/error.h"
#include "store/testing/expect_error.h"

namespace kelvane::inventory::testing {

using Json = nlohmann::json;

// Tests derive from this and fill the catalogue with plain inserts. platform is declared before db
// because db takes its ports and file path from it, and members are destroyed in reverse, so the
// database goes before the directory that holds its file.
struct CatalogueTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  // The schema has to exist before the first insert, and s1 is written before it is made active. A
  // derived fixture that overrides this must call it first.
  void SetUp() override {
    db.initDatabase();
    registerWriteRules();
    addStore("s1");
    addStore("s2");
    db.setActiveStoreId("s1");
  }

  void addStore(const std::string& id, const Json& extra = Json::object()) {
    insertRow("stores", Json{{"id", id}, {"name", "Store " + id}}, extra);
  }

  // A row written directly, columns from `row` then `extra`.
  void insertRow(const std::string& table, Json row, const Json& extra = Json::object()) {
    // An entry in extra replaces the default of the same name, even when its value is null.
    // Passing {"reorder_level", 0} to addProduct, for instance, stores 0 instead of 10.
    for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
    std::string columns, marks;
    Json params = Json::array();
    // Names, marks and values grow in one pass, so the nth mark always matches the nth value: id
    // and name give "id, name" and "?, ?". Only the values are bound; table and column names go
    // into the SQL as text and must be real identifiers.
    for (auto it = row.begin(); it != row.end(); ++it) {
      columns += (columns.empty() ? "" : ", ") + it.key();
      marks += marks.empty() ? "?" : ", ?";
      params.push_back(it.value());
    }
    db.execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", params);
  }

  // Products land in s1 with one fixed creation time, so a test about another store or about
  // creation order has to pass store_id or created_at in extra.
  void addProduct(const std::string& id, const std::string& name, const Json& extra = Json::object()) {
    insertRow("products",
              Json{{"id", id}, {"name", name}, {"store_id", "s1"}, {"reorder_level", 10}, {"selling_price", 500},
                   {"created_at", "2026-01-01T00:00:00.000Z"}},
              extra);
  }

  // `expiresInDays` null for an undated batch; dates relative to the
  // database's today, as the expiry terms read them.
  void addBatch(const std::string& id, const std::string& productId, int64_t quantity, const Json& cost,
                const Json& expiresInDays, const Json& extra = Json::object()) {
    Json expiry = nullptr;
    // The number becomes an SQLite date modifier: 30 gives "30 days" and -1 gives "-1 days", which
    // is yesterday. Any value that is not a number leaves the expiry null.
    if (expiresInDays.is_number())
      expiry = db.query("SELECT date('now', ? || ' days') AS d", Json::array({std::to_string(expiresInDays.get<int>())}))[0]["d"];
    // The quantity is set directly on the row; this helper adds no stock movement to explain it.
    insertRow("stock_batches",
              Json{{"id", id}, {"product_id", productId}, {"batch_number", "B-" + id}, {"quantity", quantity},
                   {"cost_price", cost}, {"expiry_date", expiry}, {"is_active", 1}, {"store_id", "s1"},
                   {"created_at", "2026-01-02T00:00:00.000Z"}},
              extra);
  }

  // Gives JSON null when the id is not there, so a test can check absence without a separate
  // query.
  Json row(const std::string& table, const std::string& id) {
    Json found = db.query("SELECT * FROM " + table + " WHERE id = ?", Json::array({id}));
    return found.empty() ? Json(nullptr) : found[0];
  }
  // The query must name its result n and return a row, as "SELECT COUNT(*) AS n" does.
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
  template <class Fn>
  void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
    store::testing::expectError(fn, code, message);
  }
  // Expects fn to throw a FieldError for `field` with `message`.
  template <class Fn>
  void expectFieldError(Fn&& fn, ErrorCode code, const std::string& field, const std::string& message);
};

// CatalogueTest with the command table and three signed-in roles.
struct CatalogueCommandTest : CatalogueTest {
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};

  // Order matters: the stores come from the base set-up, and the permission groups are seeded
  // before the manager and sales assistant are given their default groups. Each test starts signed
  // in as the owner.
  void SetUp() override {
    CatalogueTest::SetUp();
    identity::ensurePermissionGroupsSeeded(db);
    addUser("owner", "store_owner", nullptr);
    addUser("mgr", "manager", identity::defaultPermissionGroupId("s1", "manager"));
    addUser("cash", "sales_staff", identity::defaultPermissionGroupId("s1", "sales_staff"));
    signInAs("owner");
  }
  // Only a store_owner gets a null store_id; the other roles belong to s1.
  void addUser(const std::string& id, const std::string& role, const Json& group) {
    insertRow("users", Json{{"id", id}, {"first_name", "First " + id}, {"last_name", "Last"}, {"username", id},
                            {"role", role}, {"store_id", role == "store_owner" ? Json() : Json("s1")},
                            {"is_active", 1}, {"permission_group_id", group}});
  }
  // The user must have been added first, since row gives null for an unknown id.
  void signInAs(const std::string& id) { db.setCurrentUser(row("users", id)); }
  Json call(const std::string& command, const Json& args = Json::object()) { return table.call(page, command, args); }
  // Builds the result a refused command is expected to return, for comparing with what call gives.
  static Json error(ErrorCode code, const std::string& message, const std::string& field = "") {
    return api::CommandTable::errorResult(code, message, field);
  }
};

}  // namespace kelvane::inventory::testing

#include "store/field_error.h"

// FieldError is caught ahead of Error, so an error without a field reaches the second handler and
// fails with its own message. Codes are compared by name to make a mismatch readable.
template <class Fn>
void kelvane::inventory::testing::CatalogueTest::expectFieldError(Fn&& fn, ErrorCode code, const std::string& field,
                                                                  const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "expected the error: " << message;
  } catch (const FieldError& e) {
    EXPECT_EQ(std::string(errorCodeName(e.code())), errorCodeName(code)) << e.what();
    EXPECT_EQ(e.field(), field);
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const Error& e) {
    ADD_FAILURE() << "expected a FieldError for " << field << ", got: " << e.what();
  }
}
