/*
 * Checks how stock changes without a chosen batch are spread over batches, and how counts turn
 * into such changes. The first group of tests calls applyStockDelta directly and compares the
 * movements and the quantities left behind. The second goes through recordQuickStockCount and
 * submitStockAudit, so it also covers the audit rows and the link from each movement back to its
 * audit. Two tests run tables of cases against one database, giving each case a product of its
 * own. Refusals are checked both for the error raised and for leaving the stock unchanged.
 */
#include "inventory/stock_delta.h"

#include <gtest/gtest.h>

#include <limits>

#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/stock_count.h"
#include "inventory/stock_fixture.h"
#include "platform/time_text.h"

namespace kelvane::inventory {
namespace {

using store::Json;
using testing::kStore;

struct StockDeltaTest : testing::StockTest {
  // The reason and the shortfall reason differ on purpose, so a test can tell from a row which
  // branch wrote it. With the default empty prefix a newly opened batch is numbered with ADJ.
  std::vector<std::string> apply(const std::string& productId, int64_t delta, const std::string& prefix = "") {
    StockDelta change;
    change.productId = productId;
    change.delta = delta;
    change.unitCost = 2.5;
    change.reason = "Damage — dropped";
    change.shortfallReason = "Damage (shortfall)";
    change.referenceId = "adj-1";
    change.referenceType = kAdjustmentReferenceType;
    change.batchNumberPrefix = prefix;
    change.performedBy = "owner";
    return applyStockDelta(db, kStore, change);
  }
  // Rowid order gives the reasons in the order the movements were written, and the type filter
  // leaves out rows that are not adjustments.
  std::vector<std::string> reasons(const std::string& productId) {
    std::vector<std::string> out;
    for (const Json& m : db.query("SELECT reason FROM stock_movements WHERE product_id = ? AND movement_type = "
                                  "'adjustment' ORDER BY rowid",
                                  Json::array({productId})))
      out.push_back(m["reason"]);
    return out;
  }
};

// Expiry is counted in days from today, so a negative number is a batch already expired.
struct BatchRow {
  std::string id;
  int64_t quantity;
  std::optional<int> expiryDays;
  bool active = true;
};

// Each expected movement reads as batch number, type, quantity and reference type. Only the
// batches named in quantities are checked, by their short id without the product prefix.
struct DeltaCase {
  const char* name;
  std::vector<BatchRow> batches;
  int64_t delta;
  std::vector<std::string> movements;
  std::map<std::string, int64_t> quantities;
};

TEST_F(StockDeltaTest, IncreasesGoToTheTargetBatchAndDecreasesDrawFirstExpiryFirst) {
  // The number of a newly opened batch contains the date, so the expected text is built from the
  // test clock and not written out.
  const std::string adj = "ADJ-" + platform::utcDate(platform.clock.nowMs());
  // The shortfall case shows both steps: -5 takes the 2 sellable units first, then puts the other
  // 3 on the expired batch, leaving 1 of its 4. An increase avoids expired stock, but a shortfall
  // may land on it.
  const std::vector<DeltaCase> cases = {
      {"an increase goes to the only active batch even at zero", {{"empty", 0, 100}}, 5,
       {"empty adjustment 5 stock_adjustment"}, {{"empty", 5}}},
      {"an increase skips an expired batch for the first unexpired one in expiry order",
       {{"expired", 3, -2}, {"late", 1, 300}, {"soon", 0, 20}}, 4,
       {"soon adjustment 4 stock_adjustment"}, {{"expired", 3}, {"late", 1}, {"soon", 4}}},
      {"an increase with no usable batch opens a new one", {{"expired", 3, -2}}, 2,
       {adj + " adjustment 2 stock_adjustment"}, {{"expired", 3}}},
      {"a decrease draws the sellable batches by expiry", {{"late", 5, 300}, {"soon", 2, 20}}, -4,
       {"soon adjustment -2 stock_adjustment", "late adjustment -2 stock_adjustment"}, {{"late", 3}, {"soon", 0}}},
      {"what no sellable batch holds is written on the batch updated last, expired included",
       {{"sellable", 2, 50}, {"expired", 4, -5}}, -5,
       {"sellable adjustment -2 stock_adjustment", "expired adjustment -3 stock_adjustment"},
       {{"sellable", 0}, {"expired", 1}}},
      {"a decrease with no active batch records nothing", {{"off", 4, 50, false}}, -2, {}, {{"off", 4}}},
      {"a zero change does nothing", {{"a", 4, 50}}, 0, {}, {{"a", 4}}},
  };
  int n = 0;
  for (const DeltaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh product per case keeps batches left by earlier cases from being drawn on, since the
    // database is shared by the whole loop.
    std::string productId = "p" + std::to_string(++n);
    product(productId);
    for (const BatchRow& b : c.batches) {
      // The row id carries the product prefix to stay unique across cases, while the short id is
      // passed as the batch number, which is what the movement texts show.
      batch(productId + "-" + b.id, productId, b.quantity, b.expiryDays, 10, kStore, b.id);
      if (!b.active)
        db.execute("UPDATE stock_batches SET is_active = 0 WHERE id = ?", Json::array({productId + "-" + b.id}));
    }
    std::vector<std::string> ids = apply(productId, c.delta);
    // The returned ids must match the written rows in number, including none for a zero change or
    // a product without an active batch.
    EXPECT_EQ(ids.size(), c.movements.size());
    EXPECT_EQ(movementsAfterPurchases(productId), c.movements);
    for (const auto& [id, quantity] : c.quantities) EXPECT_EQ(quantityOf(productId + "-" + id), quantity) << id;
  }
}

// The single batch holds 2, so -5 makes two rows on it: 2 units at 2.5 total 5.0, and the missing
// 3 total 7.5. Both keep the same reference and performer; only the reason changes.
TEST_F(StockDeltaTest, TheShortfallCarriesItsOwnReasonAndEveryRowTheCostAndReference) {
  product("p1");
  batch("a", "p1", 2, 50);
  apply("p1", -5);
  EXPECT_EQ(reasons("p1"), (std::vector<std::string>{"Damage — dropped", "Damage (shortfall)"}));
  Json rows = db.query("SELECT unit_cost, total_cost, reference_id, performed_by FROM stock_movements WHERE "
                       "movement_type = 'adjustment' ORDER BY rowid");
  EXPECT_EQ(rows, Json::parse(R"([{"unit_cost":2.5,"total_cost":5.0,"reference_id":"adj-1","performed_by":"owner"},
                                  {"unit_cost":2.5,"total_cost":7.5,"reference_id":"adj-1","performed_by":"owner"}])"));
  // The ledger records all 5 units leaving, although the batch only had 2 to give.
  EXPECT_EQ(quantityOf("a"), 0) << "stored quantities stop at 0";
}

TEST_F(StockDeltaTest, RefusesAnotherStoresProductAndABadCost) {
  product("theirs", 10, testing::kOtherStore);
  batch("t", "theirs", 3, 40, 10, testing::kOtherStore);
  // The call names kStore while the product belongs to the other store, and the answer is the same
  // "not found" an unknown product would be expected to get.
  expectError([&] { apply("theirs", 2); }, ErrorCode::NotFound, "Product not found");
  product("p1");
  StockDelta change;
  // The remaining fields stay at their defaults, as each refusal here depends only on the cost or
  // the delta.
  change.productId = "p1";
  change.delta = 1;
  change.unitCost = -1;
  expectError([&] { applyStockDelta(db, kStore, change); }, ErrorCode::InvalidArgument, "Unit cost must be 0 or more");
  change.unitCost = 1;
  change.delta = std::numeric_limits<int64_t>::min();
  expectError([&] { applyStockDelta(db, kStore, change); }, ErrorCode::InvalidArgument, kTooManyUnits);
  // The other store's batch keeps its 3 units, and the next check shows that no refused call left
  // an adjustment behind.
  EXPECT_EQ(quantityOf("t"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE movement_type = 'adjustment'"), 0);
}

struct StockCountTest : testing::StockTest {};

// The stock is 4 + 8 = 12, so a count of 10 is a difference of -2. The batch expiring in 20 days
// can cover it alone, so the later one is not touched and a single movement is expected.
TEST_F(StockCountTest, AQuickEditIsACountOfOneItemPostedAgainstTheBatches) {
  product("p1");
  batch("soon", "p1", 4, 20, 2);
  batch("late", "p1", 8, 200, 5);
  QuickCount done = recordQuickStockCount(db, kStore, "p1", 10, "owner");
  // The audit id is dereferenced below, so the test has to stop here if none was returned.
  ASSERT_TRUE(done.auditId);
  EXPECT_EQ(done.stockQuantity, 10);
  Json audit = db.query("SELECT expected_quantity, actual_quantity, difference, notes, user_id, status FROM "
                        "stock_audits WHERE id = ?",
                        Json::array({*done.auditId}))[0];
  // No baseline is passed by a quick edit, so the expected quantity is the 12 units in stock at
  // that moment.
  EXPECT_EQ(audit, Json::parse(R"({"expected_quantity":12,"actual_quantity":10,"difference":-2,
    "notes":"Quick edit from catalog","user_id":"owner","status":"reconciled"})"));
  Json moves = db.query("SELECT stock_batch_id, quantity, reference_type, reference_id, reason, unit_cost FROM "
                        "stock_movements WHERE movement_type = 'adjustment'");
  // Valued at the average cost of the stock held: (4 × 2 + 8 × 5) / 12 = 4.
  EXPECT_EQ(moves, Json::array({{{"stock_batch_id", "soon"}, {"quantity", -2}, {"reference_type", "stock_audit"},
                                 {"reference_id", *done.auditId}, {"reason", kQuickEditReason}, {"unit_cost", 4.0}}}));
  EXPECT_EQ(quantityOf("soon"), 2);
  EXPECT_EQ(quantityOf("late"), 8);
}

TEST_F(StockCountTest, CountsTable) {
  // A count opens its batch with the AUDIT prefix, unlike a direct change with an empty prefix,
  // which gives ADJ.
  const std::string auditBatch = "AUDIT-" + platform::utcDate(platform.clock.nowMs());
  struct Case {
    const char* name;
    std::optional<int64_t> stock;  // one batch holding it, or none
    double counted;
    bool audited;
    int64_t after;
    std::vector<std::string> movements;
  };
  // Every row starts from the stock at hand: 6 counted as 9 gives +3, and 6 counted as 0 gives -6.
  // With no batch the stock is 0, so counting 5 has to open one to hold the whole amount.
  const std::vector<Case> cases = {
      {"a count matching the stock writes nothing", 6, 6, false, 6, {}},
      {"a count above the stock adds the difference", 6, 9, true, 9, {"b adjustment 3 stock_audit"}},
      {"stock counted into a product with no batch opens an AUDIT batch", std::nullopt, 5, true, 5,
       {auditBatch + " adjustment 5 stock_audit"}},
      {"a count of zero empties the batch", 6, 0, true, 0, {"b adjustment -6 stock_audit"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string productId = "p" + std::to_string(++n);
    product(productId);
    if (c.stock) batch(productId + "-b", productId, *c.stock, 100, 10, kStore, "b");
    QuickCount done = recordQuickStockCount(db, kStore, productId, c.counted, "owner");
    // A matching count returns no audit id but still reports the stock, so a caller can show the
    // quantity either way.
    EXPECT_EQ(done.auditId.has_value(), c.audited);
    EXPECT_EQ(done.stockQuantity, c.after);
    EXPECT_EQ(movementsAfterPurchases(productId), c.movements);
  }
}

TEST_F(StockCountTest, RefusalsWriteNothing) {
  product("p1");
  batch("a", "p1", 6, 100);
  product("theirs", 10, testing::kOtherStore);
  // One value for each rule: -1 is below zero, 2.5 is not whole, and 1e300 is whole and finite, so
  // only the upper limit stops it.
  for (double bad : {-1.0, 2.5, 1e300})
    expectError([&] { recordQuickStockCount(db, kStore, "p1", bad, "owner"); }, ErrorCode::InvalidArgument,
                "Counted quantity must be a whole number of 0 or more");
  // The count of 3 is valid here and in the next call, so the missing user and the foreign product
  // are each the only ground for refusal.
  expectError([&] { recordQuickStockCount(db, kStore, "p1", 3, ""); }, ErrorCode::InvalidArgument, kNoPerformingUser);
  expectError([&] { recordQuickStockCount(db, kStore, "theirs", 3, "owner"); }, ErrorCode::NotFound,
              "Product not found");
  // The foreign product is refused inside the transaction, after the user and count checks have
  // passed, and still no audit row may remain.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_audits"), 0);
  EXPECT_EQ(quantityOf("a"), 6);
}

// Leaving countedQuantity unset makes the quantity difference 0, so the audit exists only because
// of the cost: 3.75 - 3 = 0.75. The batch that expired four days ago keeps its old cost of 3.0,
// because the correction reaches only the batches that can be sold.
TEST_F(StockCountTest, ACostOnlyCorrectionRepricesSellableBatchesAndMovesNoStock) {
  product("p1");
  batch("a", "p1", 6, 100, 3);
  batch("expired", "p1", 2, -4, 3);
  StockCountItem item;
  item.productId = "p1";
  item.systemCostPrice = 3;
  item.countedCostPrice = 3.75;
  std::vector<std::string> ids = submitStockAudit(db, kStore, {item}, "owner");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(db.query("SELECT id, cost_price FROM stock_batches ORDER BY id"),
            Json::parse(R"([{"id":"a","cost_price":3.75},{"id":"expired","cost_price":3.0}])"));
  // Repricing changes the batch rows directly and must not appear as an adjustment.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE movement_type = 'adjustment'"), 0);
  EXPECT_EQ(db.query("SELECT difference, cost_price_difference FROM stock_audits")[0],
            Json::parse(R"({"difference":0,"cost_price_difference":0.75})"));
}

}  // namespace
}  // namespace kelvane::inventory
