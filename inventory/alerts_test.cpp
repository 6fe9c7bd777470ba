/*
 * Checks the stock alerts, expiry lists, value figures and overview cards of one small store
 * against numbers worked out by hand. SetUp writes the same products, batches and one sale before
 * each test, and some tests add rows of their own before reading. The deleted product and the
 * other store's product are there to show up in the results if a filter is lost.
 */
#include "inventory/alerts.h"

#include <gtest/gtest.h>

#include "inventory/movements.h"
#include "inventory/overview.h"
#include "inventory/stock_fixture.h"
#include "platform/time_text.h"

namespace kelvane::inventory {
namespace {

using store::Json;
using testing::kOtherStore;
using testing::kStore;

// The figures below are worked out by hand from this store:
//   A  reorder 10, category c1: A1 4 units expiring in 10 days at 2, A2 3 units expired 5 days ago at 2
//   B  reorder 5, category c1: no batch
//   C  reorder 0, category c2: C1 50 undated units at 1
//   D  reorder 20: D1 100 units expiring in 200 days at 3
//   F  reorder 10: F1 took in 2 at 4 and sold 5 (a deficit of 3)
//   E  deleted, E1 5 units expiring in 5 days at 1
//   X  another store's product, low on stock
struct AlertsTest : testing::StockTest {
  void SetUp() override {
    StockTest::SetUp();
    product("pA", 10);
    product("pB", 5);
    product("pC", 0);
    product("pD", 20);
    product("pF", 10);
    product("pE", 10);
    product("pX", 10, kOtherStore);
    db.execute("UPDATE products SET category_id = 'c1' WHERE id IN ('pA', 'pB')");
    db.execute("UPDATE products SET category_id = 'c2' WHERE id = 'pC'");
    batch("A1", "pA", 4, 10, 2);
    batch("A2", "pA", 3, -5, 2);
    batch("C1", "pC", 50, std::nullopt, 1);
    batch("D1", "pD", 100, 200, 3);
    batch("F1", "pF", 2, 300, 4);
    // The sale takes 5 from a batch that received 2, so the ledger sums to -3 while the stored
    // quantity stops at 0. That gap is the deficit the tests look for, and it leaves pF out of
    // stock.
    writeMovement(db, kStore, NewMovement{"pF", std::string("F1"), "sale", -5, 4.0, std::string("sale"),
                                          std::string("s-old"), std::string("Customer sale")});
    batch("E1", "pE", 5, 5, 1);
    db.execute("UPDATE products SET _deleted = 1 WHERE id = 'pE'");
    batch("X1", "pX", 1, 100, 1, kOtherStore);
  }
};

TEST_F(AlertsTest, DeficitsAreSoldUnitsTheLedgerNeverHeld) {
  Json deficits = getBatchDeficits(db, kStore);
  ASSERT_EQ(deficits.size(), 1u);
  EXPECT_EQ(deficits[0]["batch_id"], "F1");
  EXPECT_EQ(deficits[0]["deficit"], 3);
  EXPECT_EQ(quantityOf("F1"), 0);

  // Oversold alerts wait for a complete movement log: until then the missing inbound rows may simply not be here yet.
  EXPECT_EQ(getOversoldAlerts(db, kStore), Json::array());
  completeMovementLog();
  Json oversold = getOversoldAlerts(db, kStore);
  ASSERT_EQ(oversold.size(), 1u);
  EXPECT_EQ(oversold[0]["product_id"], "pF");
  EXPECT_EQ(oversold[0]["deficit"], 3);
}

// G1's 10 units stand on the batch row with no movement behind them, so after the sale its ledger
// sums to -2 although 8 units remain. The ledger sum alone would read as a deficit of 2.
TEST_F(AlertsTest, ACarveOutBatchWithANegativeLedgerIsNoDeficit) {
  product("pG");
  db.execute("INSERT INTO stock_batches (id, product_id, quantity, store_id, _synced) VALUES ('G1', 'pG', 10, ?, 1)",
             Json::array({kStore}));
  writeMovement(db, kStore, NewMovement{"pG", std::string("G1"), "sale", -2});
  EXPECT_EQ(quantityOf("G1"), 8);
  for (const Json& d : getBatchDeficits(db, kStore)) EXPECT_NE(d["batch_id"], "G1");
}

TEST_F(AlertsTest, ExpiryAndLowStockListsMatchTheFixture) {
  auto ids = [](const Json& rows, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r[key]);
    return out;
  };
  // The window also takes in batches already past their date, so A2 is listed ahead of A1. D1 at
  // 200 days enters only with the wider window, and E1 stays out because its product is deleted.
  EXPECT_EQ(ids(getExpiringBatches(db, kStore, 90), "id"), (std::vector<std::string>{"A2", "A1"}));
  EXPECT_EQ(ids(getExpiringBatches(db, kStore, 365), "id"), (std::vector<std::string>{"A2", "A1", "D1"}))
      << "F1 is empty";

  Json expiry = getExpiryAlerts(db, kStore);
  ASSERT_EQ(expiry.size(), 1u);
  EXPECT_EQ(expiry[0]["batch_id"], "A1");
  EXPECT_EQ(expiry[0]["days_left"], 9) << "ten days from some time today, fraction dropped";

  Json low = getLowStockAlerts(db, kStore);
  // pB and pF have nothing and come before pA, which has 4 sellable units. pC and pD hold more
  // than their reorder levels, so neither is listed.
  EXPECT_EQ(ids(low, "product_id"), (std::vector<std::string>{"pB", "pF", "pA"}));
  EXPECT_EQ(low[2]["quantity"], 4) << "expired stock is not counted as stock that can be sold";
  EXPECT_EQ(low[2]["threshold"], 10);

  // pA is both low and expiring yet counts once, so this is a count of distinct products and not
  // the sum of two lists.
  EXPECT_EQ(countProductsNeedingAttention(db, kStore), 3) << "A (low and expiring), B and F (out)";
}

TEST_F(AlertsTest, OverviewFiguresMatchTheFixture) {
  Json stats = getStockBatchStats(db, kStore, 90);
  // The value is 8 + 6 + 50 + 300 = 364, with expired A2 included and empty F1 adding nothing. pA
  // is the one low product, while pB and pF, at zero, are the two critical ones.
  EXPECT_EQ(stats, Json::parse(R"({"totalProducts":5,"activeProducts":5,"lowStock":1,"criticalStock":2,
    "expiringSoon":1,"expired":1,"missingExpiry":1,"stockValue":364.0,"categories":2})"));

  // Added 8 + 6 + 50 + 300 + 5 + 8 = 377, removed 5 × 4 = 20; the deleted
  // product's batch still holds value: 364 + 5 = 369; previous 369 − 357 = 12.
  Json mom = getStockMoM(db, kStore);
  EXPECT_EQ(mom["currentValue"], 369.0);
  EXPECT_EQ(mom["added"], 377.0);
  EXPECT_EQ(mom["removed"], 20.0);
  EXPECT_EQ(mom["previousValue"], 12.0);
  EXPECT_DOUBLE_EQ(mom["percentChange"].get<double>(), 357.0 / 12.0 * 100);

  Json overview = getInventoryOverview(db, kStore, true);
  // The card adds up the one low and two critical products that the stats report apart. The value
  // card follows the 369 of getStockMoM, not the 364 of the stats.
  EXPECT_EQ(overview["cards"]["lowStock"], 3);
  EXPECT_EQ(overview["cards"]["expiringSoon"], 1);
  EXPECT_EQ(overview["cards"]["stockValue"], 369.0);
  EXPECT_EQ(overview["cards"]["categoriesLabel"], "Across 2 categories");
  std::string expired = dateIn(-5);
  std::vector<std::string> texts;
  for (const Json& row : overview["needsAttention"]["rows"]) texts.push_back(row["text"]);
  // Batches come first, by expiry, then products. pA reads 7 tablets here because expired A2's 3
  // are added to A1's 4, whereas the low stock alert counts only the 4 that can be sold. A1 reads
  // 10 days here and 9 in the expiry alert.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Batch A2 · Expired on " + expired.substr(8, 2) + "/" + expired.substr(5, 2) + "/" +
                           expired.substr(0, 4) + " · 3 tablets",
                       "Batch A1 · Expires in 10 days · 4 tablets",
                       "Out of stock · Missing out on sales · Reorder at 5 tablets",
                       "Out of stock · Missing out on sales · Reorder at 10 tablets",
                       "7 tablets left · Reorder at 10 tablets",
                   }));
  EXPECT_EQ(overview["needsAttention"]["total"], 5);
  EXPECT_TRUE(overview["needsAttention"]["countLabel"].is_null());

  Json hidden = getInventoryOverview(db, kStore, false);
  EXPECT_EQ(hidden["needsAttention"]["rows"][1]["text"], "Batch A1 · Expires in 10 days");
  EXPECT_EQ(hidden["needsAttention"]["rows"][4]["text"], "Low stock · Reorder at 10 tablets");
}

TEST_F(AlertsTest, NeedsAttentionNamesTheFirstFiveAndCountsEveryBatchAndProduct) {
  // Six more of D's batches expire before A1; with A2 they fill the five rows,
  // and the three products needing stock are counted, never named.
  for (int i = 1; i <= 6; ++i) batch("D" + std::to_string(i + 1), "pD", 1, i, 3);
  Json needs = getInventoryOverview(db, kStore, true)["needsAttention"];
  std::vector<std::string> ids;
  for (const Json& row : needs["rows"]) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"A2", "D2", "D3", "D4", "D5"}));
  // The eight batches are A1, A2 and D2 to D7; the three products are pA, pB and pF. D6, D7 and A1
  // fall past the fifth row but stay in the total.
  EXPECT_EQ(needs["total"], 8 + 3);
  EXPECT_EQ(needs["countLabel"], "(5 of 11)");
  EXPECT_EQ(getExpiringBatchesHead(db, kStore, 90, 5).total,
            static_cast<int64_t>(getExpiringBatches(db, kStore, 90).size()));
}

TEST_F(AlertsTest, FastMoversAreSalesNetOfReturnsAgainstThePreviousWeek) {
  int64_t now = platform.clock.nowMs();
  // Two calls with one sale id add two items to the same sale, since the second sales insert is
  // ignored and the item id includes the product. Sale totals are 0, so the expected revenue can
  // come only from the items.
  auto sale = [&](const std::string& id, int64_t atMs, const std::string& productId, int64_t units, double total) {
    db.execute("INSERT OR IGNORE INTO sales (id, transaction_number, subtotal, total_amount, store_id, created_at) "
               "VALUES (?, ?, 0, 0, ?, ?)",
               Json::array({id, "T-" + id, kStore, platform::toIsoUtc(atMs)}));
    db.execute("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price) "
               "VALUES (?, ?, ?, ?, 0, ?)",
               Json::array({id + productId, id, productId, units, total}));
  };
  sale("s1", now - 3600000, "pD", 6, 60);
  sale("s1", now - 3600000, "pC", 2, 10);
  sale("s0", now - 8 * 86400000LL, "pD", 3, 30);
  sale("s9", now - 20 * 86400000LL, "pA", 50, 500);  // outside both weeks
  // One unit of pD worth 10 comes back, which turns 6 units and 60 into the 5 and 50 expected
  // below. Against 3 units the week before, that is a rise of 2 / 3.
  db.execute("INSERT INTO returns (id, sale_id, user_id, store_id, created_at) VALUES ('r1', 's1', 'owner', ?, ?)",
             Json::array({kStore, platform::toIsoUtc(now - 1800000)}));
  db.execute("INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal) "
             "VALUES ('ri1', 'r1', 'pD', 1, 10, 10)");

  Json movers = getFastMovers(db, kStore, 7);
  ASSERT_EQ(movers.size(), 2u);
  EXPECT_EQ(movers[0]["product_id"], "pD");
  EXPECT_EQ(movers[0]["units"], 5.0);
  EXPECT_EQ(movers[0]["revenue"], 50.0);
  EXPECT_EQ(movers[0]["previous_units"], 3.0);
  EXPECT_DOUBLE_EQ(movers[0]["change_percent"].get<double>(), 200.0 / 3.0);
  EXPECT_EQ(movers[1]["product_id"], "pC");
  EXPECT_EQ(movers[1]["change_percent"], 100.0) << "no sales the week before";
}

}  // namespace
}  // namespace kelvane::inventory
