// The receipt Document as ESC/POS bytes for a thermal printer with a fixed
// number of character columns (font A: 48 on 80 mm paper, 42 on some 76 mm
// heads, 32 on 58 mm paper).
//
// The Document arrives with every text already formatted (money, dates,
// display case); this file only lays it out in columns. Printers print one
// byte per character from a single-byte code page, so every text is first
// transliterated: characters the code page holds become its bytes, others
// a readable ASCII form ("₦" prints as "NGN "), and control characters
// become spaces, so that a product name can never carry printer commands.
//
// What is printed, top to bottom: the store name in double size and bold,
// the header lines centred, a dashed rule, the title, the detail lines, the
// item table (name wrapped in its column, quantity, price and total
// right-aligned), the totals ("Total:" in double size), the note, the
// payment lines, the barcode of the sale id (CODE128; a QR of the document
// number when the id is too long for the paper), the footer and the
// branding line, then a feed and a cut. The logo is not printed: raster
// images need per-model tuning and slow every receipt down.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::pos::receipts {

enum class CodePage {
  Cp858,  // multilingual Latin with the euro sign (ESC t 19)
  Pc437,  // the original PC set, the one every printer has (ESC t 0)
};

struct EscPosOptions {
  int columns = 48;
  CodePage codePage = CodePage::Cp858;
};

// True for the column counts this encoder lays out: 32, 42 and 48.
bool isSupportedColumnCount(int columns);

// `utf8` as bytes of `page`: one byte per printed character. Invalid UTF-8
// prints as "?", control characters (tab and line feed included) as spaces.
std::string transliterate(std::string_view utf8, CodePage page);

// Splits `text` (already transliterated) into lines of at most `width`
// characters at spaces; a word longer than the width is cut. Never returns
// an empty list: an empty text is one empty line.
std::vector<std::string> wrapText(const std::string& text, size_t width);

// The Document as a whole print job: initialise, the receipt, feed and cut.
// Throws Error(invalid_argument) when options.columns is not supported.
// Parts of the Document that are missing or of the wrong type are skipped.
std::string encodeReceipt(const nlohmann::json& document, const EscPosOptions& options);

// A short page to check the connection, the width and the code page.
std::string encodeTestPage(const EscPosOptions& options);

// Opens the cash drawer wired to the printer's first drawer port: ESC p 0
// with a 50 ms pulse and a 500 ms pause.
std::string drawerKick();

}  // namespace kelvane::pos::receipts
