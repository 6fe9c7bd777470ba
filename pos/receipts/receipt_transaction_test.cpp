// The receipt transaction from each source: a stored sale's rows with the
// columns older and synced rows may lack, a fresh checkout's payment
// figures, and the cart's quote.
#include "pos/receipts/receipt_transaction.h"

#include <gtest/gtest.h>

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// The amounts balance, 7500 + 525 - 500 = 7525, paid in full with no change. Columns that stand in
// for each other hold different values (10:15 against 10:14, Ada Obi against ada), so a test can
// tell which one was read.
const Json kSale = {{"id", "s-1"},           {"transaction_date", "2026-12-21T10:15:00.000Z"},
                    {"created_at", "2026-12-21T10:14:00.000Z"},
                    {"cashier_name", "Ada Obi"}, {"user_name", "ada"},
                    {"customer_name", "Bola Ade"}, {"customer_phone", "0801"},
                    {"subtotal", 7500},        {"tax_amount", 525},         {"discount_total", 500},
                    {"total_amount", 7525},    {"payment_method", "card"}, {"amount_paid", 7525},
                    {"change_given", 0}};

// Copies the base sale, drops the removed keys and then merges the changes, so a key named in both
// ends up present. A change to nullptr stores a JSON null, which is a different input from a
// missing column.
Json saleWith(const Json& changes, std::initializer_list<const char*> removed = {}) {
  Json s = kSale;
  for (const char* key : removed) s.erase(key);
  // An empty {} argument arrives as a JSON null, and update throws on anything but an object, so
  // callers that only remove keys need this check.
  if (changes.is_object()) s.update(changes);
  return s;
}

// Rows take the preferred column away, by removal, null, empty string or wrong type, and check the
// one output field it feeds. A stored 0 is a value and not a gap: the credit row keeps 0 where a
// missing amount_paid gives 7525.
TEST(SaleToReceiptTransaction, FallsBackAlongTheColumnsStoredRowsCarry) {
  struct Case {
    std::string name;
    Json sale;
    std::string pointer;  // into receiptTransactionJson
    Json expected;
  } cases[] = {
      {"date from transaction_date", kSale, "/date", "2026-12-21T10:15:00.000Z"},
      {"date from created_at", saleWith({}, {"transaction_date"}), "/date", "2026-12-21T10:14:00.000Z"},
      {"no date at all", saleWith({}, {"transaction_date", "created_at"}), "/date", ""},
      {"cashier from user_name", saleWith({{"cashier_name", nullptr}}), "/cashier", "ada"},
      {"cashier from cashier", saleWith({{"cashier", "Till 2"}}, {"cashier_name", "user_name"}), "/cashier", "Till 2"},
      {"no cashier", saleWith({}, {"cashier_name", "user_name"}), "/cashier", nullptr},
      {"customer", kSale, "/customer", Json{{"name", "Bola Ade"}, {"phone", "0801"}}},
      {"no customer name: none", saleWith({{"customer_name", ""}}), "/customer", nullptr},
      {"subtotal missing", saleWith({}, {"subtotal"}), "/subtotal", 0},
      {"tax from tax", saleWith({{"tax", 300}}, {"tax_amount"}), "/tax", 300},
      {"discount from discount_amount", saleWith({{"discount_amount", 200}}, {"discount_total"}), "/discount", 200},
      {"discount from discount", saleWith({{"discount", 100}}, {"discount_total"}), "/discount", 100},
      {"total from total", saleWith({{"total", 999}}, {"total_amount"}), "/total", 999},
      {"method defaults to cash", saleWith({}, {"payment_method"}), "/paymentMethod", "cash"},
      {"paid defaults to the total", saleWith({}, {"amount_paid"}), "/amountPaid", 7525},
      {"a stored 0 paid is kept (credit)", saleWith({{"payment_method", "credit"}, {"amount_paid", 0}}), "/amountPaid",
       0},
      {"change from change", saleWith({{"change", 75}}, {"change_given"}), "/change", 75},
      {"a non-number counts as missing", saleWith({{"total_amount", "lots"}}), "/total", 0},
      {"splits from {splits}",
       saleWith({{"payment_method", "mixed"},
                 {"payment_details", R"({"splits":[{"method":"cash","amount":3000},{"method":"card","amount":4525}]})"}}),
       "/paymentSplits", Json::parse(R"([{"method":"cash","amount":3000},{"method":"card","amount":4525}])")},
      {"splits from a bare list",
       saleWith({{"payment_method", "mixed"}, {"payment_details", R"([{"method":"transfer","amount":7525}])"}}),
       "/paymentSplits", Json::parse(R"([{"method":"transfer","amount":7525}])")},
      {"unreadable splits are omitted", saleWith({{"payment_method", "mixed"}, {"payment_details", "{not json"}}),
       "/paymentSplits", nullptr},
      {"splits only for mixed",
       saleWith({{"payment_details", R"({"splits":[{"method":"cash","amount":1}]})"}}), "/paymentSplits", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json tx = receiptTransactionJson(saleToReceiptTransaction(c.sale, Json::array(), Json::array()));
    Json::json_pointer p(c.pointer);
    // An absent path is turned into null before comparing, so a nullptr row accepts either form.
    // Numbers compare by value, so an integer literal matches a double of the same amount.
    EXPECT_EQ(tx.contains(p) ? tx[p] : Json(nullptr), c.expected);
  }
}

TEST(SaleToReceiptTransaction, ProductLinesThenServiceLinesWithTheirNameAndSubtotalFallbacks) {
  // A stored line amount wins over the arithmetic: l1 keeps 1300 although 2 x 700 is 1400, and l2
  // keeps 250 although 3 x 100 is 300. Only l3, with neither total_price nor subtotal, is computed
  // as 4 x 50 = 200.
  Json products = Json::parse(R"([
    {"id": "l1", "product_name": "Amoxil", "name": "old", "quantity": 2, "unit_price": 700, "total_price": 1300},
    {"id": "l2", "name": "Panadol", "quantity": 3, "unit_price": 100, "subtotal": 250},
    {"id": "l3", "quantity": 4, "unit_price": 50}])");
  Json services = Json::parse(R"([{"id": "v1", "service_name": "BP check", "quantity": 1, "unit_price": 500,
                                   "total_price": 500}])");
  Json items = receiptTransactionJson(saleToReceiptTransaction(kSale, products, services))["items"];
  // Whole-array equality pins the order, products first, and the exact keys of each line. The raw
  // string needs its own delimiter because the closing bracket of (Service) followed by a quote
  // would end a plain one.
  EXPECT_EQ(items, Json::parse(R"json([
    {"id": "l1", "name": "Amoxil", "quantity": 2, "unit_price": 700, "subtotal": 1300},
    {"id": "l2", "name": "Panadol", "quantity": 3, "unit_price": 100, "subtotal": 250},
    {"id": "l3", "name": "Unknown Item", "quantity": 4, "unit_price": 50, "subtotal": 200},
    {"id": "v1", "name": "BP check (Service)", "quantity": 1, "unit_price": 500, "subtotal": 500}])json"));
}

// With a total of 7500, 10000 in cash gives 2500 back. The mixed sale counts 5000 + 3000 = 8000 as
// paid, leaves the 1000 on credit out and gives 500 change. The card row ignores its tendered
// 10000.
TEST(CheckoutReceiptTransaction, PaymentFiguresComeFromWhatWasTendered) {
  StoredSale stored;
  stored.sale = saleWith({{"total_amount", 7500}});
  const Json user = {{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "ada"}};
  // The leading space and the empty last name must both vanish: the joined name is expected to be
  // "Bola".
  const Json customer = {{"first_name", " Bola"}, {"last_name", ""}, {"phone", "0801"}};
  struct Case {
    std::string name;
    Json changes;
    std::optional<double> tendered;
    double paid, change;
  } cases[] = {
      {"cash: tendered and change", {{"payment_method", "cash"}}, 10000, 10000, 2500},
      {"cash tendered short gives no change", {{"payment_method", "cash"}}, 5000, 5000, 0},
      {"cash without a tendered amount keeps the stored figures",
       {{"payment_method", "cash"}, {"amount_paid", 8000}, {"change_given", 500}}, std::nullopt, 8000, 500},
      {"card: the total", {{"payment_method", "card"}, {"amount_paid", 0}}, 10000, 7500, 0},
      {"credit: the total", {{"payment_method", "credit"}, {"amount_paid", 0}}, std::nullopt, 7500, 0},
      {"mixed: the stored splits, credit not paid",
       {{"payment_method", "mixed"},
        {"payment_details",
         R"({"splits":[{"method":"cash","amount":5000},{"method":"card","amount":3000},{"method":"credit","amount":1000}]})"}},
       std::nullopt, 8000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one row's changes, such as an amount_paid of 8000, out of
    // the next.
    StoredSale s = stored;
    s.sale.update(c.changes);
    ReceiptTransaction tx = checkoutReceiptTransaction(s, customer, user, c.tendered, "2026-12-21T11:00:00.000Z");
    EXPECT_EQ(tx.amountPaid, c.paid);
    EXPECT_EQ(tx.change, c.change);
    EXPECT_EQ(tx.date, "2026-12-21T11:00:00.000Z");
    EXPECT_EQ(tx.cashier, "Ada Obi");
    ASSERT_TRUE(tx.customer);
    EXPECT_EQ(tx.customer->name, "Bola");
  }
  // The customer comes from the argument alone: null gives none although the stored sale still
  // names Bola Ade.
  EXPECT_FALSE(checkoutReceiptTransaction(stored, nullptr, user, std::nullopt, "").customer);
}

TEST(CheckoutReceiptTransaction, TheCashierIsTheFullNameElseTheUserNameElseCashier) {
  EXPECT_EQ(cashierDisplayName({{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "ada"}}), "Ada Obi");
  EXPECT_EQ(cashierDisplayName({{"first_name", "Ada"}, {"last_name", nullptr}}), "Ada");
  EXPECT_EQ(cashierDisplayName({{"last_name", "Obi"}}), "Obi");
  EXPECT_EQ(cashierDisplayName({{"first_name", ""}, {"username", "ada"}}), "ada");
  EXPECT_EQ(cashierDisplayName(Json::object()), "Cashier");
}

TEST(QuoteReceiptTransaction, TheCartsLinesAndTotalsWithNothingPaid) {
  // The totals add up as 1900 + 142.5 - 100 = 1942.5. Products and services share one cart list
  // here, so item_type is what marks the second line for its suffix.
  Json view = Json::parse(R"({"cart": [
      {"id": "p1", "name": "Amoxil", "quantity": 2, "unit_price": 700, "subtotal": 1400},
      {"id": "sv1", "item_type": "service", "name": "BP check", "quantity": 1, "unit_price": 500, "subtotal": 500}],
    "subtotal": 1900, "tax": 142.5, "discountAmount": 100, "total": 1942.5})");
  ReceiptTransaction tx = quoteReceiptTransaction(view, "q-1", "Ada", "2026-12-21T11:00:00.000Z");
  Json json = receiptTransactionJson(tx);
  EXPECT_EQ(json["items"][1]["name"], "BP check (Service)");
  EXPECT_EQ(json["subtotal"], 1900);
  EXPECT_EQ(json["tax"], 142.5);
  EXPECT_EQ(json["discount"], 100);
  EXPECT_EQ(json["total"], 1942.5);
  // A quote has no payment method, so this stays empty where a stored sale without one falls back
  // to cash.
  EXPECT_EQ(json["paymentMethod"], "");
  EXPECT_EQ(json["amountPaid"], 0);
  EXPECT_EQ(json["change"], 0);
  EXPECT_EQ(json["customer"], nullptr);
  // Checked with contains because reading a missing key through operator[] would insert a null and
  // hide the difference.
  EXPECT_FALSE(json.contains("paymentSplits"));
}

}  // namespace
}  // namespace kelvane::pos::receipts
