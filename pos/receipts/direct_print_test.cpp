// receipts.printDirect end to end: a sale rung through pos.completeSale,
// printed to a loopback listener standing in for a network printer, the
// bytes read back through the decoder; the drawer pulse only where the
// core's rule allows it; a printer that refuses leaves the sale recorded.
#include <gtest/gtest.h>

#include "platform/fakes/loopback_listener.h"
#include "pos/receipts/escpos_encoder.h"
#include "pos/receipts/testing/escpos_decoder.h"
#include "pos/testing/till_fixture.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

struct DirectPrintTest : pos::testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    addProduct("p1", "amoxil 500mg", 2500, 10);
  }
  // Sells two units at 2500, so 5000 before any tax. The payment is copied because the request id
  // has to be added to it, and the counter gives each sale of a test a different id.
  std::string ringSale(const Json& payment) {
    ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
    Json args = payment;
    args["requestId"] = "req-" + std::to_string(++requests);
    return ok("pos.completeSale", args)["saleId"].get<std::string>();
  }
  // Points the device at a fresh listener; the owner's permission is lent
  // for the setting only.
  void printTo(platform::LoopbackListener& printer, bool drawerKick) {
    grant({"process_sales", "reprint_receipt", "manage_store_settings"});
    ok("receipts.setDirectPrinter",
       {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", printer.port()}, {"drawerKick", drawerKick}});
    grant({"process_sales", "reprint_receipt"});
  }
  int requests = 0;
};

TEST_F(DirectPrintTest, ACashCheckoutPrintsItsReceiptAndOpensTheDrawerButItsReprintDoesNot) {
  std::string saleId = ringSale({{"paymentMethod", "cash"}, {"amountTendered", "6000"}});
  const Json checkout = {{"checkout", {{"saleId", saleId}, {"tendered", 6000}}}};
  // Fetched from the same source as the print below, so the expected bytes can be encoded from it
  // independently.
  Json document = ok("receipts.getReceiptDocument", {{"source", checkout}, {"paperSize", "thermal"}});

  {
    platform::LoopbackListener printer;
    // The listener must be ready to accept before the print command runs, since the command
    // connects to it during the call.
    printer.acceptOne();
    printTo(printer, true);
    Json out = ok("receipts.printDirect", {{"source", checkout}, {"documentType", "receipt"}});
    EXPECT_EQ(out, (Json{{"printed", true}, {"drawerOpened", true}}));
    const std::string bytes = printer.received();
    // The whole stream is compared: the receipt at 48 columns, then the drawer pulse as the very
    // last bytes.
    EXPECT_EQ(bytes, encodeReceipt(document, {.columns = 48}) + drawerKick());
    testing::Printed printed = testing::decodeEscPos(bytes);
    EXPECT_EQ(printed.drawerPulses, 1);
    EXPECT_EQ(printed.cuts, 1);
    EXPECT_EQ(printed.lines[0].text, "STORE S1");
  }
  {
    platform::LoopbackListener printer;
    printer.acceptOne();
    // The drawer setting stays on for the second print. The missing pulse is therefore due to the
    // request, which names a stored sale instead of a checkout.
    printTo(printer, true);
    Json out = ok("receipts.printDirect", {{"source", {{"saleId", saleId}}}, {"documentType", "tax"}});
    EXPECT_EQ(out, (Json{{"printed", true}, {"drawerOpened", false}}));
    testing::Printed printed = testing::decodeEscPos(printer.received());
    EXPECT_EQ(printed.drawerPulses, 0);
    EXPECT_EQ(printed.cuts, 1);
  }
}

TEST_F(DirectPrintTest, ARefusingPrinterGivesTheNoticeAndTheSaleStaysRecorded) {
  std::string saleId = ringSale({{"paymentMethod", "cash"}, {"amountTendered", "5000"}});
  const Json source = {{"checkout", {{"saleId", saleId}, {"tendered", 5000}}}};
  // Nothing has been set up yet, so this message must differ from the one for a printer that does
  // not answer.
  expectError(call("receipts.printDirect", {{"source", source}}), "unavailable",
              "No receipt printer is set up on this device.");

  // The port is kept outside the block because the listener is destroyed at its end. The device
  // then points at an address where nobody listens, and the connection is refused.
  int port;
  {
    platform::LoopbackListener closed;
    port = closed.port();
    printTo(closed, true);
  }
  expectError(call("receipts.printDirect", {{"source", source}}), "unavailable",
              "The receipt printer did not answer: connection refused by 127.0.0.1:" + std::to_string(port));
  // Printing comes after the sale is recorded, so a failed print must not undo it.
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM sales WHERE id = ?", Json::array({saleId}))[0]["n"], 1);

  // Two sources at once are refused as a bad argument instead of one being picked silently.
  const Json twoSources = {{"checkout", {{"saleId", saleId}}}, {"cart", true}};
  expectError(call("receipts.printDirect", {{"source", twoSources}}), "invalid_argument", "The receipt source must be one of checkout, saleId, cart or sample");
}

}  // namespace
}  // namespace kelvane::pos::receipts
