// Checkout through its commands against a real database: what a sale
// writes (header, lines, batch draws, movements, credit, loyalty, queue and
// activity rows), the refusals in the dialog's order, one sale per request
// id, and failures that must leave nothing behind and the cart intact.
#include "pos/checkout/checkout.h"

#include <gtest/gtest.h>

#include <thread>

#include "pos/checkout/prescription_port.h"
#include "pos/testing/till_fixture.h"

namespace kelvane::pos {
namespace {

struct CheckoutTest : testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    grant({"process_sales", "apply_discounts", "hold_sales", "override_price", "view_stock_quantities",
           "view_sales_history"});
    // c1 starts owing 500, so the balances expected in the tests are 500 plus the credit sold:
    // 1700 after a credit split of 1200. c2 belongs to store s2 and exists to be refused.
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"last_name", "Ade"}, {"phone", "0801"},
                         {"store_id", "s1"}, {"outstanding_balance", 500}, {"loyalty_points", 0}});
    insert("customers", {{"id", "c2"}, {"first_name", "Chidi"}, {"store_id", "s2"}});
  }
  void add(const std::string& product, int64_t quantity = 1) {
    ok("pos.addToCart", {{"productId", product}, {"quantity", quantity}});
  }
  // Gives the payment a new request id (req-1, req-2, ...) unless the test brings its own; with a
  // reused id a second sale would be answered as a replay of the first. An empty id counts as
  // given. It goes through call and hands back refusals too, so callers check the answer.
  Json pay(Json args) {
    if (!args.contains("requestId")) args["requestId"] = "req-" + std::to_string(++requests);
    return call("pos.completeSale", args);
  }
  int64_t rows(const std::string& name) { return count("SELECT COUNT(*) AS n FROM " + name); }
  // Every table a sale writes, so "nothing recorded" is checked everywhere at once.
  std::map<std::string, int64_t> written() {
    std::map<std::string, int64_t> out;
    // Counting rows shows inserts and deletes but not updates, so the customer's balance and the
    // batch quantities need checks of their own.
    for (const char* t : {"sales", "sale_items", "sale_item_batches", "sale_services", "stock_movements",
                          "loyalty_transactions", "_sync_queue", "audit_logs", "_checkout_requests"})
      out[t] = rows(t);
    return out;
  }
  double balance(const std::string& customer) {
    return db.query("SELECT outstanding_balance FROM customers WHERE id = ?", Json::array({customer}))[0]
        ["outstanding_balance"].get<double>();
  }
  int requests = 0;
};

// The batch that expires later is added first, so drawing in order of insertion would fail. Five
// units take both of b-soon and three of the four in b-late. The sale is 6 x 700 = 4200, paid with
// 5000, so 800 is change.
TEST_F(CheckoutTest, CashSaleWritesTheWholeSaleDrawsFefoAndEmptiesTheCart) {
  addProduct("p1", "amoxil", 700, 0);
  addBatch("b-late", "p1", 4, 30, "2099-06-01");
  addBatch("b-soon", "p1", 2, 20, "2099-03-01");
  add("p1", 5);
  addProduct("p2", "panadol", 700, 10);
  add("p2", 1);

  // The amount arrives as text and the note has spaces around it: the sale must hold the number
  // 5000 and the note without the spaces.
  Json answer = pay({{"paymentMethod", "cash"}, {"amountTendered", "5000"}, {"notes", "  thanks "}});
  ASSERT_FALSE(api::CommandTable::isError(answer)) << answer.dump();
  EXPECT_EQ(answer["total"], 4200);
  EXPECT_EQ(answer["amountPaid"], 5000);
  EXPECT_EQ(answer["changeGiven"], 800);
  EXPECT_EQ(answer["replayed"], false);
  EXPECT_EQ(messages(answer), std::vector<std::string>{kSaleCompletedMessage});
  EXPECT_TRUE(answer["cart"]["cart"].empty());
  EXPECT_TRUE(ok("pos.getCart")["cart"].empty());

  std::string saleId = answer["saleId"];
  Json sale = db.query("SELECT * FROM sales WHERE id = ?", Json::array({saleId}))[0];
  EXPECT_EQ(sale["transaction_number"], answer["transactionNumber"]);
  EXPECT_EQ(sale["transaction_number"].get<std::string>().rfind("TXN-", 0), 0u);
  EXPECT_EQ(sale["transaction_number"].get<std::string>().size(), 16u);
  EXPECT_EQ(sale["store_id"], "s1");
  EXPECT_EQ(sale["user_id"], "u1");
  EXPECT_EQ(sale["amount_paid"], 5000);
  EXPECT_EQ(sale["change_given"], 800);
  EXPECT_EQ(sale["payment_status"], "completed");
  EXPECT_EQ(sale["notes"], "thanks");
  EXPECT_EQ(sale["markup_type"], nullptr);
  // Plain cash still stores both keys, with an empty list and a null account.
  EXPECT_EQ(Json::parse(sale["payment_details"].get<std::string>()),
            (Json{{"splits", Json::array()}, {"accountId", nullptr}}));

  // Ordered by rowid, the order of insertion, so the list also proves that b-soon was drawn first.
  Json draws = db.query(
      "SELECT b.stock_batch_id, b.quantity FROM sale_item_batches b JOIN sale_items i ON i.id = b.sale_item_id "
      "WHERE i.product_id = 'p1' ORDER BY b.rowid");
  EXPECT_EQ(draws, (Json::array({{{"stock_batch_id", "b-soon"}, {"quantity", 2}},
                                 {{"stock_batch_id", "b-late"}, {"quantity", 3}}})));
  // One movement per batch drawn: two for p1 and one for p2.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE reference_id = ? AND movement_type = 'sale'",
                  Json::array({saleId})),
            3);
  // The shelves hold all six units, so no adjustment may appear beside the sale movements.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE movement_type = 'adjustment'"), 0);
  EXPECT_EQ(db.query("SELECT quantity FROM stock_batches WHERE id = 'b-late'")[0]["quantity"], 1);

  // Sync sees every row, and the activity log groups them under the sale.
  for (const char* name : {"sales", "sale_items", "sale_item_batches", "stock_movements"})
    EXPECT_GT(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = ?", Json::array({name})), 0) << name;
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE correlation_id = ? AND table_name = 'sales'",
                  Json::array({saleId})),
            1);

  Json receipt = answer["receipt"];
  EXPECT_EQ(receipt["id"], saleId);
  EXPECT_EQ(receipt["cashier"], "Ada");
  EXPECT_EQ(receipt["items"].size(), 2u);
  EXPECT_EQ(receipt["customer"], nullptr);
  EXPECT_EQ(receipt["amountPaid"], 5000);
  EXPECT_EQ(receipt["change"], 800);
}

TEST_F(CheckoutTest, RefusalsComeInTheDialogsOrderAndRecordNothing) {
  addProduct("p1", "amoxil", 4200, 10);
  insert("payment_accounts", {{"id", "pos1"}, {"name", "Till POS"}, {"account_type", "pos_terminal"},
                              {"store_id", "s1"}});
  insert("payment_accounts", {{"id", "bank1"}, {"name", "Main"}, {"bank_name", "GTB"}, {"account_type", "bank"},
                              {"store_id", "s1"}});
  // Each case pairs a faulty payment with the exact refusal. The note case also has no amount,
  // which pins the order: the note is asked for first. In the allowance case 3000 in cash against
  // 4200 leaves 1200 unpaid, so 1300 of credit is too much. Text such as 4k counts as too little
  // cash, while nan is refused as no number.
  struct Case {
    const char* name;
    Json store;  // store settings for the case
    Json args;
    const char* code;
    std::string message;
  } cases[] = {
      {"no method", {}, {{"paymentMethod", ""}}, "invalid_argument", "Please select a payment method"},
      {"disabled method", {{"enabled_payment_methods", "[\"cash\"]"}}, {{"paymentMethod", "card"}},
       "invalid_argument", "Please select a payment method"},
      {"credit without customer", {}, {{"paymentMethod", "credit"}}, "invalid_argument",
       "Please select a customer for credit sales"},
      {"customer of another store", {}, {{"paymentMethod", "credit"}, {"customerId", "c2"}}, "conflict",
       "This customer belongs to another store"},
      {"note required before amount", {{"require_sale_notes", 1}}, {{"paymentMethod", "cash"}, {"notes", "  "}},
       "invalid_argument", "Please add a note for this sale"},
      {"cash short", {}, {{"paymentMethod", "cash"}, {"amountTendered", 4199.99}}, "invalid_argument",
       "Insufficient payment amount"},
      {"cash unreadable", {}, {{"paymentMethod", "cash"}, {"amountTendered", "4k"}}, "invalid_argument",
       "Insufficient payment amount"},
      {"negative cash", {}, {{"paymentMethod", "cash"}, {"amountTendered", -5000}}, "invalid_argument",
       "Amount paid cannot be negative"},
      {"cash 1e308", {}, {{"paymentMethod", "cash"}, {"amountTendered", 1e308}}, "invalid_argument",
       "Amount paid is too large"},
      {"cash NaN text", {}, {{"paymentMethod", "cash"}, {"amountTendered", "nan"}}, "invalid_argument",
       "Amount paid must be a number"},
      {"negative split", {}, {{"paymentMethod", "mixed"}, {"splits", {{{"method", "cash"}, {"amount", -1}}}}},
       "invalid_argument", "Payment splits cannot have a negative amount"},
      {"split 1e308", {}, {{"paymentMethod", "mixed"}, {"splits", {{{"method", "cash"}, {"amount", 1e308}}}}},
       "invalid_argument", "Split amount is too large"},
      {"splits short", {}, {{"paymentMethod", "mixed"}, {"splits", {{{"method", "cash"}, {"amount", 4000}}}}},
       "invalid_argument", "Mixed payment splits do not cover the total amount"},
      {"credit over allowance", {},
       {{"paymentMethod", "mixed"},
        {"customerId", "c1"},
        {"splits", {{{"method", "cash"}, {"amount", 3000}}, {{"method", "credit"}, {"amount", 1300}}}}},
       "invalid_argument", "The credit portion cannot exceed the 1200.00 still unpaid on this sale"},
      {"split without account", {{"require_payment_account", 1}},
       {{"paymentMethod", "mixed"}, {"splits", {{{"method", "card"}, {"amount", 4200}}}}}, "invalid_argument",
       "Please select a destination account for all Card/Transfer splits"},
      {"card without account", {{"require_payment_account", 1}}, {{"paymentMethod", "card"}}, "invalid_argument",
       "Please select a destination account for this card"},
      {"transfer to a card terminal", {}, {{"paymentMethod", "transfer"}, {"accountId", "pos1"}}, "invalid_argument",
       "This account cannot receive transfer payments"},
  };
  // One line of 4200 serves all cases, because a refusal leaves the cart as it was.
  add("p1");
  const auto before = written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the settings so that one case's do not carry over into the next; the loop below then
    // applies the case's own.
    db.execute(
        "UPDATE stores SET enabled_payment_methods = '[\"cash\",\"card\",\"transfer\",\"credit\",\"mixed\"]', "
        "require_sale_notes = 0, require_payment_account = 0 WHERE id = 's1'");
    for (auto it = c.store.begin(); it != c.store.end(); ++it) setStore(it.key(), it.value());
    expectError(pay(c.args), c.code, c.message);
    EXPECT_EQ(written(), before);
  }
  EXPECT_EQ(ok("pos.getCart")["cart"].size(), 1u);
  EXPECT_EQ(balance("c1"), 500);

  // The reseller check sits between the note and the amount.
  setStore("markup_sales_enabled", 1);
  ok("pos.setIsResellerSale", {{"value", true}});
  // The payment has no amount either, so getting this refusal and not the one about the amount
  // proves the order. Notes are not required here, as the last case left that setting at 0.
  expectError(pay({{"paymentMethod", "cash"}}), "invalid_argument",
              "Please choose whether this is for a reseller agent or a store markup");
}

TEST_F(CheckoutTest, EmptyCartAndAProductDeletedInTheCartAreRefused) {
  expectError(pay({{"paymentMethod", "cash"}, {"amountTendered", 10}}), "invalid_argument", "Cart is empty");
  addProduct("p1", "amoxil", 100, 10);
  add("p1");
  // The row stays and is merely flagged, after the line is already in the cart; checkout must look
  // the product up again and not rely on what the cart holds.
  db.execute("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  const auto before = written();
  expectError(pay({{"paymentMethod", "cash"}, {"amountTendered", 100}}), "conflict",
              "AMOXIL is no longer available. Remove it from the cart to complete the sale.");
  EXPECT_EQ(written(), before);
  EXPECT_EQ(ok("pos.getCart")["cart"].size(), 1u);
}

TEST_F(CheckoutTest, AFreeCashSaleStillNeedsAnAmountAndADeletedCustomerIsRefused) {
  addProduct("p1", "amoxil", 1000, 10);
  add("p1");
  ok("pos.setDiscountType", {{"type", "percentage"}});
  ok("pos.setDiscount", {{"value", 100}});
  // A 100 percent discount brings the total to 0, yet a tendered 0 is refused: cash needs an
  // amount above zero. With 0.01 the sale goes through and the whole 0.01 is change.
  expectError(pay({{"paymentMethod", "cash"}, {"amountTendered", "0"}}), "invalid_argument",
              "Insufficient payment amount");
  Json free = pay({{"paymentMethod", "cash"}, {"amountTendered", "0.01"}});
  ASSERT_FALSE(api::CommandTable::isError(free)) << free.dump();
  EXPECT_EQ(free["total"], 0);
  EXPECT_EQ(free["changeGiven"], 0.01);

  // The row exists in the right store, but its _deleted flag makes it count as not found.
  insert("customers", {{"id", "c3"}, {"first_name", "Gone"}, {"store_id", "s1"}, {"_deleted", 1}});
  add("p1");
  expectError(pay({{"paymentMethod", "credit"}, {"customerId", "c3"}}), "not_found", "Customer not found");
  EXPECT_EQ(rows("sales"), 1);
}

TEST_F(CheckoutTest, CreditAndMixedCreditRaiseTheCustomersBalance) {
  addProduct("p1", "amoxil", 4200, 100);
  add("p1");
  // 3000 in cash and 1200 on credit cover 4200. The credit part is not counted as paid, so
  // amount_paid is 3000, the status is partial and the balance goes from 500 to 1700.
  Json mixed = pay({{"paymentMethod", "mixed"},
                    {"customerId", "c1"},
                    {"splits", {{{"method", "cash"}, {"amount", 3000}}, {{"method", "credit"}, {"amount", 1200}}}}});
  ASSERT_FALSE(api::CommandTable::isError(mixed)) << mixed.dump();
  Json sale = db.query("SELECT * FROM sales WHERE id = ?", Json::array({mixed["saleId"]}))[0];
  EXPECT_EQ(sale["amount_paid"], 3000);
  EXPECT_EQ(sale["payment_status"], "partial");
  EXPECT_EQ(balance("c1"), 1700);
  EXPECT_EQ(mixed["receipt"]["customer"], (Json{{"name", "Bola Ade"}, {"phone", "0801"}}));

  add("p1");
  // Two splits of the same method: 3000 and 1000 on credit must both count, taking 1700 to 5700.
  // Recording just the first would give 4700.
  pay({{"paymentMethod", "mixed"},
       {"customerId", "c1"},
       {"splits",
        {{{"method", "cash"}, {"amount", 200}}, {{"method", "credit"}, {"amount", 3000}}, {{"method", "credit"},
                                                                                            {"amount", 1000}}}}});
  EXPECT_EQ(balance("c1"), 5700);  // both credit splits

  add("p1");
  // Nothing is paid now, so the whole 4200 goes onto the balance, from 5700 to 9900.
  Json credit = pay({{"paymentMethod", "credit"}, {"customerId", "c1"}});
  EXPECT_EQ(credit["paymentStatus"], "pending");
  EXPECT_EQ(credit["amountPaid"], 0);
  EXPECT_EQ(balance("c1"), 9900);
  EXPECT_GT(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'customers' AND record_id = 'c1'"), 0);
}

TEST_F(CheckoutTest, ARepeatedRequestAnswersTheFirstSaleAndMovesNothingTwice) {
  // At 0.1 points per unit of currency the sale of 1000 earns 100 points; a second recording would
  // show as 200 points and a balance of 2500.
  setStore("loyalty_points_per_currency", 0.1);
  addProduct("p1", "amoxil", 1000, 100);
  add("p1");
  Json args = {{"requestId", "press-1"}, {"paymentMethod", "credit"}, {"customerId", "c1"}};
  Json first = pay(args);
  ASSERT_FALSE(api::CommandTable::isError(first)) << first.dump();
  const auto after = written();
  add("p1", 2);  // the next customer's basket

  Json again = pay(args);
  EXPECT_EQ(again["saleId"], first["saleId"]);
  EXPECT_EQ(again["transactionNumber"], first["transactionNumber"]);
  EXPECT_EQ(again["replayed"], true);
  EXPECT_EQ(written(), after);
  EXPECT_EQ(balance("c1"), 1500);
  EXPECT_EQ(db.query("SELECT loyalty_points FROM customers WHERE id = 'c1'")[0]["loyalty_points"], 100);
  // The new basket is not the one sold, so it stays.
  EXPECT_EQ(ok("pos.getCart")["cart"][0]["quantity"], 2);

  // The cash payment lacks an amount as well, yet the id is what gets refused, so the id is
  // checked first.
  expectError(pay({{"requestId", ""}, {"paymentMethod", "cash"}}), "invalid_argument",
              "A checkout needs a request id of 1 to 100 characters");
}

// A double press arriving on two threads at once (window and loopback
// server) records one sale: the second waits for the first and replays it.
TEST_F(CheckoutTest, TwoPressesAtOnceRecordOneSale) {
  addProduct("p1", "amoxil", 1000, 100);
  add("p1");
  // Both threads bring the same id, which is what makes them one checkout. It also keeps pay from
  // touching its requests counter, which has no lock.
  Json args = {{"requestId", "press-2"}, {"paymentMethod", "credit"}, {"customerId", "c1"}};
  Json answers[2];
  std::thread first([&] { answers[0] = pay(args); });
  std::thread second([&] { answers[1] = pay(args); });
  first.join();
  second.join();
  ASSERT_FALSE(api::CommandTable::isError(answers[0])) << answers[0].dump();
  ASSERT_FALSE(api::CommandTable::isError(answers[1])) << answers[1].dump();
  EXPECT_EQ(answers[0]["saleId"], answers[1]["saleId"]);
  // Both values are booleans, so being unequal means exactly one answer is the replay. Which
  // thread gets it is left open.
  EXPECT_NE(answers[0]["replayed"], answers[1]["replayed"]);
  EXPECT_EQ(rows("sales"), 1);
  EXPECT_EQ(balance("c1"), 1500);
}

// A crash between COMMIT and the cart's save left the sold lines in the
// cart; the retried request must empty it rather than invite a second sale.
TEST_F(CheckoutTest, ARetryAfterACrashBeforeTheCartWasSavedEmptiesTheSoldCart) {
  addProduct("p1", "amoxil", 1000, 100);
  add("p1");
  // Taken after the line is added and before the sale, so it holds exactly what is about to be
  // sold.
  auto stored = platform.localStorage.get("pos-cart-storage");
  Json first = pay({{"requestId", "press-9"}, {"paymentMethod", "cash"}, {"amountTendered", 1000}});
  ASSERT_FALSE(api::CommandTable::isError(first)) << first.dump();
  platform.localStorage.set("pos-cart-storage", *stored);  // the save "never happened"
  // The stored lines match the recorded sale this time, unlike the changed basket in the repeat
  // test above, so the replay must empty the cart.
  Json again = pay({{"requestId", "press-9"}, {"paymentMethod", "cash"}, {"amountTendered", 1000}});
  EXPECT_EQ(again["replayed"], true);
  EXPECT_TRUE(ok("pos.getCart")["cart"].empty());
  EXPECT_EQ(rows("sales"), 1);
}

TEST_F(CheckoutTest, LoyaltyEarnsByTierAndRedeemsFromUnexpiredPointsOnly) {
  setStore("loyalty_points_per_currency", 0.01);
  // Both tiers admit a spend of 5500, so the highest one reached has to win: 7000 x 0.01 is 70
  // points, doubled by Gold to 140. Bronze would leave 70.
  insert("loyalty_tiers", {{"id", "t0"}, {"name", "Bronze"}, {"min_spend", 0}, {"points_multiplier", 1},
                           {"store_id", "s1"}});
  insert("loyalty_tiers", {{"id", "t1"}, {"name", "Gold"}, {"min_spend", 5000}, {"points_multiplier", 2},
                           {"store_id", "s1"}});
  insert("sales", {{"id", "old"}, {"transaction_number", "TXN-OLD"}, {"customer_id", "c1"}, {"subtotal", 6000},
                   {"total_amount", 6000}, {"store_id", "s1"}, {"created_at", "2025-01-01T00:00:00.000Z"}});
  insert("returns", {{"id", "r1"}, {"sale_id", "old"}, {"user_id", "u1"}, {"total_refunded", 500}});
  addProduct("p1", "amoxil", 7000, 100);
  add("p1");
  Json earned = pay({{"paymentMethod", "card"}, {"customerId", "c1"}});
  EXPECT_EQ(earned["pointsEarned"], 140);  // spent 5500 before: Gold doubles 70

  // 300 points: 200 earned over a year ago (expired), 100 recent.
  db.execute("UPDATE customers SET loyalty_points = 300 WHERE id = 'c1'");
  // Clears the 140 points the sale above wrote, so the ledger and the balance of 300 agree once
  // the two rows below are in.
  db.execute("DELETE FROM loyalty_transactions");
  insert("loyalty_transactions", {{"id", "l1"}, {"customer_id", "c1"}, {"points", 200}, {"type", "earned"},
                                  {"store_id", "s1"}, {"created_at", "2025-12-01T00:00:00.000Z"}});
  insert("loyalty_transactions", {{"id", "l2"}, {"customer_id", "c1"}, {"points", 100}, {"type", "earned"},
                                  {"store_id", "s1"}, {"created_at", "2026-01-01T00:00:00.000Z"}});
  // The cost of 150 lies between the 100 points that will still be valid and the balance of 300,
  // so a check against the balance alone would let the reward through.
  insert("loyalty_redemption_options", {{"id", "o1"}, {"label", "500 off"}, {"points_cost", 150},
                                        {"discount_value", 500}, {"store_id", "s1"}});
  add("p1");
  ok("pos.redeemReward", {{"optionId", "o1"}, {"customerId", "c1"}});  // while all 300 were unexpired
  // Ages l1 after the reward is on the cart, as if its points expired while the cart was open.
  // Checkout has to work the points out again.
  db.execute("UPDATE loyalty_transactions SET created_at = '2024-06-01T00:00:00.000Z' WHERE id = 'l1'");
  const auto before = written();
  expectError(pay({{"paymentMethod", "card"}, {"customerId", "c1"}}), "conflict",
              "Customer only has 100 unexpired points \u2014 this reward costs 150. The reward has been removed - "
              "please try the sale again.");
  // This refusal is decided inside the transaction, so anything written up to then must be gone
  // again, a write-off of the expired 200 points included.
  EXPECT_EQ(written(), before);
  Json cart = ok("pos.getCart");
  // The change to the cart does stick, unlike the database rows: both the reward and its discount
  // go, while the product line stays for the next try.
  EXPECT_EQ(cart["redeemedOption"], nullptr);
  EXPECT_EQ(cart["discount"], 0);

  // A reward the points cover: expired written off, earned, redeemed, in that order.
  db.execute("UPDATE loyalty_redemption_options SET points_cost = 100 WHERE id = 'o1'");
  ok("pos.redeemReward", {{"optionId", "o1"}, {"customerId", "c1"}});
  Json paid = pay({{"paymentMethod", "card"}, {"customerId", "c1"}});
  ASSERT_FALSE(api::CommandTable::isError(paid)) << paid.dump();
  EXPECT_EQ(paid["pointsRedeemed"], 100);
  Json ledger = db.query("SELECT type, points FROM loyalty_transactions WHERE transaction_id = ? ORDER BY rowid",
                         Json::array({paid["saleId"]}));
  // Taken from the answer, so the test pins the order and the bookkeeping and not this figure.
  int64_t earnedNow = paid["pointsEarned"];
  EXPECT_EQ(ledger, (Json::array({{{"type", "expired"}, {"points", -200}},
                                  {{"type", "earned"}, {"points", earnedNow}},
                                  {{"type", "redeemed"}, {"points", -100}}})));
  // 300 - 200 expired + earned - 100 redeemed leaves just what was earned.
  EXPECT_EQ(db.query("SELECT loyalty_points FROM customers WHERE id = 'c1'")[0]["loyalty_points"], earnedNow);
}

TEST_F(CheckoutTest, ARewardWithoutItsCustomerIsRefused) {
  insert("loyalty_redemption_options", {{"id", "o1"}, {"label", "500 off"}, {"points_cost", 100},
                                        {"discount_value", 500}, {"store_id", "s1"}});
  db.execute("UPDATE customers SET loyalty_points = 300 WHERE id = 'c1'");
  addProduct("p1", "amoxil", 1000, 10);
  add("p1");
  ok("pos.redeemReward", {{"optionId", "o1"}, {"customerId", "c1"}});
  // The payment names no customer, so there would be nobody to take the 100 points from while the
  // 500 off still counted.
  expectError(pay({{"paymentMethod", "card"}}), "invalid_argument",
              "Select the customer whose points pay for the reward, or remove the reward");
  EXPECT_EQ(rows("sales"), 0);
}

// Throws a plain std::runtime_error and not an application error, so checkout has to turn it into
// the internal error with the fixed message; the disk text must not stand in the answer.
struct ThrowingPrescriptions : PrescriptionPort {
  void dispense(store::Database&, const PrescriptionDispensing&) override {
    throw std::runtime_error("disk I/O error");
  }
};

TEST_F(CheckoutTest, AFailureLateInTheSaleRollsBackEveryRowAndKeepsTheCart) {
  addProduct("p1", "amoxil", 1000, 10);
  add("p1", 3);
  const auto before = written();
  ThrowingPrescriptions failing;
  installPrescriptionPort(&failing);
  // A credit sale with a prescription: the id leads into the failing port, and the credit gives
  // the rollback a balance to restore.
  Json answer = pay({{"paymentMethod", "credit"}, {"customerId", "c1"}, {"prescriptionId", "rx1"}});
  // Uninstalled before the first check, because the installed pointer must not outlive failing, a
  // local of this test.
  installPrescriptionPort(nullptr);
  expectError(answer, "internal", kPaymentFailedMessage);
  EXPECT_EQ(written(), before);
  EXPECT_EQ(balance("c1"), 500);
  EXPECT_EQ(db.query("SELECT quantity FROM stock_batches WHERE id = 'p1-b1'")[0]["quantity"], 10);
  EXPECT_EQ(ok("pos.getCart")["cart"][0]["quantity"], 3);
}

TEST_F(CheckoutTest, ServicesSpotLinesAndResellerFiguresAreRecordedAndTheCommissionRedeemedOnce) {
  setStore("markup_sales_enabled", 1);
  setStore("reseller_commission_percentage", 10);
  addProduct("p1", "amoxil", 1000, 10);
  insert("services", {{"id", "sv1"}, {"name", "BP check"}, {"price", 300}, {"store_id", "s1"}});
  ok("pos.setIsResellerSale", {{"value", true}});
  ok("pos.setMarkupType", {{"type", "reseller"}});
  add("p1", 2);
  std::string line = ok("pos.getCart")["cart"][0]["id"];
  // Raises the price by 250 over 1000 on two units: the markup is 500 and the commission 10
  // percent of it, 50. The total is 2 x 1250 + 300 + 900 = 3700.
  ok("pos.updateUnitPrice", {{"lineId", line}, {"price", 1250}});
  ok("pos.addServiceToCart", {{"serviceId", "sv1"}});
  addProduct("p2", "insulin", 900, 0);
  // p2 has no stock and is bought from a partner for this sale, so it is sold at 900 while its
  // cost of 800 is kept in payment_details.
  ok("pos.addToCart", {{"productId", "p2"},
                       {"quantity", 1},
                       {"spotSourcing", {{"isSpotSourced", true}, {"sourcingCost", 800}, {"partner", "Kay Pharma"}}}});
  Json answer = pay({{"paymentMethod", "transfer"}, {"notes", "agent Tunde"}});
  ASSERT_FALSE(api::CommandTable::isError(answer)) << answer.dump();
  Json sale = db.query("SELECT * FROM sales WHERE id = ?", Json::array({answer["saleId"]}))[0];
  EXPECT_EQ(sale["is_reseller_sale"], 1);
  EXPECT_EQ(sale["markup_type"], "reseller");
  EXPECT_EQ(sale["reseller_markup_amount"], 500);
  EXPECT_EQ(sale["reseller_commission_amount"], 50);
  EXPECT_EQ(sale["total_amount"], 3700);
  // The note typed by the cashier comes first and the sourced line is added after it.
  EXPECT_EQ(sale["notes"], "agent Tunde [Spot Sourced: 1x insulin]");
  Json spot = Json::parse(sale["payment_details"].get<std::string>())["spot_sourcing"];
  // cash_drawer was not given when the line was added; it is what gets recorded when no source is
  // named.
  EXPECT_EQ(spot, (Json::array({{{"product_id", "p2"},
                                 {"product_name", "insulin"},
                                 {"quantity", 1},
                                 {"unit_cost", 800},
                                 {"payment_source", "cash_drawer"},
                                 {"partner", "Kay Pharma"}}})));
  // A spot line touches no shelf stock.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sale_items WHERE product_id = 'p2' AND stock_batch_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE product_id = 'p2'"), 0);
  Json service = db.query("SELECT * FROM sale_services")[0];
  EXPECT_EQ(service["service_name"], "BP check");
  EXPECT_EQ(service["total_price"], 300);
  EXPECT_EQ(answer["receipt"]["items"][1]["name"], "BP check (Service)");

  grant({"process_sales", "void_refund_sales", "view_sales_history"});
  EXPECT_EQ(ok("pos.getPendingResellerCommissionTotal")["total"], 50);
  Json redeemed = ok("pos.redeemResellerCommission", {{"saleId", answer["saleId"]}});
  EXPECT_EQ(messages(redeemed), std::vector<std::string>{"Commission redeemed"});
  EXPECT_EQ(ok("pos.getPendingResellerCommissionTotal")["total"], 0);
  // The refused repeat and the unknown sale must not log a redemption, hence the single entry
  // below.
  expectError(call("pos.redeemResellerCommission", {{"saleId", answer["saleId"]}}), "conflict",
              "This commission has already been redeemed");
  expectError(call("pos.redeemResellerCommission", {{"saleId", "nope"}}), "not_found", "Sale not found");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'RESELLER_COMMISSION_REDEEMED'"), 1);
}

TEST_F(CheckoutTest, PaymentOptionsAndLiveValidationAnswerTheDialogsFigures) {
  addProduct("p1", "amoxil", 4250, 10);
  add("p1");
  insert("payment_accounts", {{"id", "pos1"}, {"name", "Till POS"}, {"account_type", "pos_terminal"},
                              {"store_id", "s1"}});
  insert("payment_accounts", {{"id", "bank1"}, {"name", "Main"}, {"bank_name", "GTB"}, {"account_type", "bank"},
                              {"store_id", "s1"}});
  ok("pos.setDefaultPaymentAccount", {{"method", "transfer"}, {"accountId", "bank1"}});
  // An account is tied to what it can receive: a bank account can be the default for transfers but
  // not for cards.
  expectError(call("pos.setDefaultPaymentAccount", {{"method", "card"}, {"accountId", "bank1"}}), "invalid_argument",
              "This account cannot receive card payments");
  Json options = ok("pos.getPaymentOptions");
  EXPECT_EQ(options["quickCashOptions"], (Json{4250, 4500, 5000, 6000}));
  EXPECT_EQ(options["accounts"]["transfer"][0]["label"], "Main (GTB)");
  EXPECT_EQ(options["accounts"]["card"][0]["id"], "pos1");
  EXPECT_EQ(options["defaultAccounts"], (Json{{"card", nullptr}, {"transfer", "bank1"}}));
  // The default was set and not cleared; once its account is deleted it is answered as null.
  db.execute("UPDATE payment_accounts SET _deleted = 1 WHERE id = 'bank1'");
  EXPECT_EQ(ok("pos.getPaymentOptions")["defaultAccounts"]["transfer"], nullptr);

  // A refusal here is part of a normal answer, with valid false, and not an error. 4250 - 4000
  // gives the shortfall of 250.
  Json shortCash = ok("pos.validatePayment", {{"paymentMethod", "cash"}, {"amountTendered", "4000"}});
  EXPECT_EQ(shortCash["valid"], false);
  EXPECT_EQ(shortCash["error"]["message"], "Insufficient payment amount");
  EXPECT_EQ(shortCash["cashShortfall"], 250);
  // Cash splits may exceed the total: 5000 against 4250 is valid and gives 750 in change.
  Json split = ok("pos.validatePayment", {{"paymentMethod", "mixed"},
                                          {"splits", {{{"method", "cash"}, {"amount", 5000}}}}});
  EXPECT_EQ(split["valid"], true);
  EXPECT_EQ(split["split"]["changeDueAmount"], 750);
  EXPECT_EQ(split["changeDue"], 750);
  EXPECT_EQ(rows("sales"), 0);
}

}  // namespace
}  // namespace kelvane::pos
