// The small store the stock tests share: two stores, an owner, products and
// batches written as the core writes them (a batch at 0, its stock brought in
// by a purchase movement), with expiries given in days from the database's
// today, since that is what expiry is measured against.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/testing/expect_error.h"
#include "store/write_path.h"

namespace kelvane::inventory::testing {

using store::Json;

inline constexpr const char* kStore = "st-1";
inline constexpr const char* kOtherStore = "st-2";

struct StockTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override {
    registerWriteRules();
    db.initDatabase();
    for (const char* id : {kStore, kOtherStore})
      db.execute("INSERT INTO stores (id, name, expiry_warning_days) VALUES (?, ?, 90)", Json::array({id, id}));
    db.execute(
        "INSERT INTO users (id, first_name, last_name, username, role, store_id, is_active) "
        "VALUES ('owner', 'Ada', 'Obi', 'ada', 'store_owner', ?, 1)",
        Json::array({kStore}));
    db.setActiveStoreId(std::string(kStore));
    db.setCurrentUser(Json{{"id", "owner"}, {"role", "store_owner"}, {"store_id", kStore}});
  }

  void product(const std::string& id, int64_t reorderLevel = 10, const std::string& store = kStore,
               const std::string& unit = "tablet") {
    db.execute(
        "INSERT INTO products (id, name, reorder_level, base_unit, store_id, is_active, _synced) "
        "VALUES (?, ?, ?, ?, ?, 1, 1)",
        Json::array({id, "product " + id, reorderLevel, unit, store}));
  }

  // The database's date `days` from today; nothing for an undated batch.
  std::string dateIn(int days) {
    return db.query("SELECT date('now', ?) AS d", Json::array({std::to_string(days) + " days"}))[0]["d"];
  }

  // A batch `id` (numbered `number`, else its id) holding `quantity` through
  // a purchase movement. The clock moves on a second first, so batches made
  // later are created and updated later.
  void batch(const std::string& id, const std::string& productId, int64_t quantity, std::optional<int> expiryDays,
             double cost = 10, const std::string& store = kStore, const std::string& number = "") {
    platform.clock.advance(1000);
    store::WriteOptions options;
    options.storeId = store;
    store::insert(db, "stock_batches",
                  Json{{"id", id},
                       {"product_id", productId},
                       {"batch_number", number.empty() ? id : number},
                       {"expiry_date", expiryDays ? Json(dateIn(*expiryDays)) : Json(nullptr)},
                       {"quantity", 0},
                       {"cost_price", cost},
                       {"store_id", store}},
                  options);
    if (quantity != 0)
      store::insert(db, "stock_movements",
                    Json{{"stock_batch_id", id},
                         {"product_id", productId},
                         {"movement_type", "purchase"},
                         {"quantity", quantity},
                         {"unit_cost", cost},
                         {"reference_type", "purchase_order"},
                         {"store_id", store}},
                    options);
  }

  int64_t quantityOf(const std::string& batchId) {
    return db.query("SELECT quantity FROM stock_batches WHERE id = ?", Json::array({batchId}))[0]["quantity"];
  }
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
  // The product's movements after its purchases, oldest first, as "<batch
  // number> <type> <quantity> <reference type>".
  std::vector<std::string> movementsAfterPurchases(const std::string& productId) {
    std::vector<std::string> out;
    for (const Json& m : db.query(
             "SELECT b.batch_number, m.movement_type, m.quantity, m.reference_type FROM stock_movements m "
             "LEFT JOIN stock_batches b ON b.id = m.stock_batch_id WHERE m.product_id = ? AND m.movement_type <> 'purchase' "
             "ORDER BY m.rowid",
             Json::array({productId})))
      out.push_back((m["batch_number"].is_string() ? m["batch_number"].get<std::string>() : "-") + " " + m["movement_type"].get<std::string>() + " " +
                    std::to_string(m["quantity"].get<int64_t>()) + " " +
                    (m["reference_type"].is_string() ? m["reference_type"].get<std::string>() : "-"));
    return out;
  }
  void completeMovementLog(bool complete = true, const std::string& store = kStore) {
    db.execute("DELETE FROM _sync_state WHERE store_id = ? AND table_name = 'stock_movements'", Json::array({store}));
    if (!complete) return;
    db.execute(
        "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor) "
        "VALUES (?, 'stock_movements', '2026-01-15T09:00:00.000Z', NULL)",
        Json::array({store}));
  }
  template <class Fn>
  void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
    store::testing::expectError(fn, code, message);
  }
};

}  // namespace kelvane::inventory::testing
