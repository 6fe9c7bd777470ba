// The Document's line rules over small transactions and store rows: which
// details, totals, payment lines, barcode and footer print for each document
// type, and that every text arrives formatted.
#include "pos/receipts/receipt_layout.h"

#include <gtest/gtest.h>

#include "pos/receipts/receipt_money.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// Holds no switches and no receipt_* texts, so tests on it see the defaults: upper-case names,
// barcode shown, default footer. Cases add or replace keys through withStore.
const Json kStore = {{"name", "Green Cross"}, {"address", "12 Marina, Lagos"}, {"phone", "0803 000 0000"},
                     {"tax_number", "TIN-778"},  {"currency", "NGN"},            {"vat_percentage", 7.5}};

// Each call makes a fresh sale the test may alter. Its figures run through the expectations below:
// subtotal and total 7500, paid 8000, change 500, no tax and no discount.
ReceiptTransaction cashSale() {
  ReceiptTransaction tx = sampleReceiptTransaction("2026-12-21T10:15:00.000Z");
  return tx;
}

// The zone is fixed at UTC, so the expected times do not depend on the zone of the machine that
// runs the tests.
Json build(const ReceiptTransaction& tx, const Json& store = kStore, DocumentType type = DocumentType::Receipt,
           PaperSize paper = PaperSize::Thermal) {
  return buildReceiptDocument(tx, store, DocumentOptions{type, paper, "UTC"});
}

// Joins each line as "label value", so comparing the vectors checks texts, order and number at
// once. get<std::string> throws on a number or null, so an unformatted value fails the test.
// emphasis and ruleAbove are left out and need their own checks.
std::vector<std::string> labels(const Json& lines) {
  std::vector<std::string> out;
  for (const Json& l : lines) out.push_back(l["label"].get<std::string>() + " " + l["value"].get<std::string>());
  return out;
}

// Works on a copy, so kStore stays as it was for later cases. Callers need the double braces: the
// inner pair is one key with its value, which makes the argument an object that update can merge.
Json withStore(const Json& changes) {
  Json s = kStore;
  s.update(changes);
  return s;
}

TEST(ReceiptMoney, FormatsForEnNgWithTheCurrencysUsualDecimals) {
  struct Case {
    double amount;
    std::string currency;
    std::string money;     // formatReceiptMoney
    std::string screens;   // formatCurrency
  } cases[] = {
      {4250, "NGN", "\u20a64,250", "\u20a64,250"},
      {4250.5, "NGN", "\u20a64,250.5", "\u20a64,250.5"},
      {1234567.891, "NGN", "\u20a61,234,567.89", "\u20a61,234,567.89"},
      {-500, "NGN", "-\u20a6500", "-\u20a6500"},
      {0, "", "\u20a60", "\u20a60"},              // no currency: naira
      {12.25, "usd", "\u20a612.25", "\u20a612.25"},  // lower case letters are removed, leaving nothing
      {12.25, " U-S-D ", "US$12.25", "US$12.25"},
      {4250.5, "XAF", "FCFA\u00a04,251", "4,251 F"},
      {1999.5, "XOF", "F\u202fCFA\u00a02,000", "2,000 F"},
      {std::nan(""), "NGN", "-", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatReceiptMoney(c.amount, c.currency), c.money) << c.amount << " " << c.currency;
    EXPECT_EQ(formatCurrency(c.amount, c.currency), c.screens) << c.amount << " " << c.currency;
  }
}

// The first two checks format one instant in two zones: 10:15 UTC is 11:15 in Lagos, an hour
// ahead. 01/07 for 1 July pins the day before the month. Empty and unreadable dates come back
// unchanged instead of failing.
TEST(ReceiptMoney, DatesInTheEnGbDateAndTimeForm) {
  EXPECT_EQ(formatReceiptDate("2026-12-21T10:15:00.000Z", "UTC"), "21/12/2026, 10:15:00");
  EXPECT_EQ(formatReceiptDate("2026-12-21T10:15:00.000Z", "Africa/Lagos"), "21/12/2026, 11:15:00");
  EXPECT_EQ(formatReceiptDate("2026-07-01 23:59:59", "UTC"), "01/07/2026, 23:59:59");
  EXPECT_EQ(formatReceiptDate("", "UTC"), "");
  EXPECT_EQ(formatReceiptDate("yesterday", "UTC"), "yesterday");
}

// One sale is built three times with just the type changed, so a difference between the rows comes
// from the type. The nullptr entries become Json null, which is what a field holds when it does
// not print.
TEST(ReceiptDocument, DocumentNumbersTitleNoteAndTaxNumberFollowTheType) {
  struct Case {
    DocumentType type;
    std::string number, label;
    Json title, note, taxNumber;
    bool payment, barcode;
  } cases[] = {
      {DocumentType::Receipt, "RCT-5A3F1C20", "Receipt no:", nullptr, nullptr, nullptr, true, true},
      {DocumentType::Tax, "INV-5A3F1C20", "Tax invoice no:", nullptr, nullptr, "Tax No: TIN-778", true, true},
      {DocumentType::Quote, "QTE-5A3F1C20", "Quote no:", "Proforma Invoice",
       "Indicative pricing only - not a tax invoice. Prices may change before purchase.", nullptr, false, false},
  };
  for (const Case& c : cases) {
    Json doc = build(cashSale(), kStore, c.type);
    SCOPED_TRACE(c.number);
    EXPECT_EQ(doc["documentNumber"], c.number);
    // The preprocessor splits macro arguments at commas outside parentheses, so the braced object
    // needs its own pair.
    EXPECT_EQ(doc["details"][0], (Json{{"label", c.label}, {"value", c.number}}));
    EXPECT_EQ(doc["title"], c.title);
    EXPECT_EQ(doc["note"], c.note);
    EXPECT_EQ(doc["header"]["taxNumber"], c.taxNumber);
    EXPECT_EQ(!doc["payment"].is_null(), c.payment);
    EXPECT_EQ(!doc["barcode"].is_null(), c.barcode);
  }
  EXPECT_EQ(documentNumber(DocumentType::Receipt, "abc"), "RCT-ABC");
}

// The figures add up: 2 x 2,500 = 5,000, plus 2,500 makes 7,500; 8,000 paid leaves 500 change.
// Item names are upper case in the rows, while the `transaction` part keeps "Item Name" and plain
// numbers.
TEST(ReceiptDocument, TheSampleReceiptLineByLine) {
  Json doc = build(cashSale());
  EXPECT_EQ(doc["header"], (Json{{"logo", nullptr},
                                 {"name", "GREEN CROSS"},
                                 {"tagline", nullptr},
                                 {"address", "12 Marina, Lagos"},
                                 {"phone", "0803 000 0000"},
                                 {"taxNumber", nullptr}}));
  EXPECT_EQ(labels(doc["details"]), (std::vector<std::string>{"Receipt no: RCT-5A3F1C20", "Customer: Walk-in Customer",
                                                              "Date: 21/12/2026, 10:15:00", "Cashier: Admin User"}));
  EXPECT_EQ(doc["rows"], Json::parse(R"([
    {"name": "ITEM NAME", "quantity": "2", "price": "\u20a62,500", "total": "\u20a65,000"},
    {"name": "SAMPLE MED", "quantity": "1", "price": "\u20a62,500", "total": "\u20a62,500"}])"));
  EXPECT_EQ(doc["totals"], Json::parse(R"([{"label": "Total:", "value": "\u20a67,500", "emphasis": true,
                                            "ruleAbove": false}])"));
  EXPECT_EQ(doc["payment"]["title"], nullptr);
  EXPECT_EQ(labels(doc["payment"]["lines"]),
            (std::vector<std::string>{"Payment type: CASH", "Total paid: \u20a68,000", "Change: \u20a6500"}));
  EXPECT_EQ(doc["barcode"], (Json{{"value", kSampleReceiptId}, {"format", "CODE128"}, {"barWidth", 1}, {"height", 30}}));
  EXPECT_EQ(build(cashSale(), kStore, DocumentType::Receipt, PaperSize::A4)["barcode"]["barWidth"], 1.2);
  EXPECT_EQ(doc["footer"], Json::array({"Thank you for your patronage!"}));
  EXPECT_EQ(doc["poweredBy"], "Powered by kelvane.app");
  EXPECT_EQ(doc["transaction"]["items"][0], (Json{{"id", "sample-1"}, {"name", "Item Name"}, {"quantity", 2},
                                                  {"unit_price", 2500}, {"subtotal", 5000}}));
}

// The total stays 7500 in each case, so `paid` decides whether "Total paid:" prints: 7500 by card
// leaves it out, 7000 by transfer brings it in. Credit prints it even at 7500. In the mixed case
// 3,000 + 5,000 = 8,000, which is 500 over.
TEST(ReceiptDocument, PaymentLinesByMethod) {
  struct Case {
    std::string name;
    std::string method;
    double paid, change;
    std::optional<std::vector<ReceiptSplit>> splits;
    Json title;
    std::vector<std::string> lines;
  } cases[] = {
      {"card paid in full prints no Total paid", "card", 7500, 0, std::nullopt, nullptr, {"Payment type: CARD"}},
      {"credit always prints Total paid", "credit", 0, 0, std::nullopt, nullptr,
       {"Payment type: CREDIT", "Total paid: \u20a60"}},
      {"credit paid in full still prints it", "credit", 7500, 0, std::nullopt, nullptr,
       {"Payment type: CREDIT", "Total paid: \u20a67,500"}},
      {"a transfer short of the total prints it", "transfer", 7000, 0, std::nullopt, nullptr,
       {"Payment type: TRANSFER", "Total paid: \u20a67,000"}},
      {"mixed with splits prints the breakdown", "mixed", 8000, 500,
       std::vector<ReceiptSplit>{{"cash", 3000}, {"card", 5000}}, "Payment Breakdown (MIXED)",
       {"cash: \u20a63,000", "card: \u20a65,000", "Total paid: \u20a68,000", "Change: \u20a6500"}},
      {"unreadable mixed details print the method line", "mixed", 7500, 0, std::nullopt, nullptr,
       {"Payment type: MIXED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiptTransaction tx = cashSale();
    tx.paymentMethod = c.method;
    tx.amountPaid = c.paid;
    tx.change = c.change;
    tx.paymentSplits = c.splits;
    Json payment = build(tx)["payment"];
    EXPECT_EQ(payment["title"], c.title);
    EXPECT_EQ(labels(payment["lines"]), c.lines);
  }
}

// The total is set by hand, since the layout prints it and does not work it out: 7500 + 525 - 500
// = 7525.
TEST(ReceiptDocument, TotalsPrintSubtotalTaxAndDiscountOnlyWhenDue) {
  ReceiptTransaction tx = cashSale();
  tx.tax = 525;
  tx.discount = 500;
  tx.total = 7525;
  EXPECT_EQ(labels(build(tx)["totals"]), (std::vector<std::string>{"Sub total: \u20a67,500", "Tax (7.5%): \u20a6525",
                                                                   "Discount: -\u20a6500", "Total: \u20a67,525"}));
  EXPECT_EQ(build(tx)["totals"][3]["ruleAbove"], true);

  // The discount of 500 is still set from above, and it alone now keeps the subtotal line: 7500 -
  // 500 = 7000.
  tx.tax = 0;
  tx.total = 7000;
  EXPECT_EQ(labels(build(tx)["totals"]),
            (std::vector<std::string>{"Sub total: \u20a67,500", "Discount: -\u20a6500", "Total: \u20a67,000"}));
}

// 7.5% of 7500 is 562.5, while 10% would be 750, so the expected value shows that the amount is
// taken from the sale and not worked out again from the rate.
TEST(ReceiptDocument, AReprintAfterTheVatRateChangedShowsTheNewRateBesideTheSalesOwnTax) {
  ReceiptTransaction tx = cashSale();
  tx.tax = 562.5;  // charged at 7.5%
  tx.total = 8062.5;
  Json doc = build(tx, withStore({{"vat_percentage", 10}}));
  EXPECT_EQ(doc["totals"][1], (Json{{"label", "Tax (10%):"}, {"value", "\u20a6562.5"}}));
}

// Each row names one place in the document by JSON pointer and checks that place alone.
// receipt_footer appears absent, empty and as spaces because the first prints the default and the
// other two print nothing. The text "1" for the barcode takes the strtod path of flagValue.
TEST(ReceiptDocument, StoreSwitchesDecideTheHeaderBarcodeFooterAndBranding) {
  const std::string logo = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    std::string name;
    Json store;
    std::string path;
    Json expected;
  } cases[] = {
      {"never-saved footer prints the default", kStore, "/footer", Json::array({"Thank you for your patronage!"})},
      {"a cleared footer prints none", withStore({{"receipt_footer", ""}}), "/footer", Json::array()},
      {"a footer of spaces prints none", withStore({{"receipt_footer", "  "}}), "/footer", Json::array()},
      {"footer message 1 is quoted before footer 2",
       withStore({{"receipt_header", "No refund after 24 hours"}, {"receipt_footer", "Get well soon"}}), "/footer",
       Json::array({"\"No refund after 24 hours\"", "Get well soon"})},
      {"barcode hidden only at 0", withStore({{"show_barcode_on_receipt", 0}}), "/barcode", nullptr},
      {"barcode kept for a synced text flag", withStore({{"show_barcode_on_receipt", "1"}}), "/barcode/value",
       kSampleReceiptId},
      {"powered-by hidden at 1", withStore({{"hide_powered_by", 1}}), "/poweredBy", nullptr},
      {"phone off", withStore({{"show_phone_on_receipt", 0}}), "/header/phone", nullptr},
      {"address off", withStore({{"show_address_on_receipt", 0}}), "/header/address", nullptr},
      {"tagline", withStore({{"receipt_tagline", "Your trusted pharmacy"}}), "/header/tagline", "Your trusted pharmacy"},
      {"logo above by default", withStore({{"logo_url", logo}, {"show_logo_on_receipt", 1}}), "/header/logo",
       Json{{"dataUrl", logo}, {"position", "above"}}},
      {"logo beside", withStore({{"logo_url", logo}, {"receipt_logo_position", "beside"}}), "/header/logo/position",
       "beside"},
      {"logo switched off", withStore({{"logo_url", logo}, {"show_logo_on_receipt", 0}}), "/header/logo", nullptr},
      {"a logo that is not an image prints none", withStore({{"logo_url", "javascript:alert(1)"}}), "/header/logo",
       nullptr},
      {"names as typed when upper case is off", withStore({{"uppercase_display_enabled", 0}}), "/rows/1/name",
       "Sample Med"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build(cashSale(), c.store)[Json::json_pointer(c.path)], c.expected);
  }
}

// An unknown date keeps its line with an empty value, and labels still adds the space, hence
// "Date: ". An empty cashier drops its line altogether.
TEST(ReceiptDocument, CustomerDetailsAndUnknownDates) {
  ReceiptTransaction tx = cashSale();
  tx.customer = ReceiptCustomer{"Bola Ade", "0801"};
  tx.cashier = "";
  tx.date = "";
  EXPECT_EQ(labels(build(tx)["details"]),
            (std::vector<std::string>{"Receipt no: RCT-5A3F1C20", "Customer: Bola Ade", "Mobile: 0801", "Date: "}));
  tx.customer = ReceiptCustomer{"Chidi", ""};
  EXPECT_EQ(build(tx)["details"][1]["value"], "Chidi");
  // The cashier is still empty and the blank phone prints no "Mobile:", so number, customer and
  // date are the three lines left.
  EXPECT_EQ(build(tx)["details"].size(), 3u);
}

}  // namespace
}  // namespace kelvane::pos::receipts
