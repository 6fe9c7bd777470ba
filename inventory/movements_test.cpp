/*
 * Exercises the movement ledger, the batch reads and cost corrections, and the merged product
 * history against a test database with a fake clock. The cases seed products, batches and
 * movements through the fixture, then compare what the listing functions return, down to order,
 * totals and display texts. Refusals are checked by code and message, and where it matters also by
 * showing that no row or quantity changed. Time comes from the fake clock, so a test that places
 * movements in the past has to set the clock back to its own present before it reads a window.
 */
#include "inventory/movements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inventory/batches.h"
#include "inventory/movement_history.h"
#include "inventory/movement_types.h"
#include "inventory/stock_fixture.h"
#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::inventory {
namespace {

using store::Json;
using testing::kOtherStore;
using testing::kStore;

struct MovementsTest : testing::StockTest {
  // A movement created at `atMs` on the fake clock.
  std::string at(int64_t atMs, const NewMovement& m, const std::string& store = kStore) {
    // The clock stays at this moment afterwards; later reads see it as the present until it is set
    // again.
    platform.clock.set(atMs);
    // Goes through writeMovement because createStockMovement would refuse types such as
    // "sync_reconciliation" that the tests need to seed.
    return writeMovement(db, store, m);
  }
  std::vector<std::string> reasons(const Json& page) {
    std::vector<std::string> out;
    // A null reason shows as "-", so the comparison still counts the row.
    for (const Json& r : page["rows"]) out.push_back(r["reason"].is_string() ? r["reason"].get<std::string>() : "-");
    return out;
  }
  Json list(MovementQuery q) { return listMovements(db, kStore, q); }
};

TEST_F(MovementsTest, ListsByWindowTypeAndSearchNewestFirst) {
  product("p1");
  batch("b1", "p1", 0, 100);
  const int64_t day = 86400000, now = *platform::parseIsoUtc("2026-01-15T10:00:00Z");
  auto m = [](const char* type, int64_t q, const char* ref, const char* reason) {
    return NewMovement{"p1", std::string("b1"), type, q, 1.0, std::string(ref), std::string("r-1"), std::string(reason),
                       std::string("owner")};
  };
  // Forty days back lies outside the 30-day default, so only the search case, which reads all
  // history, may return it.
  at(now - 40 * day, m("purchase", 10, "purchase_order", "old delivery"));
  at(*platform::parseIsoUtc("2026-01-10T18:00:00Z"), m("sale", -1, "sale", "evening sale"));
  // This import and the next adjustment share one time. The later insert has the higher rowid, so
  // "Damage" is expected ahead of the import.
  at(now - day, m("adjustment", 5, "import", "Bulk import stock update — sheet 2"));
  at(now - day, m("adjustment", -1, "stock_adjustment", "Damage — dropped"));
  // Falls inside the windows under test and belongs to this store, so only its hidden type keeps
  // it out of the results.
  at(now - 1000, m("sync_reconciliation", 3, "cloud", "hidden"));
  at(now - 500, m("adjustment", 2, "backorder", "Sold before stock was received"));
  // Written for the other store; it would show up in the results if the store condition were lost.
  at(now - 100, NewMovement{"p1", std::nullopt, "purchase", 1, 1.0, std::nullopt, std::nullopt, "their store"},
     kOtherStore);
  // The last write left the clock 100 ms short of `now`, and the windows are measured from the
  // clock.
  platform.clock.set(now);

  struct Case {
    const char* name;
    MovementQuery query;
    std::vector<std::string> reasons;
    const char* window;
  };
  MovementQuery none;
  MovementQuery oneDay;
  oneDay.from = "2026-01-10";
  // The same day at both ends: the upper bound becomes 2026-01-11, which lets the 18:00 sale in.
  oneDay.to = "2026-01-10";
  MovementQuery imports;
  imports.type = "import";
  MovementQuery adjustments;
  adjustments.type = "adjustment";
  MovementQuery search;
  // Upper case on purpose, as the stored reason reads "old delivery".
  search.search = "DELIVERY";
  MovementQuery recent;
  // Reaches back to 2026-01-13 10:00, which takes in the movements of a day ago but not the sale
  // of the 10th.
  recent.sinceDays = 2;
  const std::vector<Case> cases = {
      {"no range, search or type: the last 30 days, hidden types left out", none,
       {"Sold before stock was received", "Damage — dropped", "Bulk import stock update — sheet 2", "evening sale"},
       "last30"},
      {"a one-day range keeps a row made at 18:00", oneDay, {"evening sale"}, "range"},
      {"the type filter compares the display type", imports, {"Bulk import stock update — sheet 2"}, "all"},
      {"adjustments leave out imports and owed stock", adjustments, {"Damage — dropped"}, "all"},
      {"a search looks through all history, ignoring case", search, {"old delivery"}, "all"},
      {"sinceDays", recent, {"Sold before stock was received", "Damage — dropped", "Bulk import stock update — sheet 2"},
       "range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json page = list(c.query);
    EXPECT_EQ(reasons(page), c.reasons);
    // Each result fits on one page, so the total must equal the number of rows listed.
    EXPECT_EQ(page["total"], c.reasons.size());
    EXPECT_EQ(page["window"], c.window);
  }

  // The newest row is stored as an adjustment. Its "backorder" reference type gives it the display
  // type, and from that comes the label.
  Json first = list(none)["rows"][0];
  EXPECT_EQ(first["display_type"], "backorder");
  EXPECT_EQ(first["type_label"], "Stock owed");
  EXPECT_EQ(first["performer_name"], "Ada Obi");
  EXPECT_EQ(first["batch_number"], "b1");
  EXPECT_EQ(first["product_name"], "product p1");
}

TEST_F(MovementsTest, PagesCountTheWholeListAndDeletedProductsKeepTheirNames) {
  product("p1");
  batch("b1", "p1", 0, 100);
  for (int i = 0; i < 7; ++i)
    writeMovement(db, kStore, NewMovement{"p1", std::string("b1"), "adjustment", 1, 1.0, std::nullopt, std::nullopt,
                                          "r" + std::to_string(i)});
  // Deletes the product after its movements exist; the join must still supply its name.
  db.execute("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  MovementQuery q;
  q.limit = 3;
  // Seven rows, newest first, put r0 at offset 6. The page holds one row although the limit is 3,
  // and the total stays 7.
  q.offset = 6;
  q.type = "adjustment";
  Json page = list(q);
  EXPECT_EQ(page["total"], 7);
  EXPECT_EQ(reasons(page), (std::vector<std::string>{"r0"}));
  EXPECT_EQ(page["rows"][0]["product_name"], "product p1");
  q.limit = 100000;
  EXPECT_EQ(list(q)["limit"], kMaxMovementPage);

  // An eighth adjustment, now the newest. In pages of three the order is -2, r6, r5 and then r4,
  // r3, r2, so page 2 opens with r4.
  writeMovement(db, kStore, NewMovement{"p1", std::string("b1"), "adjustment", -2});
  Json second = getStockAdjustments(db, kStore, 2, 3);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0]["reason"], "r4");
  Json newest = getStockAdjustments(db, kStore, 1, 1);
  EXPECT_EQ(newest[0]["direction"], "decrease");
  // Deleting the product hides none of its adjustments, so all eight are still there.
  EXPECT_EQ(getStockAdjustments(db, kStore, 1, 50).size(), 8u);
}

TEST_F(MovementsTest, RefusesBadFilters) {
  struct Case {
    std::optional<std::string> from, to;
    std::string type;
    std::string message;
  };
  // The first date has the right shape but no such month. The second also has ten characters, but
  // no dashes where isPlainDate looks for them.
  for (const Case& c : std::vector<Case>{{"2026-13-01", std::nullopt, "all", "Dates must be written YYYY-MM-DD"},
                                         {std::nullopt, "15/01/2026", "all", "Dates must be written YYYY-MM-DD"},
                                         {"2026-01-10", "2026-01-09", "all", "The start date is after the end date"},
                                         {std::nullopt, std::nullopt, "gifts", "Unknown movement type filter \"gifts\""}}) {
    MovementQuery q;
    q.from = c.from;
    q.to = c.to;
    q.type = c.type;
    expectError([&] { list(q); }, ErrorCode::InvalidArgument, c.message);
  }
}

// The refused cases cover each check of createStockMovement except the unit cost. One accepted
// movement follows, to show that the same batch can still be moved.
TEST_F(MovementsTest, AMovementNamingAMissingOrForeignBatchIsRefusedAndMovesNothing) {
  product("p1");
  product("p2");
  product("theirs", 10, kOtherStore);
  batch("b1", "p1", 4, 100);
  batch("b2", "p2", 4, 100);
  batch("t1", "theirs", 4, 100, 10, kOtherStore);
  struct Case {
    NewMovement movement;
    ErrorCode code;
    std::string message;
  };
  // b2 belongs to another product and t1 to another store, yet both read as a missing batch. In
  // the fourth case batch and product do match, but the product check runs first and the product
  // is not in this store. "backorder" is a display type, not one that can be written.
  const std::vector<Case> cases = {
      {{"p1", std::string("nope"), "adjustment", 2}, ErrorCode::NotFound, "Batch not found"},
      {{"p1", std::string("b2"), "adjustment", 2}, ErrorCode::NotFound, "Batch not found"},
      {{"p1", std::string("t1"), "adjustment", 2}, ErrorCode::NotFound, "Batch not found"},
      {{"theirs", std::string("t1"), "adjustment", 2}, ErrorCode::NotFound, "Product not found"},
      {{"p1", std::string("b1"), "backorder", 2}, ErrorCode::InvalidArgument, "Unknown movement type \"backorder\""},
      {{"p1", std::string("b1"), "sync_reconciliation", 2}, ErrorCode::InvalidArgument,
       "Unknown movement type \"sync_reconciliation\""},
      {{"p1", std::string("b1"), "adjustment", 0}, ErrorCode::InvalidArgument, "Quantity must not be 0"},
      // The most negative integer has no absolute value: it must never reach the cost arithmetic.
      {{"p1", std::string("b1"), "adjustment", std::numeric_limits<int64_t>::min()}, ErrorCode::InvalidArgument,
       kTooManyUnits},
  };
  // Counted after seeding, so any difference later comes from the refused calls.
  const int64_t before = count("SELECT COUNT(*) AS n FROM stock_movements");
  for (const Case& c : cases) expectError([&] { createStockMovement(db, kStore, c.movement); }, c.code, c.message);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements"), before);
  // The quantities are checked as well, since a batch follows the movements written for it.
  for (const char* id : {"b1", "b2", "t1"}) EXPECT_EQ(quantityOf(id), 4) << id;

  // Takes 3 of the 4 units, leaving 1, at a total cost of 3 × 1.25 = 3.75.
  std::string id = createStockMovement(db, kStore, {"p1", std::string("b1"), "adjustment", -3, 1.25});
  EXPECT_EQ(quantityOf("b1"), 1);
  Json row = db.query("SELECT total_cost FROM stock_movements WHERE id = ?", Json::array({id}))[0];
  EXPECT_EQ(row["total_cost"], 3.75);
  // No action was passed, so this is the one writeMovement picks for adjustments, recorded against
  // the new movement's id.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'STOCK_ADJUSTMENT' AND record_id = ?",
                  Json::array({id})),
            1);
}

struct BatchesTest : testing::StockTest {};

// The five batches differ in expiry, quantity and active flag, so each read can be told apart by
// which of them it returns.
TEST_F(BatchesTest, ReadsFollowTheBatchTerms) {
  product("p1");
  // The fourth argument is the expiry in days from now: -1 has already expired, and nullopt means
  // no expiry date.
  batch("expired", "p1", 3, -1);
  batch("undated", "p1", 2, std::nullopt);
  batch("empty", "p1", 0, 10);
  batch("soon", "p1", 1, 20);
  batch("off", "p1", 9, 5);
  db.execute("UPDATE stock_batches SET is_active = 0 WHERE id = 'off'");
  auto ids = [](const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["id"]);
    return out;
  };
  // Expired, empty and switched-off batches drop out, and a dated batch comes ahead of an undated
  // one.
  EXPECT_EQ(ids(getBatchesForProduct(db, kStore, "p1")), (std::vector<std::string>{"soon", "undated"}));
  // This read keeps the empty batch, which expires first and so leads the list.
  EXPECT_EQ(ids(getAllActiveBatchesForProduct(db, kStore, "p1")),
            (std::vector<std::string>{"empty", "soon", "undated"}));
  // "empty" expires sooner, but a batch that has stock is preferred.
  EXPECT_EQ(getAnyActiveBatchForProduct(db, kStore, "p1", false)["id"], "soon");
  // 3 expired + 2 undated + 0 + 1 soon = 6; the 9 units of "off" are left out.
  EXPECT_EQ(getProductStockQuantity(db, kStore, "p1"), 6) << "expired active stock counts, switched-off does not";
  EXPECT_EQ(ids(getBatchesForProduct(db, kOtherStore, "p1")), std::vector<std::string>{});
}

TEST_F(BatchesTest, CostCorrectionIsBoundedRoundedAndAudited) {
  product("p1");
  batch("b1", "p1", 4, 100, 2.5);
  // Same product but another store: the correction must refuse this batch, and its cost is
  // compared again at the end.
  batch("theirs", "p1", 4, 100, 2.5, kOtherStore);
  // The second value is one cent above the highest cost accepted further down. NaN is listed
  // because plain range comparisons are false for it.
  for (double bad : {-0.01, 1000000000.01, std::nan(""), std::numeric_limits<double>::infinity()})
    expectError([&] { correctBatchCostPrice(db, kStore, "b1", bad); }, ErrorCode::InvalidArgument, kCostPriceRange);
  // expectError is given only a code and a message, so the field name needs a catch of its own.
  try {
    correctBatchCostPrice(db, kStore, "b1", -1);
    ADD_FAILURE() << "a negative cost was taken";
  } catch (const FieldError& e) {
    EXPECT_EQ(e.field(), "costPrice");
  }
  // A batch of another store gets the same answer as one that does not exist.
  expectError([&] { correctBatchCostPrice(db, kStore, "theirs", 3); }, ErrorCode::NotFound, kBatchGone);
  expectError([&] { correctBatchCostPrice(db, kStore, "missing", 3); }, ErrorCode::NotFound, kBatchGone);

  // 2.504 rounds to 2.50, the cost already stored, so nothing changes and no audit entry is
  // written.
  EXPECT_FALSE(correctBatchCostPrice(db, kStore, "b1", 2.504).changed) << "the same to the cent";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'BATCH_COST_CORRECTED'"), 0);

  // 3.456 rounds to 3.46, and the result and the stored row must both carry the rounded figure.
  CostCorrection done = correctBatchCostPrice(db, kStore, "b1", 3.456);
  EXPECT_TRUE(done.changed);
  EXPECT_EQ(done.costPrice, 3.46);
  EXPECT_EQ(db.query("SELECT cost_price FROM stock_batches WHERE id = 'b1'")[0]["cost_price"], 3.46);
  Json audit = db.query("SELECT details FROM audit_logs WHERE action = 'BATCH_COST_CORRECTED'");
  ASSERT_EQ(audit.size(), 1u);
  // The details column holds JSON as text, so it is parsed before its fields are compared.
  Json details = Json::parse(audit[0]["details"].get<std::string>());
  EXPECT_EQ(details["product_id"], "p1");
  EXPECT_EQ(details["batch_number"], "b1");
  // The cost before the correction, which the batch row itself no longer holds.
  EXPECT_EQ(details["previous_cost_price"], 2.5);
  // Both ends of the range are accepted. The steps run from 3.46 to 0 and then to 1000000000, so
  // each is a real change.
  for (double edge : {0.0, 1000000000.0}) EXPECT_TRUE(correctBatchCostPrice(db, kStore, "b1", edge).changed);
  EXPECT_EQ(db.query("SELECT cost_price FROM stock_batches WHERE id = 'theirs'")[0]["cost_price"], 2.5);
}

TEST_F(MovementsTest, HistoryMergesTheProductsEntriesAndMovementsWithTheirTexts) {
  // The empty last name shows that the history prints "Bola" without a trailing space.
  db.execute("INSERT INTO users (id, first_name, last_name, username, role, store_id) "
             "VALUES ('till', 'Bola', '', 'bola', 'sales_staff', ?)",
             Json::array({kStore}));
  store::insert(db, "products", Json{{"id", "p1"}, {"name", "Aspirin"}, {"reorder_level", 5}, {"is_active", 1}});
  // The clock moves on before each step, so every entry has its own time and newest first allows
  // just one order.
  platform.clock.advance(1000);
  // The empty barcode is there to show how a blank value prints: as "-" in the expected text.
  store::update(db, "products", "p1", Json{{"selling_price", 12.5}, {"barcode", ""}});
  platform.clock.advance(1000);
  // Creating a filled batch brings a movement of its own, which is the "+6 units" entry expected
  // below.
  batch("b1", "p1", 6, 100, 2);
  platform.clock.advance(1000);
  correctBatchCostPrice(db, kStore, "b1", 2.75);
  platform.clock.advance(1000);
  writeMovement(db, kStore, NewMovement{"p1", std::string("b1"), "sale", -2, 2.75, std::string("sale"),
                                        std::string("s1"), std::nullopt, std::string("till")});

  Json all = getProductHistory(db, kStore, "p1", std::nullopt, true)["entries"];
  std::vector<std::string> lines;
  for (const Json& e : all)
    lines.push_back(e["title"].get<std::string>() + " | " + e["description"].get<std::string>());
  // Movements and activity-log entries alternate here, so the order holds only if the two sources
  // are merged by time. The product name is expected in lower case although it was given as
  // "Aspirin".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Stock Deducted | -2 units.",
                       "Batch Cost Corrected | Batch #b1: cost price 2.00 → 2.75.",
                       "Stock Added | +6 units.",
                       "Product Updated | Changed: Barcode: - • Selling Price: 12.5",
                       "Product Created | Created with: Active: Yes • Name: aspirin • Reorder Level: 5",
                   }));
  // Without the right to see costs the correction keeps its place at index 1, but its text gives
  // no figures.
  Json hidden = getProductHistory(db, kStore, "p1", std::nullopt, false)["entries"];
  EXPECT_EQ(hidden[1]["description"], "Batch #b1: cost price corrected.");
  // Only the sale names this user as performer. The other entries drop out, including the movement
  // that came with the batch.
  Json mine = getProductHistory(db, kStore, "p1", std::string("till"), true)["entries"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["user_name"], "Bola");
  // The product exists, but asking through another store must look the same as asking for an
  // unknown one.
  expectError([&] { getProductHistory(db, kOtherStore, "p1", std::nullopt, true); }, ErrorCode::NotFound,
              "Product not found");
}

}  // namespace
}  // namespace kelvane::inventory
