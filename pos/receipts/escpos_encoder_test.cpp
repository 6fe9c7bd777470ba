// The ESC/POS bytes of a receipt Document, read back through the decoder in
// testing/escpos_decoder.h: the same lines in the same order with their
// alignment and emphasis, the item table padded to each paper width, the
// transliteration to the printer's code page, and texts that try to smuggle
// printer commands in.
#include "pos/receipts/escpos_encoder.h"

#include <gtest/gtest.h>

#include "pos/receipts/testing/escpos_decoder.h"
#include "store/testing/expect_error.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;
using testing::Align;
using testing::decodeEscPos;
using testing::PrintedLine;

// The logo, tax number, title, note and payment title are null, and the first test expects no line
// for them, so a null part must not leave a blank line behind. The 36-character barcode value is
// long enough to force the QR code.
Json receiptDocument() {
  return Json::parse(R"json({
    "documentType": "receipt", "paperSize": "thermal", "documentNumber": "RCT-5A3F1C20",
    "header": {"logo": null, "name": "GREEN CROSS PHARMACY", "tagline": "Your health, our care",
               "address": "12 Allen Avenue, Ikeja", "phone": "0803 555 0100", "taxNumber": null},
    "title": null,
    "details": [{"label": "Receipt no:", "value": "RCT-5A3F1C20"},
                {"label": "Customer:", "value": "Walk-in Customer"},
                {"label": "Date:", "value": "21/12/2026, 10:15:00"},
                {"label": "Cashier:", "value": "Admin User"}],
    "columns": ["Item", "Qty", "Price", "Total"],
    "rows": [{"name": "Paracetamol 500mg Tablets x 100 (Emzor)", "quantity": "2", "price": "₦2,500", "total": "₦5,000"},
             {"name": "Sample Med", "quantity": "1", "price": "₦2,500", "total": "₦2,500"}],
    "totals": [{"label": "Sub total:", "value": "₦7,500"},
               {"label": "Discount:", "value": "-₦500"},
               {"label": "Total:", "value": "₦7,000", "emphasis": true, "ruleAbove": true}],
    "note": null,
    "payment": {"title": null, "lines": [{"label": "Payment type:", "value": "CASH"},
                                         {"label": "Total paid:", "value": "₦8,000"},
                                         {"label": "Change:", "value": "₦1,000"}]},
    "barcode": {"value": "5a3f1c20-0000-4000-8000-000000000000", "format": "CODE128", "barWidth": 1, "height": 30},
    "footer": ["\"Open 24 hours\"", "Thank you for your patronage!"],
    "poweredBy": "Powered by kelvane.app"
  })json");
}

// The size is the argument of the printer's GS ! command: 0 is normal, 0x01 double height, 0x11
// double height and double width.
PrintedLine left(const std::string& text, bool bold = false, int size = 0) { return {text, Align::Left, bold, size}; }
PrintedLine centred(const std::string& text, bool bold = false, int size = 0) {
  return {text, Align::Centre, bold, size};
}

TEST(EscPosEncoder, ReceiptDecodesBackToTheDocumentsLines) {
  const std::string bytes = encodeReceipt(receiptDocument(), {.columns = 48});
  testing::Printed printed = decodeEscPos(bytes);
  const std::string rule(48, '-');
  // Label and value are padded apart to fill the paper: "Receipt no:" takes 11 characters and its
  // number 12, which leaves 25 spaces. "Paracetamol 500mg Tablets" needs 25 characters in a
  // 21-character name column, so it breaks before "Tablets", and the second line fills the column
  // exactly. The big total is padded to 24, half the paper: 6 for the label, 9 spaces and 9 for
  // the amount.
  const std::vector<PrintedLine> expected = {
      centred("GREEN CROSS PHARMACY", true, 0x11),
      centred("Your health, our care"),
      centred("12 Allen Avenue, Ikeja"),
      centred("0803 555 0100"),
      left(rule),
      left("Receipt no:                         RCT-5A3F1C20"),
      left("Customer:                       Walk-in Customer"),
      left("Date:                       21/12/2026, 10:15:00"),
      left("Cashier:                              Admin User"),
      left(rule),
      left("Item                  Qty       Price      Total", true),
      left(rule),
      left("Paracetamol 500mg      2    NGN 2,500  NGN 5,000"),
      left("Tablets x 100 (Emzor)"),
      left("Sample Med             1    NGN 2,500  NGN 2,500"),
      left(rule),
      left("Sub total:                             NGN 7,500"),
      left("Discount:                               -NGN 500"),
      left(rule),
      left("Total:         NGN 7,000", true, 0x11),
      left(rule),
      left("Payment type:                               CASH"),
      left("Total paid:                            NGN 8,000"),
      left("Change:                                NGN 1,000"),
      centred(""),  // the line feed that prints the QR code
      centred("\"Open 24 hours\""),
      centred("Thank you for your patronage!"),
      centred("Powered by kelvane.app"),
  };
  EXPECT_EQ(printed.lines, expected);
  EXPECT_TRUE(printed.initialised);
  EXPECT_EQ(printed.codePage, 19);
  // A whole UUID in CODE128 is wider than the paper, so the document
  // number goes into a QR code instead.
  EXPECT_TRUE(printed.barcodes.empty());
  EXPECT_EQ(printed.qrCodes, std::vector<std::string>{"RCT-5A3F1C20"});
  EXPECT_EQ(printed.cuts, 1);
  EXPECT_GT(printed.feeds, 0);
  EXPECT_EQ(printed.drawerPulses, 0);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(printed.unknown.empty()) << printed.unknown.front();
  // The cut has to be the last command, otherwise whatever follows it would come out on the next
  // receipt.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x1dV\x01"));
}

TEST(EscPosEncoder, ItemRowsAndLabelLinesAreLaidOutForEachPaperWidth) {
  struct Case {
    int columns;
    Json row;
    Json total;
    std::vector<std::string> itemLines;
    PrintedLine totalLine;
  };
  const Json amoxicillin = {
      {"name", "Amoxicillin Capsules 250mg"}, {"quantity", "10"}, {"price", "₦1,200"}, {"total", "₦12,000"}};
  const Json total = {{"label", "Total:"}, {"value", "₦12,000"}, {"emphasis", true}};
  const Json bigTotal = {{"label", "Total:"}, {"value", "₦1,250,000"}, {"emphasis", true}};
  // A total in double width needs label, gap and amount within half the columns. At 48 that is 6 +
  // 8 + 10 = 24 and at 42 it is 6 + 5 + 10 = 21, but at 32 label and amount alone fill the 16 with
  // no gap left. At 42 the figures also start six characters earlier, so "Capsules" no longer fits
  // beside them and moves down.
  const std::vector<Case> cases = {
      {48,
       amoxicillin,
       total,
       {"Amoxicillin Capsules   10   NGN 1,200 NGN 12,000", "250mg"},
       left("Total:" + std::string(8, ' ') + "NGN 12,000", true, 0x11)},
      {42,
       amoxicillin,
       total,
       {"Amoxicillin      10   NGN 1,200 NGN 12,000", "Capsules 250mg"},
       left("Total:" + std::string(5, ' ') + "NGN 12,000", true, 0x11)},
      // On 58 mm paper the amounts do not fit beside the name: the name
      // takes the whole line and the figures go under it.
      // A total too wide for double width keeps double height only.
      {32,
       amoxicillin,
       total,
       {"Amoxicillin Capsules 250mg", "  10 x NGN 1,200" + std::string(6, ' ') + "NGN 12,000"},
       left("Total:" + std::string(16, ' ') + "NGN 12,000", true, 0x01)},
      {32,
       amoxicillin,
       bigTotal,
       {"Amoxicillin Capsules 250mg", "  10 x NGN 1,200" + std::string(6, ' ') + "NGN 12,000"},
       left("Total:" + std::string(13, ' ') + "NGN 1,250,000", true, 0x01)},
      // A name with a word longer than its column is cut inside the word.
      {48,
       {{"name", "Co-trimoxazole-suspension-240mg/5ml"}, {"quantity", "1"}, {"price", "₦900"}, {"total", "₦900"}},
       total,
       {"Co-trimoxazole-suspen  1      NGN 900    NGN 900", "sion-240mg/5ml"},
       left("Total:" + std::string(8, ' ') + "NGN 12,000", true, 0x11)},
  };
  for (const Case& c : cases) {
    // The inner braces make one-element arrays of the row and the total. The Document holds
    // nothing else, so the number of lines before the first item is fixed.
    Json doc = {{"rows", {c.row}}, {"totals", {c.total}}};
    testing::Printed printed = decodeEscPos(encodeReceipt(doc, {.columns = c.columns}));
    const std::string rule(static_cast<size_t>(c.columns), '-');
    // header rule, details rule, table heading, heading rule, then the rows.
    ASSERT_GE(printed.lines.size(), 4 + c.itemLines.size()) << c.columns;
    std::vector<std::string> rows;
    for (size_t i = 4; i < 4 + c.itemLines.size(); ++i) rows.push_back(printed.lines[i].text);
    EXPECT_EQ(rows, c.itemLines) << c.columns;
    EXPECT_EQ(printed.lines[4 + c.itemLines.size()].text, rule) << c.columns;
    EXPECT_EQ(printed.lines[5 + c.itemLines.size()], c.totalLine) << c.columns;
    for (const PrintedLine& l : printed.lines) {
      // At 0x11 a character takes two columns, so 24 of them fill 48-column paper; 0x01 keeps the
      // full count. The printer would break a longer line itself and spoil the layout.
      const size_t width = l.size == 0x11 ? static_cast<size_t>(c.columns) / 2 : static_cast<size_t>(c.columns);
      EXPECT_LE(l.text.size(), width) << c.columns << ": " << l.text;
    }
  }
}

TEST(EscPosEncoder, ADetailTooLongForOneLinePutsItsValueUnderTheLabel) {
  // The extra pair of braces makes details a list of one object; without it, label and value would
  // be a single object. On one line they would need 9 + 1 + 30 = 40 characters, more than the 32
  // there are.
  Json doc = {{"details", {{{"label", "Customer:"}, {"value", "Oluwaseun Adebayo-Williams Jnr"}}}}};
  testing::Printed printed = decodeEscPos(encodeReceipt(doc, {.columns = 32}));
  ASSERT_GE(printed.lines.size(), 3u);
  EXPECT_EQ(printed.lines[1].text, "Customer:");
  EXPECT_EQ(printed.lines[2].text, "  Oluwaseun Adebayo-Williams Jnr");
}

TEST(EscPosEncoder, QuoteCarriesItsTitleAndNoteAndShortIdsPrintAsCode128) {
  Json doc = {{"documentNumber", "QTE-7"},
              {"title", "Proforma Invoice"},
              {"note", "Indicative pricing only - not a tax invoice. Prices may change before purchase."},
              {"barcode", {{"value", "S-{1001}"}}}};
  testing::Printed printed = decodeEscPos(encodeReceipt(doc, {.columns = 32}));
  auto has = [&](const PrintedLine& line) {
    return std::find(printed.lines.begin(), printed.lines.end(), line) != printed.lines.end();
  };
  EXPECT_TRUE(has(centred("Proforma Invoice", true)));
  // This line is 31 characters long; adding " tax" would make it 35, so the wrap falls here.
  EXPECT_TRUE(has(centred("Indicative pricing only - not a")));
  EXPECT_TRUE(has(centred("tax invoice. Prices may change")));
  EXPECT_TRUE(has(centred("before purchase.")));
  // "{" starts a code-set switch in CODE128 data and must reach the
  // printer doubled; the decoder undoes that.
  EXPECT_EQ(printed.barcodes, std::vector<std::string>{"S-{1001}"});
  EXPECT_TRUE(printed.qrCodes.empty());
  EXPECT_TRUE(printed.unknown.empty());
}

TEST(EscPosEncoder, TextsMapToTheCodePageOrToReadableAscii) {
  struct Case {
    const char* utf8;
    std::string cp858;
    std::string pc437;
  };
  // A \x escape takes in as many hex digits as follow it, so literals are split where the next
  // character is one: in "\xA2dz" the d would become part of the number. The two pages differ for
  // € and Ø, which CP858 holds and PC437 replaces with "EUR" and "O". The cut-off sequence
  // \xE2\x82 gives one "?" and not one per byte, as does the last case, a valid character with no
  // readable ASCII form.
  const std::vector<Case> cases = {
      {"₦2,500", "NGN 2,500", "NGN 2,500"},
      {"€5",
       "\xD5"
       "5",
       "EUR 5"},
      {"Café", "Caf\x82", "Caf\x82"},
      {"Łódź",
       "L\xA2"
       "dz",
       "L\xA2"
       "dz"},
      {"Øre",
       "\x9D"
       "re",
       "Ore"},
      {"37°C ±1",
       "37\xF8"
       "C \xF1"
       "1",
       "37\xF8"
       "C \xF1"
       "1"},
      {"“Best” – 2…", "\"Best\" - 2...", "\"Best\" - 2..."},
      {"O\xCC\x80ja \xE1\xBB\x8Cja", "Oja Oja", "Oja Oja"},  // combining grave accent, Yoruba O with dot
      {"line\nfeed\ttab", "line feed tab", "line feed tab"},
      {"bad \xFF byte \xE2\x82", "bad ? byte ?", "bad ? byte ?"},
      {"\xE6\x97\xA5", "?", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transliterate(c.utf8, CodePage::Cp858), c.cp858) << c.utf8;
    EXPECT_EQ(transliterate(c.utf8, CodePage::Pc437), c.pc437) << c.utf8;
  }
  // An empty Document still makes a job that selects a code page. 0 differs from the 19 of the
  // default options, so the option must have taken effect.
  testing::Printed printed = decodeEscPos(encodeReceipt(Json::object(), {.columns = 48, .codePage = CodePage::Pc437}));
  EXPECT_EQ(printed.codePage, 0);
}

// A product name or store text holding ESC/GS bytes must print as text,
// never open the drawer or cut the paper in the middle of a receipt.
TEST(EscPosEncoder, ControlBytesInsideTextsNeverReachThePrinterAsCommands) {
  // Both commands hold a zero byte, so the length is passed explicitly; without it the string
  // would end there and the test would try an incomplete command.
  const std::string kick("\x1bp\x00\x19\xfa", 5);
  const std::string cut("\x1dV\x00", 3);
  // The store name, the item name and the footer are laid out in different ways, so the bytes are
  // tried in all three.
  Json doc = {{"header", {{"name", "Shop" + cut}}},
              {"rows", {{{"name", "Pills" + kick}, {"quantity", "1"}, {"price", "1"}, {"total", "1"}}}},
              {"footer", {"bye" + cut + kick}}};
  testing::Printed printed = decodeEscPos(encodeReceipt(doc, {.columns = 48}));
  EXPECT_EQ(printed.drawerPulses, 0);
  EXPECT_EQ(printed.cuts, 1);
  EXPECT_TRUE(printed.unknown.empty()) << printed.unknown.front();
  // GS and the zero byte turn into spaces while the V stays a plain letter; the space at the end
  // does not show in the decoded line.
  EXPECT_EQ(printed.lines[0].text, "Shop V");
}

TEST(EscPosEncoder, DrawerKickAndTestPageAndUnsupportedWidths) {
  // The last two bytes count in units of 2 ms: 0x19 is 25, the 50 ms pulse, and 0xfa is 250, the
  // 500 ms pause.
  EXPECT_EQ(drawerKick(), std::string("\x1bp\x00\x19\xfa", 5));
  EXPECT_EQ(decodeEscPos(drawerKick()).drawerPulses, 1);

  testing::Printed page = decodeEscPos(encodeTestPage({.columns = 32}));
  EXPECT_EQ(page.cuts, 1);
  EXPECT_TRUE(page.unknown.empty());
  // The ruler is exactly as long as the configured width, so a printer with fewer columns breaks
  // it onto a second line and the mismatch shows.
  EXPECT_NE(std::find(page.lines.begin(), page.lines.end(), left("12345678901234567890123456789012")),
            page.lines.end());

  // 31 is just below the smallest width, 64 above the largest and 40 between two supported ones,
  // so a plain range check would not be enough.
  for (int columns : {0, 31, 40, 64}) {
    store::testing::expectError([&] { encodeReceipt(Json::object(), {.columns = columns}); },
                                ErrorCode::InvalidArgument, "The printer width must be 32, 42 or 48 characters");
  }
}

}  // namespace
}  // namespace kelvane::pos::receipts
