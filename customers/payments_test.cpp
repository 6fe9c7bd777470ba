// Customer payments against a real database: credit rung at the till and
// settled oldest first, the rounding of what is left, refunded credit sales,
// and every refused payment leaving the database exactly as it was.
#include "customers/payments.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pos/testing/till_fixture.h"
#include "store/error.h"

namespace kelvane::customers {
namespace {

using Json = nlohmann::json;

// These tests ring up debt and settle it through named commands such as "pos.completeSale" and
// "customers.recordCustomerPayment", then read the rows back with SQL. SetUp seeds one usable
// customer, c1, beside one of another store and one that is deleted. creditSale raises the balance
// of c1, pay sends a payment and returns the whole reply, errors included, and balance and sale
// read the stored state. Expected amounts are worked out by hand, so a change to the settling
// order or to the rounding shows up here.
struct PaymentTest : pos::testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    // The last test narrows this set to show that a payment needs both customer permissions.
    grant({"process_sales", "manage_customers", "view_customer_balances"});
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"store_id", "s1"}, {"outstanding_balance", 0}});
    // The balance of 900 here and on c3 covers the payment of 100 tried later, so only the store
    // or the deletion can be the reason for its refusal.
    insert("customers", {{"id", "c2"}, {"first_name", "Chidi"}, {"store_id", "s2"}, {"outstanding_balance", 900}});
    insert("customers", {{"id", "c3"}, {"first_name", "Dayo"}, {"store_id", "s1"}, {"outstanding_balance", 900},
                         {"_deleted", 1}});
  }
  // One product at `price`, sold on credit to c1 through the till.
  std::string creditSale(const std::string& product, double price) {
    // Moving the clock on gives two sales different times, which settling oldest first depends on.
    platform.clock.advance(60000);
    // The product name also serves as its id and as the sale's request id, so each call within a
    // test needs a new one.
    addProduct(product, product, price, 5);
    ok("pos.addToCart", {{"productId", product}, {"quantity", 1}});
    Json sale = ok("pos.completeSale", {{"paymentMethod", "credit"}, {"customerId", "c1"}, {"requestId", product}});
    return sale["saleId"];
  }
  // The amount is Json rather than double so that tests can also send text or null.
  Json pay(const Json& amount, const std::string& customer = "c1", const std::string& method = "cash") {
    return call("customers.recordCustomerPayment",
                {{"customerId", customer}, {"amount", amount}, {"method", method}, {"notes", ""}});
  }
  double balance(const std::string& customer = "c1") {
    return db.query("SELECT outstanding_balance AS b FROM customers WHERE id = ?", Json::array({customer}))[0]["b"];
  }
  // Selecting just these two columns lets a test compare the whole row with a literal.
  Json sale(const std::string& id) {
    return db.query("SELECT amount_paid, payment_status FROM sales WHERE id = ?", Json::array({id}))[0];
  }
};

TEST_F(PaymentTest, CreditSaleAndTwoPaymentsLeaveTheBalanceAndEachSalesPaidStateAsHandComputed) {
  std::string older = creditSale("p-old", 1000);
  std::string newer = creditSale("p-new", 500);
  ASSERT_EQ(balance(), 1500);
  ASSERT_EQ(sale(older), (Json{{"amount_paid", 0}, {"payment_status", "pending"}}));

  // Of the 1200, 1000 settles the older sale and the remaining 200 goes to the newer one, leaving
  // 1500 - 1200 = 300. The blank notes must end up stored as null, which is checked below.
  EXPECT_EQ(ok("customers.recordCustomerPayment", {{"customerId", "c1"}, {"amount", 1200}, {"method", "card"},
                                                   {"notes", "  "}})["balance"],
            300);
  EXPECT_EQ(balance(), 300);
  EXPECT_EQ(sale(older), (Json{{"amount_paid", 1000}, {"payment_status", "completed"}}));
  EXPECT_EQ(sale(newer), (Json{{"amount_paid", 200}, {"payment_status", "partial"}}));

  // The last 300 lifts the newer sale from 200 to its full 500 and must not touch the older one,
  // which is already settled.
  EXPECT_EQ(ok("customers.recordCustomerPayment",
               {{"customerId", "c1"}, {"amount", 300}, {"method", "transfer"}, {"notes", "rest"}})["balance"],
            0);
  EXPECT_EQ(sale(older), (Json{{"amount_paid", 1000}, {"payment_status", "completed"}}));
  EXPECT_EQ(sale(newer), (Json{{"amount_paid", 500}, {"payment_status", "completed"}}));

  Json payments = ok("customers.getCustomerPayments", {{"customerId", "c1"}})["payments"];
  // The list is newest first, so index 0 is the transfer of 300 and index 1 the card payment of
  // 1200.
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0]["amount"], 300);
  EXPECT_EQ(payments[0]["payment_method"], "transfer");
  EXPECT_EQ(payments[0]["notes"], "rest");
  EXPECT_EQ(payments[1]["payment_method"], "card");
  EXPECT_EQ(payments[1]["notes"], nullptr);
  // Sync carries the payment rows, the balance and the settled sales.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'customer_payments'"), 2);
  EXPECT_GE(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'sales' AND operation = 'UPDATE'"), 1);
  // The commands were given no store, so the s1 on these rows must have been filled in on the
  // host's side.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customer_payments WHERE store_id = 's1'"), 2);
  // The first payment's activity entries: its row, the balance and both sales, under the payment's id.
  Json entries = db.query("SELECT table_name, record_id FROM audit_logs WHERE correlation_id = ? ORDER BY rowid",
                          Json::array({payments[1]["id"]}));
  // Comparing the whole array fixes the order of the entries as well as their number: payment,
  // customer, then the sales from oldest to newest.
  EXPECT_EQ(entries, Json::parse(R"([{"table_name":"customer_payments","record_id":")" +
                                 payments[1]["id"].get<std::string>() + R"("},{"table_name":"customers","record_id":"c1"},
    {"table_name":"sales","record_id":")" + older + R"("},{"table_name":"sales","record_id":")" + newer + R"("}])"));
}

TEST_F(PaymentTest, ARemainderBelowACentClearsTheBalance) {
  // Paying 10 leaves about 0.005, less than a cent. Both the returned and the stored balance must
  // then be 0, or the customer would keep a debt too small to pay.
  db.execute("UPDATE customers SET outstanding_balance = 10.005 WHERE id = 'c1'");
  EXPECT_EQ(ok("customers.recordCustomerPayment", {{"customerId", "c1"}, {"amount", 10}})["balance"], 0);
  EXPECT_EQ(balance(), 0);
}

TEST_F(PaymentTest, APartlyRefundedCreditSaleKeepsItsStatusWhileItsPaidAmountRises) {
  // The sale totals 1000 but the balance is set to 600 below, as after a refund of 400. Paying 300
  // raises the paid amount from 0 to 300 and leaves the status alone.
  insert("sales", {{"id", "r1"}, {"transaction_number", "T-r1"}, {"customer_id", "c1"}, {"store_id", "s1"},
                   {"subtotal", 1000}, {"total_amount", 1000}, {"amount_paid", 0}, {"payment_method", "credit"},
                   {"payment_status", "partially_refunded"}, {"created_at", "2026-01-01T00:00:00.000Z"}});
  // This sale is a year older and has 400 unpaid, so it would swallow the whole 300 if settling
  // went by age without looking at the payment method.
  insert("sales", {{"id", "cash1"}, {"transaction_number", "T-cash1"}, {"customer_id", "c1"}, {"store_id", "s1"},
                   {"subtotal", 400}, {"total_amount", 400}, {"amount_paid", 0}, {"payment_method", "cash"},
                   {"payment_status", "refunded"}, {"created_at", "2025-01-01T00:00:00.000Z"}});
  db.execute("UPDATE customers SET outstanding_balance = 600 WHERE id = 'c1'");
  EXPECT_EQ(ok("customers.recordCustomerPayment", {{"customerId", "c1"}, {"amount", 300}})["balance"], 300);
  EXPECT_EQ(sale("r1"), (Json{{"amount_paid", 300}, {"payment_status", "partially_refunded"}}));
  // A refunded cash sale was never on account and is left alone, though older.
  EXPECT_EQ(sale("cash1"), (Json{{"amount_paid", 0}, {"payment_status", "refunded"}}));
}

TEST_F(PaymentTest, RefusedPaymentsNameTheFaultAndChangeNothing) {
  // This gives c1 a balance of 1000, so the case of 1000.01 is over it by a single cent.
  std::string saleId = creditSale("p1", 1000);
  struct Case {
    const char* what;
    Json amount;
    std::string customer, method, code, message;
  };
  const std::vector<Case> cases = {
      {"zero", 0, "c1", "cash", "invalid_argument", kAmountNotPositive},
      {"negative", -50, "c1", "cash", "invalid_argument", kAmountNotPositive},
      {"below a cent", 0.004, "c1", "cash", "invalid_argument", kAmountNotPositive},
      {"text", "abc", "c1", "cash", "invalid_argument", "Payment amount must be a number"},
      {"digits as text", "500", "c1", "cash", "invalid_argument", "Payment amount must be a number"},
      {"missing", nullptr, "c1", "cash", "invalid_argument", "Payment amount must be a number"},
      {"too large", 1e13, "c1", "cash", "invalid_argument", kAmountNotPositive},
      {"above the balance", 1000.01, "c1", "cash", "invalid_argument",
       "Payment cannot exceed the outstanding balance of 1000.00."},
      {"unknown method", 100, "c1", "cheque", "invalid_argument", kUnknownMethod},
      {"deleted customer", 100, "c3", "cash", "not_found", "Customer not found"},
      {"customer of another store", 100, "c2", "cash", "not_found", "Customer not found"},
      {"no such customer", 100, "nobody", "cash", "not_found", "Customer not found"},
  };
  // Folding the row counts, balances and sale states into one row lets a single comparison catch a
  // change to any of them.
  auto snapshot = [&] {
    return db.query("SELECT (SELECT COUNT(*) FROM customer_payments) AS payments, "
                    "(SELECT COUNT(*) FROM _sync_queue) AS queued, (SELECT COUNT(*) FROM audit_logs) AS logged, "
                    "(SELECT group_concat(id || ':' || outstanding_balance) FROM customers) AS balances, "
                    "(SELECT group_concat(id || ':' || amount_paid || ':' || payment_status) FROM sales) AS sales")[0];
  };
  // Taken once, before all the cases, so a change left by one refusal also fails those after it.
  const Json before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectError(pay(c.amount, c.customer, c.method), c.code, c.message);
    EXPECT_EQ(snapshot(), before);
  }
  // The refusal also names the argument at fault, which expectError is not given to check.
  EXPECT_EQ(pay(0.0)["error"]["field"], "amount");
  EXPECT_EQ(sale(saleId)["payment_status"], "pending");
}

TEST_F(PaymentTest, NotANumberIsRefusedBeforeAnythingIsRead) {
  // The function is called directly because JSON text has no way to write NaN or infinity.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    try {
      // The balance of c1 is 0 here, so a balance check made first would refuse positive infinity
      // with a different message.
      recordCustomerPayment(db, "s1", CustomerPayment{"c1", bad, "cash", ""});
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      EXPECT_STREQ(e.what(), kAmountNotPositive);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customer_payments"), 0);
}

TEST_F(PaymentTest, TakingMoneyNeedsBothManagingCustomersAndSeeingBalances) {
  // A balance of 100 makes the payment of 50 valid in itself, leaving the permission as the one
  // reason to refuse it.
  db.execute("UPDATE customers SET outstanding_balance = 100 WHERE id = 'c1'");
  // A grant replaces the earlier set rather than adding to it, so manage_customers is gone after
  // this call.
  grant({"process_sales", "view_customer_balances"});
  expectError(pay(50), "permission_denied", "You do not have permission to do this (manage_customers)");
  grant({"process_sales", "manage_customers"});
  expectError(pay(50), "permission_denied", "You do not have permission to do this (view_customer_balances)");
  EXPECT_EQ(balance(), 100);
}

}  // namespace
}  // namespace kelvane::customers
