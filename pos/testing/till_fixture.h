// The till tests' shared fixture: a migrated database on the test platform,
// the real command table (with identity's permission check), a store with a
// signed-in cashier whose permission group the test sets, and rows written
// directly as a pull would write them (no queue rows).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::pos::testing {

using Json = nlohmann::json;

// Lets a test run till commands as the page does and look at what they left in the database. SetUp
// prepares the tables, two stores, the user and the permission group, and makes s1 and the cashier
// current; the test then adds its rows with the helpers and goes through call or ok. The helpers
// write with direct SQL, so no command's checks or side effects apply to the data they prepare.
inline const std::set<std::string> kCashier = {"process_sales", "apply_discounts", "hold_sales",
                                               "view_stock_quantities"};

struct TillFixture : ::testing::Test {
  platform::TestPlatform platform;
  // db and page refer to the object this pointer owns, so it has to be declared before them, and
  // resetting it would leave both without a database.
  std::unique_ptr<store::Database> database =
      std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
  store::Database& db = *database;
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};

  void SetUp() override {
    db.initDatabase();
    addStore("s1");
    addStore("s2");
    db.setActiveStoreId("s1");
    insert("users", {{"id", "u1"}, {"first_name", "Ada"}, {"username", "ada"}, {"pin", "x"}, {"role", "cashier"},
                     {"store_id", "s1"}, {"permission_group_id", "g1"}, {"is_active", 1}});
    // Has to exist before grant runs, which is an UPDATE and would change no row without g1.
    insert("permission_groups", {{"id", "g1"}, {"store_id", "s1"}, {"name", "Till"}, {"based_on_role", "cashier"}});
    grant(kCashier);
    db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
  }

  // Replaces the whole set, so to add one permission a test passes the others again. The set is
  // stored as JSON text: a set holding just hold_sales becomes ["hold_sales"].
  void grant(const std::set<std::string>& permissions) {
    db.execute("UPDATE permission_groups SET permissions = ? WHERE id = 'g1'", Json::array({Json(permissions).dump()}));
  }

  // A row written with a plain INSERT; column names come from the test's own literals.
  void insert(const std::string& tableName, const Json& row) {
    std::string columns, marks;
    Json params = Json::array();
    // One loop fills names, marks and values, so they stay in step: a row with id and name gives
    // "id, name" and "?, ?" with two parameters.
    for (auto it = row.begin(); it != row.end(); ++it) {
      columns += (columns.empty() ? "" : ", ") + it.key();
      marks += marks.empty() ? "?" : ", ?";
      params.push_back(it.value());
    }
    db.execute("INSERT INTO " + tableName + " (" + columns + ") VALUES (" + marks + ")", params);
  }
  void addStore(const std::string& id, const Json& settings = Json::object()) {
    Json row = {{"id", id}, {"name", "Store " + id}};
    // Keys in settings replace the defaults above or add further columns.
    row.update(settings);
    insert("stores", row);
  }
  void setStore(const std::string& column, const Json& value) {
    db.execute("UPDATE stores SET " + column + " = ? WHERE id = 's1'", Json::array({value}));
  }
  // A product of s1 with one batch of `stock` units (none when 0).
  void addProduct(const std::string& id, const std::string& name, double price, int64_t stock,
                  const std::string& store = "s1") {
    insert("products", {{"id", id}, {"name", name}, {"selling_price", price}, {"store_id", store},
                        {"created_at", "2026-01-01T00:00:00.000Z"}});
    if (stock != 0) addBatch(id + "-b1", id, stock, 40, Json(nullptr));
  }
  void addBatch(const std::string& id, const std::string& product, int64_t quantity, double cost, const Json& expiry,
                const Json& extra = Json::object()) {
    Json row = {{"id", id},         {"product_id", product},   {"batch_number", id}, {"quantity", quantity},
                {"cost_price", cost}, {"expiry_date", expiry}, {"store_id", "s1"},
                {"created_at", "2026-01-01T00:00:00.000Z"}};
    // Applied last, so extra can override the defaults, store_id included.
    row.update(extra);
    insert("stock_batches", row);
  }
  void setPrice(const std::string& product, double price) {
    db.execute("UPDATE products SET selling_price = ? WHERE id = ?", Json::array({price, product}));
  }

  Json call(const std::string& name, const Json& args = Json::object()) { return table.call(page, name, args); }
  // The call must succeed; answers its result.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    Json result = call(name, args);
    // EXPECT lets the test go on after a failure, so the caller may receive the error result.
    EXPECT_FALSE(api::CommandTable::isError(result)) << name << ": " << result.dump();
    return result;
  }
  static void expectError(const Json& result, const std::string& code, const std::string& message) {
    // ASSERT leaves this function at once, so the lines below don't look for an error object in a
    // successful result; it needs the void return type.
    ASSERT_TRUE(api::CommandTable::isError(result)) << result.dump();
    EXPECT_EQ(result["error"]["code"], code);
    EXPECT_EQ(result["error"]["message"], message);
  }
  static std::vector<std::string> messages(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& n : answer["notices"]) out.push_back(n["message"].get<std::string>());
    return out;
  }
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    // The query must name its figure n and give at least one row, as in SELECT COUNT(*) AS n.
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
};

}  // namespace kelvane::pos::testing
