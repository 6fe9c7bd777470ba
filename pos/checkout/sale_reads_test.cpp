// The sale history reads over sales recorded by checkout: order, paging,
// the cashier's own-sales rule, day bounds, the list's derived columns, the
// returned and owed units of a sale's lines, and the demo sale writer.
#include "pos/checkout/sale_reads.h"

#include <gtest/gtest.h>

#include "platform/time_text.h"
#include "pos/testing/till_fixture.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// Seeds store s1 with one product, one service, a named customer and a second cashier, then rings
// sales up through the till's own commands, so the reads run over rows checkout wrote. Returns and
// odd lines that checkout would not produce here are inserted straight into the tables.
struct SaleReadsTest : testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    // A grant replaces the earlier set instead of adding to it. Later calls with a shorter list
    // rely on this to take view_activity_log away.
    grant({"process_sales", "view_sales_history", "view_stock_quantities", "view_activity_log",
           "backup_restore_data"});
    // The empty first_name is deliberate: the cashier column must then fall back to the username
    // "bisi".
    insert("users", {{"id", "u2"}, {"first_name", ""}, {"username", "bisi"}, {"pin", "x"}, {"role", "cashier"},
                     {"store_id", "s1"}, {"permission_group_id", "g1"}, {"is_active", 1}});
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"last_name", "Ade"}, {"store_id", "s1"}});
    addProduct("p1", "amoxil", 100, 50);
    insert("services", {{"id", "sv1"}, {"name", "BP check"}, {"price", 300}, {"store_id", "s1"}});
  }
  // Adds the lines to whatever is already in the cart, completes the sale and answers its id. An
  // empty list therefore sells a cart the test built itself, and keys in `extra` override the card
  // payment.
  std::string sell(const Json& lines, const Json& extra = Json::object()) {
    for (const Json& line : lines) ok("pos.addToCart", line);
    Json args = {{"requestId", "r" + std::to_string(++n)}, {"paymentMethod", "card"}};
    args.update(extra);
    Json answer = ok("pos.completeSale", args);
    // One minute between sales gives them different times, so newest-first has a single right
    // answer. The day-bounds test also uses this step to cross midnight.
    platform.clock.advance(60000);
    return answer["saleId"];
  }
  // Keeps the order of the answer, so comparing the result checks the sorting as well as which
  // sales were found.
  std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& s : answer["sales"]) out.push_back(s["id"]);
    return out;
  }
  int n = 0;
};

TEST_F(SaleReadsTest, RecentSalesAreNewestFirstPagedAndCarryTheListColumns) {
  std::string a = sell({{{"productId", "p1"}, {"quantity", 2}}}, {{"customerId", "c1"}});
  // Goes into the cart before `sell` adds the product, so sale b holds both. The names are still
  // expected products first, whatever the order of adding.
  ok("pos.addServiceToCart", {{"serviceId", "sv1"}});
  std::string b = sell({{{"productId", "p1"}, {"quantity", 3}}});
  db.setCurrentUser(Json{{"id", "u2"}, {"role", "cashier"}, {"store_id", "s1"}});
  std::string c = sell({{{"productId", "p1"}, {"quantity", 1}}});
  // Only the return's header row is needed here, because the list takes its refunded total from
  // `returns` and not from the returned lines.
  insert("returns", {{"id", "r1"}, {"sale_id", a}, {"user_id", "u1"}, {"total_refunded", 100}, {"store_id", "s1"}});

  Json all = ok("pos.getRecentSales");
  EXPECT_EQ(ids(all), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(all["hasMore"], false);
  const Json& sb = all["sales"][1];
  EXPECT_EQ(sb["item_count"], 4);  // 3 units and one service
  EXPECT_EQ(sb["item_names"], "amoxil||BP check");
  EXPECT_EQ(sb["cashier_name"], "Ada");
  EXPECT_EQ(all["sales"][0]["cashier_name"], "bisi");
  EXPECT_EQ(all["sales"][2]["customer_name"], "Bola Ade");
  EXPECT_EQ(all["sales"][2]["total_refunded"], 100);
  EXPECT_EQ(sb["stock_owed_status"], "none");

  // Three sales with a limit of 2 leave one over, so hasMore is true; offset 2 then starts at that
  // last sale.
  Json first = ok("pos.getRecentSales", {{"limit", 2}});
  EXPECT_EQ(ids(first), (std::vector<std::string>{c, b}));
  EXPECT_EQ(first["hasMore"], true);
  EXPECT_EQ(ids(ok("pos.getRecentSales", {{"limit", 2}, {"offset", 2}})), std::vector<std::string>{a});
  EXPECT_EQ(ids(ok("pos.getRecentSales", {{"userId", "u1"}})), (std::vector<std::string>{b, a}));

  // Without the activity log a cashier sees only their own, whatever they ask.
  grant({"process_sales", "view_sales_history"});
  // The current user is still u2, so asking for u1 is overruled and only c comes back.
  EXPECT_EQ(ids(ok("pos.getRecentSales", {{"userId", "u1"}})), std::vector<std::string>{c});

  // One above kMaxRecentSalesPage: an oversized limit is refused, not cut down to 500.
  expectError(call("pos.getRecentSales", {{"limit", 501}}), "invalid_argument", "\"limit\" must be between 1 and 500");
  expectError(call("pos.getRecentSales", {{"from", "21/12/2026"}}), "invalid_argument",
              "\"from\" must be a date as YYYY-MM-DD");
}

TEST_F(SaleReadsTest, DayBoundsCoverTheWholeDay) {
  // The first sale is stored at 23:59 and the helper's one-minute step puts the second at exactly
  // 00:00 on the 2nd, so the two sit on either side of the day boundary.
  platform.clock.set(*platform::parseIsoUtc("2026-03-01T23:59:00.000Z"));
  std::string late = sell({{{"productId", "p1"}, {"quantity", 1}}});  // recorded 23:59 on the 1st
  std::string next = sell({{{"productId", "p1"}, {"quantity", 1}}});  // 00:00 on the 2nd
  // The same day as both bounds must reach to its end. Reading `to` as that day's midnight would
  // lose the 23:59 sale, and including the next midnight would let the second one in.
  EXPECT_EQ(ids(ok("pos.getRecentSales", {{"from", "2026-03-01"}, {"to", "2026-03-01"}})),
            std::vector<std::string>{late});
  EXPECT_EQ(ids(ok("pos.getRecentSales", {{"from", "2026-03-02"}})), std::vector<std::string>{next});
}

TEST_F(SaleReadsTest, TransactionDetailsSpreadReturnsOverLinesAndCopyOwedUnits) {
  // Lets p2 sell 5 units with only 2 in stock, which leaves the 3 owed units checked below.
  setStore("allow_sale_without_stock", 1);
  addProduct("p2", "insulin", 500, 2);
  ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
  ok("pos.addToCart", {{"productId", "p2"}, {"quantity", 5}});
  ok("pos.addServiceToCart", {{"serviceId", "sv1"}});
  std::string sale = sell(Json::array());
  // A second line of p1, as an older sale screen recorded split lines.
  std::string item = db.query("SELECT id FROM sale_items WHERE product_id = 'p1'")[0]["id"];
  // The far-future created_at leaves the line checkout wrote as the earlier of the two p1 lines.
  insert("sale_items", {{"id", "extra"}, {"sale_id", sale}, {"product_id", "p1"}, {"quantity", 4}, {"unit_price", 100},
                        {"total_price", 400}, {"store_id", "s1"}, {"created_at", "2999-01-01T00:00:00.000Z"}});
  insert("returns", {{"id", "r1"}, {"sale_id", sale}, {"user_id", "u1"}, {"total_refunded", 300}, {"store_id", "s1"}});
  // The return names a product and not a sale line, so its 3 units have to be spread: the line of
  // 2 is filled first and the line of 4 gets the remaining 1.
  insert("return_items", {{"id", "ri1"}, {"return_id", "r1"}, {"product_id", "p1"}, {"quantity", 3},
                          {"unit_price", 100}, {"subtotal", 300}});

  Json details = ok("pos.getTransactionDetails", {{"saleId", sale}});
  ASSERT_EQ(details["items"].size(), 3u);
  // Looked up by id so that the checks do not depend on the order of the lines.
  std::map<std::string, Json> byId;
  for (const Json& line : details["items"]) byId[line["id"]] = line;
  EXPECT_EQ(byId[item]["returned_quantity"], 2);  // the first line takes its own 2
  EXPECT_EQ(byId["extra"]["returned_quantity"], 1);
  EXPECT_EQ(details["returnsData"]["totalRefunded"], 300);
  // Only p2 was short, so there is one entry: 5 sold less 2 in stock is 3 owed, and with nothing
  // settled all 3 are outstanding.
  ASSERT_EQ(details["stockReconciliation"].size(), 1u);
  EXPECT_EQ(details["stockReconciliation"][0]["originally_owed"], 3);
  EXPECT_EQ(details["stockReconciliation"][0]["outstanding_units"], 3);
  Json insulin = db.query("SELECT id FROM sale_items WHERE product_id = 'p2'")[0];
  EXPECT_EQ(byId[insulin["id"].get<std::string>()]["originally_owed"], 3);
  EXPECT_EQ(details["services"][0]["name"], "BP check");
  EXPECT_EQ(details["services"][0]["returned_quantity"], 0);

  Json listed = ok("pos.getRecentSales")["sales"][0];
  EXPECT_EQ(listed["stock_originally_owed"], 3);
  EXPECT_EQ(listed["stock_owed_status"], "open");
  expectError(call("pos.getTransactionDetails", {{"saleId", "nope"}}), "not_found", "Sale not found");
}

// The sales are 200 by card, 100 in cash and 400 by card from u2, with 50 refunded on the first.
TEST_F(SaleReadsTest, DayFiguresCountNetAmountsRefundsAndMethods) {
  platform.clock.set(*platform::parseIsoUtc("2026-03-01T10:00:00.000Z"));
  std::string a = sell({{{"productId", "p1"}, {"quantity", 2}}});
  sell({{{"productId", "p1"}, {"quantity", 1}}}, {{"paymentMethod", "cash"}, {"amountTendered", 100}});
  db.setCurrentUser(Json{{"id", "u2"}, {"role", "sales_staff"}, {"store_id", "s1"}});
  sell({{{"productId", "p1"}, {"quantity", 4}}});
  insert("returns", {{"id", "r1"}, {"sale_id", a}, {"user_id", "u1"}, {"total_refunded", 50}, {"store_id", "s1"}});

  // Method totals ignore refunds: card is 200 + 400 = 600 even though 50 of it was given back.
  EXPECT_EQ(ok("pos.getSalesTotalsByPaymentMethod", {{"date", "2026-03-01"}})["totals"],
            (Json{{"card", 600}, {"cash", 100}}));
  EXPECT_EQ(ok("pos.getTransactionCountByDate", {{"date", "2026-03-01"}})["count"], 3);
  EXPECT_EQ(ok("pos.getTransactionCountByDate", {{"date", "2026-03-02"}})["count"], 0);
  Json metrics = ok("pos.getDaySalesMetrics", {{"date", "2026-03-01"}});
  // Net of refunds: 200 + 100 + 400 - 50 = 650. todayRefunds below counts sales with a refund, not
  // money.
  EXPECT_EQ(metrics["todaySales"], 650);
  EXPECT_EQ(metrics["todayTransactions"], 3);
  EXPECT_EQ(metrics["todayRefunds"], 1);
  EXPECT_EQ(metrics["avgBasket"], nullptr);  // hidden from sales staff

  // Without the activity log the figures are the cashier's own.
  grant({"process_sales", "view_sales_history"});
  db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
  // Only u1's two sales remain: 200 + 100 - 50 = 250, and 250 / 2 gives the basket of 125, which
  // this role may see.
  Json own = ok("pos.getDaySalesMetrics", {{"date", "2026-03-01"}});
  EXPECT_EQ(own["todaySales"], 250);
  EXPECT_EQ(own["avgBasket"], 125);
}

TEST(SaleStockOwedStatus, FromOwedAndSettledUnits) {
  EXPECT_EQ(deriveSaleStockOwedStatus(0, 0), "none");
  EXPECT_EQ(deriveSaleStockOwedStatus(3, 0), "open");
  EXPECT_EQ(deriveSaleStockOwedStatus(3, 1), "partial");
  EXPECT_EQ(deriveSaleStockOwedStatus(3, 3), "settled");
  // Settling more than was owed still reads as settled.
  EXPECT_EQ(deriveSaleStockOwedStatus(3, 5), "settled");
}

TEST_F(SaleReadsTest, TheDemoSaleWriterWritesTheSaleLinesAndMovementsOnly) {
  Json answer = ok("pos.createSale", {{"sale", {{"subtotal", 200}, {"totalAmount", 200}, {"paymentMethod", "cash"},
                                                {"transactionDate", "2026-01-10T09:00:00.000Z"}}},
                                      {"items", {{{"productId", "p1"}, {"stockBatchId", "p1-b1"}, {"quantity", 2},
                                                  {"unitPrice", 100}, {"costPrice", 40}}}}});
  std::string sale = answer["saleId"];
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sale_items WHERE sale_id = ?", Json::array({sale})), 1);
  // Counts the whole table, which works because this test makes no sale through checkout.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sale_item_batches"), 0);
  Json movement = db.query("SELECT * FROM stock_movements WHERE reference_id = ?", Json::array({sale}))[0];
  // Stock going out is a negative quantity while its cost stays positive: 2 units at 40 is 80.
  EXPECT_EQ(movement["quantity"], -2);
  EXPECT_EQ(movement["total_cost"], 80);
  EXPECT_EQ(movement["reason"], "Customer sale");
  EXPECT_EQ(db.query("SELECT quantity FROM stock_batches WHERE id = 'p1-b1'")[0]["quantity"], 48);

  // Taken before two refused sales; the same count afterwards shows that neither left a sale row
  // behind.
  int64_t before = count("SELECT COUNT(*) AS n FROM sales");
  expectError(call("pos.createSale", {{"sale", {{"subtotal", 1}, {"totalAmount", 1}, {"paymentMethod", "cash"}}},
                                      {"items", {{{"productId", "p1"}, {"stockBatchId", "other"}, {"quantity", 1},
                                                  {"unitPrice", 1}}}}}),
              "not_found", "Batch not found");
  // 1e308 is still a finite double, so this exercises the limit on amounts and not a check for
  // infinity.
  expectError(call("pos.createSale", {{"sale", {{"subtotal", 1}, {"totalAmount", 1e308}, {"paymentMethod", "cash"}}},
                                      {"items", {{{"productId", "p1"}, {"stockBatchId", "p1-b1"}, {"quantity", 1},
                                                  {"unitPrice", 1}}}}}),
              "invalid_argument", "Total is too large");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales"), before);
}

}  // namespace
}  // namespace kelvane::pos
