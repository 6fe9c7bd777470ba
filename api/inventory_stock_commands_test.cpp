// The stock commands as the page and the CLI reach them: which are kept off
// the page, which permission each write needs, and a receive-then-sell run
// through the commands alone.
#include <gtest/gtest.h>

#include "api/command_table.h"
#include "inventory/stock_fixture.h"

namespace kelvane::api {
namespace {

using inventory::testing::kOtherStore;
using inventory::testing::kStore;

// The page and cli helpers run the same table entry and differ only in the caller they pass, so a
// difference between their answers comes from the caller alone. A new CallContext is built for
// each call over the fixture's one db, which is why rows and the signed-in user carry over from
// one call to the next within a test.
struct StockCommandsTest : inventory::testing::StockTest {
  CommandTable table = buildCommandTable();
  Json call(Caller caller, const std::string& name, const Json& args) {
    CallContext ctx{db, caller};
    return table.call(ctx, name, args);
  }
  Json cli(const std::string& name, const Json& args) { return call(Caller::Support, name, args); }
  Json page(const std::string& name, const Json& args) { return call(Caller::Page, name, args); }
  // An id that already exists keeps its stored row, role included, because of INSERT OR IGNORE.
  // Signing in "till" as sales_staff and later with another role would leave it sales_staff. The
  // user is read back from the table, so the session holds the stored row and not the arguments.
  void signInAs(const std::string& id, const std::string& role) {
    db.execute("INSERT OR IGNORE INTO users (id, first_name, username, role, store_id, is_active) "
               "VALUES (?, ?, ?, ?, ?, 1)",
               Json::array({id, id, id, role, kStore}));
    db.setCurrentUser(db.query("SELECT * FROM users WHERE id = ?", Json::array({id}))[0]);
  }
};

TEST_F(StockCommandsTest, WritesThatBelongInsideOtherOperationsAreNeverGrantedToThePage) {
  product("p1");
  // Only productId is passed, although a sale also takes a saleId, a quantity and prices. The
  // expected answer is still the permission refusal, so that check has to come before the
  // arguments are examined.
  for (const char* name : {"inventory.recordSaleItemStock", "inventory.createStockMovement", "inventory.applyStockDelta",
                           "inventory.getOrCreateTargetBatchForProduct"}) {
    Json result = page(name, {{"productId", "p1"}});
    EXPECT_EQ(result["error"]["code"], "permission_denied") << name;
    EXPECT_EQ(result["error"]["message"], std::string("Command ") + name + " is not allowed from the page");
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_batches"), 0);
  // The same caller with the same argument gets through on these reads, which shows that the
  // refusals above belong to the commands and not to the page or the product.
  for (const char* name : {"inventory.getBatchesForProduct", "inventory.getStockBatchesForProductDetails",
                           "inventory.getProductStockQuantity"})
    EXPECT_FALSE(CommandTable::isError(page(name, {{"productId", "p1"}}))) << name;
}

TEST_F(StockCommandsTest, EachWriteChecksTheSignedInUsersPermission) {
  product("p1");
  batch("b1", "p1", 5, 100, 2);
  signInAs("till", "sales_staff");
  struct Case {
    const char* command;
    Json args;
    const char* permission;
  };
  // These calls go through cli because the page is refused applyStockDelta whoever is signed in,
  // with a different message. From the CLI the role is what decides, and the message names the
  // permission that is lacking.
  for (const Case& c : std::vector<Case>{
           {"inventory.recordQuickStockCount", {{"productId", "p1"}, {"countedQuantity", 1}}, "adjust_stock_counts"},
           {"inventory.correctBatchCostPrice", {{"batchId", "b1"}, {"costPrice", 9}}, "edit_product_cost"},
           {"inventory.applyStockDelta",
            {{"productId", "p1"}, {"delta", -1}, {"unitCost", 1}, {"reason", "x"}},
            "adjust_stock_counts"}}) {
    Json result = cli(c.command, c.args);
    EXPECT_EQ(result["error"]["code"], "permission_denied") << c.command;
    EXPECT_EQ(result["error"]["message"], std::string("You do not have permission to do this (") + c.permission + ")");
  }
  // A count of 1, a delta of -1 or a cost of 9 would show up here, so 5 units at 2.0 means that
  // the refused commands wrote nothing to the batch.
  EXPECT_EQ(quantityOf("b1"), 5);
  EXPECT_EQ(db.query("SELECT cost_price FROM stock_batches WHERE id = 'b1'")[0]["cost_price"], 2.0);
}

TEST_F(StockCommandsTest, RefusalsNameTheFieldAndAnotherStoresRowsStayOutOfReach) {
  product("p1");
  batch("b1", "p1", 5, 100, 2);
  product("theirs", 10, kOtherStore);
  batch("t1", "theirs", 5, 100, 2, kOtherStore);
  // The cost is far above zero and still gets the "0 or more" message, so one wording also serves
  // values that are too large. Comparing the whole object pins the field name and rules out extra
  // keys.
  Json bad = page("inventory.correctBatchCostPrice", {{"batchId", "b1"}, {"costPrice", 1000000001}});
  EXPECT_EQ(bad, Json::parse(R"({"error":{"code":"invalid_argument","message":"Enter a cost price of 0 or more.",
                                  "field":"costPrice"}})"));
  // A batch of the other store is answered as if it were gone, so the reply does not reveal that
  // the row exists.
  EXPECT_EQ(page("inventory.correctBatchCostPrice", {{"batchId", "t1"}, {"costPrice", 3}})["error"]["message"],
            "This batch no longer exists.");
  EXPECT_EQ(page("inventory.getStockBatchesForProductDetails", {{"productId", "theirs"}})["error"]["message"],
            "Product not found");
  EXPECT_EQ(page("inventory.recordQuickStockCount", {{"productId", "theirs"}, {"countedQuantity", 1}})["error"]
                ["message"],
            "Product not found");
  EXPECT_EQ(db.query("SELECT quantity, cost_price FROM stock_batches WHERE id = 't1'")[0],
            Json::parse(R"({"quantity":5,"cost_price":2.0})"));
}

TEST_F(StockCommandsTest, StockReceivedOnThreeBatchesIsSoldFirstExpiryFirstAndListedInTheLedger) {
  product("p1", 4);
  struct Receipt {
    const char* id;
    int expiryDays;
    int64_t units;
  };
  // Received in this order, a second apart: the last batch received is the one updated last.
  for (const Receipt& r : {Receipt{"soon", 20, 2}, Receipt{"mid", 90, 3}, Receipt{"late", 300, 5}}) {
    platform.clock.advance(1000);
    // The batch starts at 0 and gets its units from the purchase movement below. A starting
    // quantity here would be stock without a purchase behind it, and the sums further down would
    // no longer hold.
    Json batchRow{{"id", r.id}, {"product_id", "p1"}, {"batch_number", r.id}, {"expiry_date", dateIn(r.expiryDays)},
                  {"quantity", 0}, {"cost_price", 1.5}};
    ASSERT_FALSE(CommandTable::isError(cli("store.insert", {{"table", "stock_batches"}, {"data", batchRow}})));
    Json moved = cli("inventory.createStockMovement", {{"productId", "p1"}, {"stockBatchId", r.id},
                                                       {"movementType", "purchase"}, {"quantity", r.units},
                                                       {"unitCost", 1.5}, {"referenceType", "purchase_order"}});
    ASSERT_FALSE(CommandTable::isError(moved)) << moved.dump();
  }
  // Received stock is 2 + 3 + 5 = 10 and 12 are sold, so 2 units have no stock behind them.
  // recordShortfallAsOwed asks for those to be booked as owed.
  Json sold = cli("inventory.recordSaleItemStock",
                  {{"saleId", "sale-1"}, {"productId", "p1"}, {"quantity", 12}, {"unitPrice", 3}, {"costPrice", 1.5},
                   {"subtotal", 36}, {"recordShortfallAsOwed", true}});
  ASSERT_FALSE(CommandTable::isError(sold)) << sold.dump();
  // The first two batches are emptied, then "late" takes its own 5 plus the missing 2, which
  // leaves it at -2. The backorder adjustment of 2 brings it back to 0.
  EXPECT_EQ(movementsAfterPurchases("p1"),
            (std::vector<std::string>{"soon sale -2 sale", "mid sale -3 sale", "late sale -7 sale",
                                      "late adjustment 2 backorder"}));
  EXPECT_EQ(page("inventory.getProductStockQuantity", {{"productId", "p1"}})["quantity"], 0);

  Json ledger = page("inventory.listMovements", Json::object());
  // Three purchases, three sale rows and one adjustment make 7. The row on top is the adjustment
  // written last, labelled as owed stock.
  EXPECT_EQ(ledger["total"], 7);
  EXPECT_EQ(ledger["rows"][0]["type_label"], "Stock owed");
  EXPECT_EQ(page("inventory.countProductsNeedingAttention", Json::object())["count"], 1);
  // This command works from the figures it is given, not from a product. With 0 in stock, all 3
  // requested units are reported as owed.
  Json described = page("inventory.describeStock", {{"quantity", 0}, {"reorderLevel", 4}, {"requested", 3}});
  EXPECT_EQ(described["text"], "Out of stock");
  EXPECT_EQ(described["backorderWarning"], "Nothing in stock. 3 will be recorded as owed until stock is received.");
}

TEST_F(StockCommandsTest, ACashiersOverviewLeadsWithTheirOwnSalesOfTheDayNetOfRefunds) {
  // The first ten characters of the timestamp are the date, as "2000-01-01" is of
  // "2000-01-01T09:00:00.000Z". The sales below build their times on it, so they fall on the day
  // the overview takes as today.
  const std::string today = store::isoNow(db).substr(0, 10);
  auto sale = [&](const char* id, const char* user, double total, const std::string& at, const char* storeId = kStore) {
    db.execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount, user_id, store_id, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               Json::array({id, std::string("T-") + id, total, total, user, storeId, at}));
  };
  // Each of the last three sales fails one condition: "yesterday" the date, "colleague" the user,
  // "elsewhere" the store. Only the first two may count.
  sale("mine", "till", 500, today + "T08:00:00.000Z");
  sale("refunded", "till", 200, today + "T09:00:00.000Z");
  sale("yesterday", "till", 900, "2000-01-01T09:00:00.000Z");
  sale("colleague", "owner", 700, today + "T09:30:00.000Z");
  sale("elsewhere", "till", 300, today + "T10:00:00.000Z", kOtherStore);
  db.execute("INSERT INTO returns (id, sale_id, user_id, total_refunded, store_id) VALUES ('r1', 'refunded', 'till', 80, ?)",
             Json::array({kStore}));

  // The owner's card is the stock value; only sales staff get the takings.
  EXPECT_EQ(page("inventory.getInventoryOverview", Json::object())["cards"]["mySalesToday"], nullptr);

  signInAs("till", "sales_staff");
  Json card = page("inventory.getInventoryOverview", Json::object())["cards"]["mySalesToday"];
  // The value is 500 + 200 - 80 = 620. The partly refunded sale still counts as a transaction,
  // hence 2.
  EXPECT_EQ(card, (Json{{"title", "My sales today"}, {"value", 620.0}, {"transactions", 2}, {"hint", "Net of refunds"},
                        {"date", today}}));
  // An explicit date moves the card to that day, where the single sale of 900 has no refund. A
  // date in another format is refused instead of giving an empty day.
  EXPECT_EQ(page("inventory.getInventoryOverview", {{"date", "2000-01-01"}})["cards"]["mySalesToday"]["value"], 900.0);
  EXPECT_EQ(page("inventory.getInventoryOverview", {{"date", "01/01/2000"}})["error"],
            Json::parse(R"({"code":"invalid_argument","message":"\"date\" must be a date as YYYY-MM-DD","field":"date"})"));
}

}  // namespace
}  // namespace kelvane::api
