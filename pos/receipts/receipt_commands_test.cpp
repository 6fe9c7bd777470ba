// The receipt commands against a real database and the real command table:
// a sale rung through pos.completeSale read back as its checkout receipt and
// as a reprint, the cart's quote, who may read which document, and the
// device's paper size.
#include <gtest/gtest.h>

#include "platform/time_text.h"
#include "pos/receipts/receipt_money.h"
#include "pos/testing/till_fixture.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// Adds the data the expected receipts are built from: a VAT rate, an address, a customer and two
// products. The product names are in lower case, so "AMOXIL 500MG" in a document shows that the
// display case was applied. The user gets a last name because receipts print both names of the
// cashier.
struct ReceiptCommandsTest : testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    db.execute("UPDATE users SET last_name = 'Obi' WHERE id = 'u1'");
    setStore("vat_percentage", 7.5);
    setStore("address", "12 Marina");
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"last_name", "Ade"}, {"phone", "0801"},
                         {"store_id", "s1"}});
    addProduct("p1", "amoxil 500mg", 2500, 10);
    addProduct("p2", "panadol", 1000, 10);
  }
  // Rings up 2 × amoxil and 1 × panadol (6,000 + 7.5% VAT = 6,450).
  std::string ringSale(const Json& payment) {
    ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
    ok("pos.addToCart", {{"productId", "p2"}, {"quantity", 1}});
    Json args = payment;
    // The counter gives a second sale in the same test a different request id. It starts again at
    // 1 in the next test, since gtest makes a new fixture object for each.
    args["requestId"] = "req-" + std::to_string(++requests);
    Json sale = ok("pos.completeSale", args);
    return sale["saleId"].get<std::string>();
  }
  // Returns the raw answer, document or error, because some tests hand it to expectError; check
  // isError before relying on its fields.
  Json document(const Json& source, const std::string& type = "receipt") {
    return call("receipts.getReceiptDocument", {{"source", source}, {"documentType", type}});
  }
  // Joins label and value with a space, so a whole block of the document can be compared in order
  // at once.
  static std::vector<std::string> lines(const Json& list) {
    std::vector<std::string> out;
    for (const Json& l : list) out.push_back(l["label"].get<std::string>() + " " + l["value"].get<std::string>());
    return out;
  }
  int requests = 0;
};

TEST_F(ReceiptCommandsTest, ACashSaleReadsBackAsItsCheckoutReceiptAndAsAReprint) {
  std::string saleId = ringSale({{"paymentMethod", "cash"}, {"amountTendered", "7000"}, {"customerId", "c1"}});

  Json receipt = document({{"checkout", {{"saleId", saleId}, {"tendered", 7000}}}});
  ASSERT_FALSE(api::CommandTable::isError(receipt)) << receipt.dump();
  std::string number = "RCT-" + saleId.substr(0, 8);
  // The cast to unsigned char is needed because toupper is undefined for the negative values a
  // plain char can hold.
  for (char& c : number) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(receipt["documentNumber"], number);
  EXPECT_EQ(receipt["paperSize"], "thermal");
  EXPECT_EQ(receipt["header"]["name"], "STORE S1");
  EXPECT_EQ(receipt["header"]["address"], "12 Marina");
  // The expected date is the test clock's current time put through formatReceiptDate, so this
  // checks which moment is shown and not the date format itself.
  EXPECT_EQ(lines(receipt["details"]),
            (std::vector<std::string>{"Receipt no: " + number, "Customer: Bola Ade", "Mobile: 0801",
                                      "Date: " + formatReceiptDate(platform::toIsoUtc(platform.clock.nowMs())),
                                      "Cashier: Ada Obi"}));
  EXPECT_EQ(receipt["rows"], Json::parse(R"([
    {"name": "AMOXIL 500MG", "quantity": "2", "price": "\u20a62,500", "total": "\u20a65,000"},
    {"name": "PANADOL", "quantity": "1", "price": "\u20a61,000", "total": "\u20a61,000"}])"));
  EXPECT_EQ(lines(receipt["totals"]), (std::vector<std::string>{"Sub total: \u20a66,000", "Tax (7.5%): \u20a6450",
                                                                "Total: \u20a66,450"}));
  EXPECT_EQ(lines(receipt["payment"]["lines"]),
            (std::vector<std::string>{"Payment type: CASH", "Total paid: \u20a67,000", "Change: \u20a6550"}));
  EXPECT_EQ(receipt["barcode"]["value"], saleId);

  // The reprint reads the same sale back from its stored rows.
  grant({"process_sales", "reprint_receipt"});
  Json reprint = document({{"saleId", saleId}}, "tax");
  ASSERT_FALSE(api::CommandTable::isError(reprint)) << reprint.dump();
  // substr(4) drops "RCT-": the tax invoice keeps the same eight characters of the sale id and
  // changes the prefix.
  EXPECT_EQ(reprint["documentNumber"], "INV-" + number.substr(4));
  EXPECT_EQ(reprint["rows"], receipt["rows"]);
  EXPECT_EQ(reprint["totals"], receipt["totals"]);
  // The reprint request names no tendered amount, so equal payment lines mean that the 7,000 paid
  // and the change of 7,000 - 6,450 = 550 came from what was stored with the sale.
  EXPECT_EQ(reprint["payment"], receipt["payment"]);
  EXPECT_EQ(reprint["transaction"]["cashier"], "Ada Obi");
  Json stored = db.query("SELECT transaction_date FROM sales WHERE id = ?", Json::array({saleId}))[0];
  // The transaction block carries the date as the database holds it, unlike the formatted date in
  // the details.
  EXPECT_EQ(reprint["transaction"]["date"], stored["transaction_date"]);
}

TEST_F(ReceiptCommandsTest, AMixedSalePrintsItsStoredSplits) {
  std::string saleId = ringSale({{"paymentMethod", "mixed"},
                                 {"splits", Json::array({{{"method", "cash"}, {"amount", 5000}},
                                                         {{"method", "card"}, {"amount", 2000}}})}});
  Json receipt = document({{"checkout", {{"saleId", saleId}}}});
  ASSERT_FALSE(api::CommandTable::isError(receipt)) << receipt.dump();
  EXPECT_EQ(receipt["payment"]["title"], "Payment Breakdown (MIXED)");
  // The checkout source passes no tendered amount here, so the total paid has to come from the
  // splits: 5,000 + 2,000 = 7,000, less 6,450, leaves 550.
  EXPECT_EQ(lines(receipt["payment"]["lines"]),
            (std::vector<std::string>{"cash: \u20a65,000", "card: \u20a62,000", "Total paid: \u20a67,000",
                                      "Change: \u20a6550"}));
}

TEST_F(ReceiptCommandsTest, TheCartsQuoteHasAFreshIdAndNoPayment) {
  ok("pos.addToCart", {{"productId", "p2"}, {"quantity", 3}});
  Json quote = document({{"cart", true}}, "quote");
  ASSERT_FALSE(api::CommandTable::isError(quote)) << quote.dump();
  EXPECT_EQ(quote["title"], "Proforma Invoice");
  EXPECT_EQ(quote["payment"], nullptr);
  EXPECT_EQ(quote["barcode"], nullptr);
  EXPECT_EQ(quote["transaction"]["paymentMethod"], "");
  EXPECT_EQ(quote["rows"][0]["total"], "\u20a63,000");
  std::string id = quote["transaction"]["id"];
  EXPECT_EQ(id.size(), 36u);
  // The same cart quoted again gets a new id, so the id belongs to one quote and does not identify
  // the cart.
  EXPECT_NE(document({{"cart", true}}, "quote")["transaction"]["id"], id);
  // The size counts cart lines, not units: three units of p2 are one entry.
  EXPECT_EQ(ok("pos.getCart")["cart"].size(), 1u) << "the quote leaves the cart as it was";
}

TEST_F(ReceiptCommandsTest, TheSampleTakesThePreviewsUnsavedValues) {
  // An empty footer in the override is a value of its own, meaning print none, and is not replaced
  // by the default text. The check on the stores table at the end shows that building the preview
  // did not save the override.
  Json doc = call("receipts.getReceiptDocument",
                  {{"source", {{"sample", true}}},
                   {"paperSize", "a4"},
                   {"profileOverride", {{"receipt_footer", ""}, {"receipt_tagline", "Care first"}}}});
  ASSERT_FALSE(api::CommandTable::isError(doc)) << doc.dump();
  EXPECT_EQ(doc["documentNumber"], "RCT-5A3F1C20");
  EXPECT_EQ(doc["paperSize"], "a4");
  EXPECT_EQ(doc["header"]["tagline"], "Care first");
  EXPECT_EQ(doc["footer"], Json::array());
  EXPECT_EQ(db.query("SELECT receipt_tagline FROM stores WHERE id = 's1'")[0]["receipt_tagline"], nullptr);
}

TEST_F(ReceiptCommandsTest, WhoMayReadWhichDocument) {
  // The sale is rung up before the switch to u2, so for u2 it is a colleague's sale in the same
  // store.
  std::string own = ringSale({{"paymentMethod", "card"}});
  insert("users", {{"id", "u2"}, {"first_name", "Eze"}, {"username", "eze"}, {"pin", "x"}, {"role", "cashier"},
                   {"store_id", "s1"}, {"permission_group_id", "g1"}, {"is_active", 1}});
  db.setCurrentUser(Json{{"id", "u2"}, {"role", "cashier"}, {"store_id", "s1"}});
  const std::string refused = "You do not have permission to reprint receipts.";
  expectError(document({{"saleId", own}}), "permission_denied", refused);
  // Asking for a checkout receipt does not get round the permission: for a sale someone else rang
  // up it is refused just like a reprint.
  expectError(document({{"checkout", {{"saleId", own}}}}), "permission_denied", refused);
  EXPECT_FALSE(api::CommandTable::isError(document({{"sample", true}})));

  grant({"process_sales", "reprint_receipt"});
  // The last detail is the cashier line. It shows the signed-in u2, not the user who rang up the
  // sale, and the first name alone because u2 has no last name.
  EXPECT_EQ(document({{"checkout", {{"saleId", own}}}})["details"].back()["value"], "Eze");
  expectError(document({{"saleId", "missing"}}), "not_found", "Sale not found");
  expectError(document({{"saleId", own}}, "invoice"), "invalid_argument", "Unknown document type \"invoice\"");
  expectError(document(Json::object()), "invalid_argument",
              "receipts.getReceiptDocument: \"source\" must hold one of saleId, checkout, cart or sample");

  // A sale of another store gives the same answer as an id that does not exist, so the caller
  // cannot tell the two apart.
  db.execute("UPDATE sales SET store_id = 's2' WHERE id = ?", Json::array({own}));
  expectError(document({{"saleId", own}}), "not_found", "Sale not found");

  db.setCurrentUser(nullptr);
  expectError(document({{"sample", true}}), "unauthenticated", "Not authenticated");
  expectError(call("receipts.setPaperSize", {{"paperSize", "a4"}}), "unauthenticated", "Not authenticated");
}

TEST_F(ReceiptCommandsTest, PaperSizeIsKeptForThisDevice) {
  EXPECT_EQ(ok("receipts.getPaperSize")["paperSize"], "thermal");
  EXPECT_EQ(ok("receipts.setPaperSize", {{"paperSize", "a4"}})["paperSize"], "a4");
  // The size is stored as bare text without JSON quotes; the quoted form is put in by hand further
  // down.
  EXPECT_EQ(platform.localStorage.get("receipt_paper_size"), "a4");
  EXPECT_EQ(ok("receipts.getPaperSize")["paperSize"], "a4");
  EXPECT_EQ(ok("receipts.getReceiptDocument", {{"source", {{"sample", true}}}})["paperSize"], "a4");

  expectError(call("receipts.setPaperSize", {{"paperSize", "A5"}}), "invalid_argument",
              "Paper size must be \"thermal\" or \"a4\", not \"A5\"");
  EXPECT_EQ(ok("receipts.getPaperSize")["paperSize"], "a4");

  // An unknown name, an empty value and broken JSON read as thermal and do not make the command
  // fail.
  for (const char* stored : {"letter", "", "{"}) {
    platform.localStorage.set("receipt_paper_size", stored);
    EXPECT_EQ(ok("receipts.getPaperSize")["paperSize"], "thermal") << stored;
  }
  platform.localStorage.set("receipt_paper_size", "\"a4\"");
  EXPECT_EQ(ok("receipts.getPaperSize")["paperSize"], "a4");

  // Turned on last because the switch stays on and would make later writes fail too.
  platform.localStorage.failWrites = true;
  expectError(call("receipts.setPaperSize", {{"paperSize", "thermal"}}), "unavailable",
              "The paper size could not be saved on this device.");
}

TEST_F(ReceiptCommandsTest, ReceiptSettingsShowTheDefaultFooterUntilSavedAndSaveInOneUpdate) {
  setStore("logo_url", "data:image/png;base64,iVBORw0KGgo=");
  Json answer = ok("receipts.getReceiptSettings");
  // A user who may not save can still read the settings; the flag tells the two cases apart.
  EXPECT_EQ(answer["editable"], false);
  // The default footer appears although the test stored none. Once an empty footer is saved,
  // further down, it stays empty, so "not saved yet" and "saved as empty" must remain distinct.
  EXPECT_EQ(answer["values"], (Json{{"receipt_tagline", ""},
                                    {"receipt_header", ""},
                                    {"receipt_footer", "Thank you for your patronage!"},
                                    {"show_logo_on_receipt", 1},
                                    {"receipt_logo_position", "above"},
                                    {"show_phone_on_receipt", 1},
                                    {"show_address_on_receipt", 1},
                                    {"show_barcode_on_receipt", 1},
                                    {"hide_powered_by", 0},
                                    {"logo_url", "data:image/png;base64,iVBORw0KGgo="}}));
  const Json clearFooter = {{"changes", {{"receipt_footer", ""}, {"hide_powered_by", 1}}}};
  expectError(call("receipts.saveReceiptSettings", clearFooter), "permission_denied",
              "You do not have permission to do this (manage_store_settings)");

  grant({"process_sales", "manage_store_settings"});
  EXPECT_EQ(ok("receipts.getReceiptSettings")["editable"], true);
  const std::string storeWrites = "SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'stores'";
  // Counted beforehand because earlier store writes may already be queued. The two changed fields
  // together must add a single entry.
  int64_t queued = count(storeWrites);
  Json saved = ok("receipts.saveReceiptSettings", clearFooter);
  EXPECT_EQ(saved["message"], "Receipt settings updated");
  EXPECT_EQ(saved["values"]["receipt_footer"], "");
  EXPECT_EQ(saved["values"]["hide_powered_by"], 1);
  EXPECT_EQ(count(storeWrites), queued + 1) << "one store-profile update";

  // A cleared footer prints none, and the branding line goes with it.
  Json doc = ok("receipts.getReceiptDocument", {{"source", {{"sample", true}}}});
  EXPECT_EQ(doc["footer"], Json::array());
  EXPECT_EQ(doc["poweredBy"], nullptr);
}

TEST_F(ReceiptCommandsTest, ReceiptSettingsRefuseWhatTheyDoNotOwnAndChangeNothing) {
  grant({"process_sales", "manage_store_settings"});
  Json before = db.query("SELECT * FROM stores WHERE id = 's1'")[0];
  // The second case pairs a valid field with a foreign one: the whole request is refused, and the
  // tagline must not be written either. logo_url is refused although getReceiptSettings returns
  // it, and 121 characters is one over the limit.
  struct Case {
    Json changes;
    std::string message;
  } cases[] = {
      {{{"logo_url", "data:image/png;base64,AAAA"}}, "logo_url is not a receipt setting"},
      {{{"receipt_tagline", "x"}, {"vat_percentage", 0}}, "vat_percentage is not a receipt setting"},
      {Json::object(), "There are no receipt settings to save."},
      {{{"receipt_logo_position", "left"}}, "Logo Position must be \"above\" or \"beside\""},
      {{{"receipt_tagline", std::string(121, 'a')}}, "Receipt tagline can be at most 120 characters"},
  };
  for (const Case& c : cases) {
    Json result = call("receipts.saveReceiptSettings", {{"changes", c.changes}});
    ASSERT_TRUE(api::CommandTable::isError(result)) << c.changes.dump();
    EXPECT_EQ(result["error"]["code"], "invalid_argument");
    EXPECT_EQ(result["error"]["message"], c.message);
  }
  // Comparing the complete row catches a write to a column that no case names.
  EXPECT_EQ(db.query("SELECT * FROM stores WHERE id = 's1'")[0], before);
}

}  // namespace
}  // namespace kelvane::pos::receipts
