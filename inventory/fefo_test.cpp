/*
 * Runs recordSaleItemStock against a test database and reads back what it leaves: the sale item,
 * its batch links, the movements and the batch quantities. Batches made through the fixture bring
 * a purchase movement with them, which the checks on movements leave out. A table of cases covers
 * the choice of batches and the treatment of units that no batch held. The tests after it look at
 * costs and dates, a product without batches, spot-sourced lines, refusals and rollback.
 */
#include "inventory/fefo.h"

#include <gtest/gtest.h>

#include <map>

#include "inventory/movement_types.h"
#include "inventory/stock_fixture.h"
#include "platform/time_text.h"

namespace kelvane::inventory {
namespace {

using store::Json;
using testing::kStore;

// Adds a shorthand for selling one line. Sale id, cashier, correlation id and the unit price of 9
// are fixed, so the tests can look for those values in the rows written.
struct FefoTest : testing::StockTest {
  std::string sell(int64_t quantity, bool owed = false, const std::string& productId = "p1", double cost = 4) {
    SaleLine line;
    line.saleId = "sale-1";
    line.productId = productId;
    line.quantity = quantity;
    line.unitPrice = 9;
    line.costPrice = cost;
    line.subtotal = 9.0 * static_cast<double>(quantity);
    line.cashierId = "owner";
    line.correlationId = "corr-1";
    line.recordShortfallAsOwed = owed;
    return recordSaleItemStock(db, kStore, line);
  }
};

// `expiryDays` counts from today: negative is expired, 0 expires today, and no value means the
// batch has no expiry date.
struct BatchSpec {
  std::string id;
  int64_t quantity;
  std::optional<int> expiryDays;
};

// Each expected movement reads as batch number, movement type, signed quantity and reference type.
// `quantities` uses the short batch ids, to which the loop adds the product id.
struct DrawCase {
  const char* name;
  std::vector<BatchSpec> batches;  // made in this order (later = created and updated later)
  int64_t sale;
  bool owed;
  bool logComplete;
  std::vector<std::string> movements;  // after the purchases, in order
  std::map<std::string, int64_t> quantities;
};

TEST_F(FefoTest, DrawsFirstExpiryFirstWithTheFallbacksForOverselling) {
  // In the first case 3 + 4 + 5 make exactly the 12 units sold, so no shortfall arises. In the
  // cases selling 8 from 2 and 3, the 3 missing units join the 3 already drawn from "three",
  // giving one sale movement of -6 rather than two.
  const std::vector<DrawCase> cases = {
      {"three sellable batches are drawn by expiry, then the undated one; the expired batch is left alone",
       {{"jan", 6, -20}, {"never", 5, std::nullopt}, {"may", 4, 140}, {"mar", 3, 80}},
       12, false, false,
       {"mar sale -3 sale", "may sale -4 sale", "never sale -5 sale"},
       {{"jan", 6}, {"mar", 0}, {"may", 0}, {"never", 0}}},
      {"a batch expiring today is not sold from",
       {{"today", 5, 0}, {"later", 5, 30}}, 2, false, false,
       {"later sale -2 sale"}, {{"today", 5}, {"later", 3}}},
      {"two batches with the same expiry: the older one first",
       {{"older", 2, 60}, {"newer", 2, 60}}, 3, false, false,
       {"older sale -2 sale", "newer sale -1 sale"}, {{"older", 0}, {"newer", 1}}},
      {"selling 8 from 2 and 3 owes 3 on the batch updated last",
       {{"two", 2, 30}, {"three", 3, 60}}, 8, true, false,
       {"two sale -2 sale", "three sale -6 sale", "three adjustment 3 backorder"}, {{"two", 0}, {"three", 0}}},
      {"not owed, with a complete log the oversold units are written back",
       {{"two", 2, 30}, {"three", 3, 60}}, 8, false, true,
       {"two sale -2 sale", "three sale -6 sale", "three adjustment 3 oversell"}, {{"two", 0}, {"three", 0}}},
      {"not owed, with an incomplete log the shortfall is left for the integrity check",
       {{"two", 2, 30}, {"three", 3, 60}}, 8, false, false,
       {"two sale -2 sale", "three sale -6 sale"}, {{"two", 0}, {"three", 0}}},
      {"the only batch expired last month: it is drawn, then oversold on",
       {{"old", 2, -30}}, 5, true, false,
       {"old sale -5 sale", "old adjustment 3 backorder"}, {{"old", 0}}},
      {"an empty unexpired batch is preferred to an expired one holding stock",
       {{"expired", 4, -3}, {"empty", 0, 200}}, 2, true, false,
       {"empty sale -2 sale", "empty adjustment 2 backorder"}, {{"expired", 4}, {"empty", 0}}},
  };
  int n = 0;
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Batches belong to a product, so a product of its own keeps each case apart.
    std::string productId = "p" + std::to_string(++n);
    product(productId);
    for (const BatchSpec& b : c.batches)
      batch(productId + "-" + b.id, productId, b.quantity, b.expiryDays, 10, kStore, b.id);
    // Set for every case, false included, so that the state left by the case before does not carry
    // over.
    completeMovementLog(c.logComplete);
    sell(c.sale, c.owed, productId);
    EXPECT_EQ(movementsAfterPurchases(productId), c.movements);
    for (const auto& [id, quantity] : c.quantities) EXPECT_EQ(quantityOf(productId + "-" + id), quantity) << id;
    // Oversold units are part of the batch rows too, so the sum has to equal the line's quantity
    // even when the stock was smaller.
    Json drawn = db.query(
        "SELECT COALESCE(SUM(sib.quantity), 0) AS n FROM sale_item_batches sib JOIN sale_items si ON si.id = "
        "sib.sale_item_id WHERE si.product_id = ?",
        Json::array({productId}));
    EXPECT_EQ(drawn[0]["n"], c.sale) << "every unit of the line is allocated to a batch";
  }
}

TEST_F(FefoTest, ALineWritesItsItemBatchRowsAndMovementsWithTheLineCostAndOneDate) {
  product("p1");
  batch("a", "p1", 2, 30, 3.5);
  batch("b", "p1", 1, 60, 3.5);
  // Batch a gives 2 and b gives 1; the fourth unit is charged to b, the batch updated last. The
  // line cost of 2.345 differs from the batches' 3.5, so the checks can tell which of the two was
  // written.
  std::string itemId = sell(4, true, "p1", 2.345);

  Json item = db.query("SELECT * FROM sale_items WHERE id = ?", Json::array({itemId}))[0];
  EXPECT_EQ(item["stock_batch_id"], "a");
  EXPECT_EQ(item["cost_price"], 2.345);
  EXPECT_EQ(item["total_price"], 36.0);
  EXPECT_TRUE(item["list_price"].is_null());
  Json links = db.query("SELECT stock_batch_id, quantity FROM sale_item_batches WHERE sale_item_id = ? ORDER BY rowid",
                        Json::array({itemId}));
  // Batch b has one row of 2, its own unit and the oversold one together, not a row for each.
  EXPECT_EQ(links, Json::parse(R"([{"stock_batch_id":"a","quantity":2},{"stock_batch_id":"b","quantity":2}])"));

  Json moves = db.query(
      "SELECT quantity, unit_cost, total_cost, reference_id, reason, performed_by, movement_date FROM stock_movements "
      "WHERE movement_type <> 'purchase' ORDER BY rowid");
  // One sale movement for each batch, then the adjustment of 1 for the unit that b did not hold.
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0]["reason"], kSaleReason);
  EXPECT_EQ(moves[1]["reason"], kOversoldSaleReason);
  EXPECT_EQ(moves[2]["reason"], kBackorderReason);
  // The total is positive although the movement's quantity is -2, and only the total is rounded:
  // the unit cost keeps its three decimals.
  EXPECT_EQ(moves[0]["total_cost"], 4.69);  // 2.345 × 2, to the cent
  EXPECT_EQ(moves[1]["total_cost"], 4.69);
  EXPECT_EQ(moves[2]["total_cost"], 2.35);  // 2.345 × 1
  for (const Json& m : moves) {
    EXPECT_EQ(m["unit_cost"], 2.345);
    EXPECT_EQ(m["reference_id"], "sale-1");
    EXPECT_EQ(m["performed_by"], "owner");
    // The date is read once for the line, so its movements cannot differ even if the clock moves
    // between writes.
    EXPECT_EQ(m["movement_date"], moves[0]["movement_date"]);
  }
  // One audit entry for each of the three movements, found by the correlation id given to the
  // line.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE table_name = 'stock_movements' AND correlation_id = "
                  "'corr-1'"),
            3);
}

// With no batch to fall back on, the sale makes its own at quantity 0. All 4 units are then
// oversold: -4 and +4 leave it at 0.
TEST_F(FefoTest, AProductWithNoBatchGetsASaleBatchWithTheLineCostAndOversellsOnIt) {
  product("p1");
  sell(4, true, "p1", 2.5);
  // The date comes from the fixture's clock, so the expected batch number does not depend on the
  // day the test runs.
  std::string number = "SALE-" + platform::utcDate(platform.clock.nowMs());
  Json batches = db.query("SELECT batch_number, quantity, cost_price, store_id FROM stock_batches");
  EXPECT_EQ(batches, Json::array({{{"batch_number", number}, {"quantity", 0}, {"cost_price", 2.5}, {"store_id", kStore}}}));
  EXPECT_EQ(movementsAfterPurchases("p1"),
            (std::vector<std::string>{number + " sale -4 sale", number + " adjustment 4 backorder"}));
}

TEST_F(FefoTest, ACarveOutBatchKeepsWhatTheLedgerNeverBroughtIn) {
  product("p1");
  // Stock written on the batch row itself by older data: no movement brought it in.
  db.execute("INSERT INTO stock_batches (id, product_id, batch_number, quantity, store_id, _synced) "
             "VALUES ('old', 'p1', 'old', 40, ?, 1)",
             Json::array({kStore}));
  // The movements of this batch add up to -5 alone, yet the 40 units on its row have to survive:
  // 40 - 5 = 35.
  sell(5);
  EXPECT_EQ(quantityOf("old"), 35);
}

TEST_F(FefoTest, ASpotSourcedLineTouchesNoStock) {
  product("p1");
  batch("a", "p1", 5, 30);
  // Filled in field order: sale, product, quantity, unit price, no list price, no cost price,
  // subtotal. The missing cost price is stored as 0.
  SaleLine line{"sale-1", "p1", 2, 9, std::nullopt, std::nullopt, 18};
  line.isSpotSourced = true;
  std::string itemId = recordSaleItemStock(db, kStore, line);
  Json item = db.query("SELECT stock_batch_id, cost_price FROM sale_items WHERE id = ?", Json::array({itemId}))[0];
  EXPECT_TRUE(item["stock_batch_id"].is_null());
  EXPECT_EQ(item["cost_price"], 0.0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE movement_type = 'sale'"), 0);
  EXPECT_EQ(quantityOf("a"), 5);
}

TEST_F(FefoTest, RefusedLinesWriteNothing) {
  product("p1");
  product("theirs", 10, testing::kOtherStore);
  batch("a", "p1", 5, 30);
  // A quantity of 0 is refused before the transaction starts; the two products below are refused
  // inside it, ahead of the first insert.
  expectError([&] { sell(0); }, ErrorCode::InvalidArgument, "Quantity must be at least 1");
  expectError([&] { sell(1, false, "theirs"); }, ErrorCode::NotFound, "Product not found");
  expectError([&] { sell(1, false, "missing"); }, ErrorCode::NotFound, "Product not found");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sale_items"), 0);
  EXPECT_EQ(quantityOf("a"), 5);
}

TEST_F(FefoTest, AFailureLaterInTheCallersTransactionUndoesTheWholeLine) {
  product("p1");
  batch("a", "p1", 5, 30);
  // The line joins this outer transaction instead of committing by itself, so the error thrown
  // after it takes back the item, the movement and the batch quantity together.
  EXPECT_THROW(db.transaction([&] {
    sell(3);
    throw Error(ErrorCode::Internal, "checkout failed after the line");
  }),
               Error);
  EXPECT_EQ(quantityOf("a"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sale_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE movement_type = 'sale'"), 0);
}

}  // namespace
}  // namespace kelvane::inventory
