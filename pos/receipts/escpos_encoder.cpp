/*
 * Turns a receipt document held as JSON into the byte stream an ESC/POS printer takes.
 * encodeReceipt and encodeTestPage check the width, drive one Writer from the top of the paper to
 * the bottom and take its buffer with finish. Document text passes through transliterate before
 * layout, after which one byte is one printed character, so wrapping and padding can count columns
 * by string size. The Writer holds the output and the current alignment, bold and size; the write
 * functions share it and must run in paper order. Missing or mistyped text fields are read as
 * empty.
 */
#include "pos/receipts/escpos_encoder.h"

#include <array>
#include <cstdint>

#include "store/error.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

constexpr char ESC = 0x1b;
constexpr char GS = 0x1d;

// The upper halves (0x80-0xFF) of the two code pages as Unicode code points;
// 0 where the page holds a box-drawing or Greek glyph no receipt needs.
// clang-format off
constexpr std::array<uint16_t, 128> kPc437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0x00DF, 0, 0, 0, 0, 0x00B5, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0x00B1, 0, 0, 0, 0, 0x00F7, 0, 0x00B0, 0, 0x00B7, 0, 0, 0x00B2, 0, 0,  // 0xF0
};

// Used for both encoding and the printer's own selection: the Writer sends the command for the
// same page that tableOf picks, and the two must agree or accented letters print as other glyphs.
constexpr std::array<uint16_t, 128> kCp858 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0, 0, 0, 0, 0, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0, 0, 0, 0, 0x00A2, 0x00A5, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0x00E3, 0x00C3, 0, 0, 0, 0, 0, 0, 0, 0x00A4,  // 0xC0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0, 0, 0, 0, 0x00A6, 0x00CC, 0,  // 0xD0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE0
    0, 0x00B1, 0, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0, 0,  // 0xF0
};
// clang-format on

// Readable ASCII for symbols a code page may lack. Currency signs become
// their ISO codes so that an amount stays unambiguous.
struct Fallback {
  uint32_t cp;
  const char* text;
};
constexpr Fallback kFallbacks[] = {
    {0x20A6, "NGN "}, {0x20AC, "EUR "}, {0x00A3, "GBP "}, {0x00A5, "JPY "}, {0x20B5, "GHS "}, {0x20B9, "INR "},
    {0x20A9, "KRW "}, {0x20B1, "PHP "}, {0x20BA, "TRY "}, {0x20BD, "RUB "}, {0x00A2, "c"},    {0x2018, "'"},
    {0x2019, "'"},    {0x201A, "'"},    {0x2032, "'"},    {0x201C, "\""},   {0x201D, "\""},   {0x201E, "\""},
    {0x2033, "\""},   {0x2010, "-"},    {0x2011, "-"},    {0x2013, "-"},    {0x2014, "-"},    {0x2212, "-"},
    {0x2026, "..."},  {0x2022, "*"},    {0x00B7, "."},    {0x2122, "TM"},   {0x00AE, "(R)"},  {0x00A9, "(C)"},
    {0x00D7, "x"},    {0x00F7, "/"},    {0x00BD, "1/2"},  {0x00BC, "1/4"},  {0x00BE, "3/4"},  {0x00B0, "o"},
    {0x2116, "No."},  {0x00B5, "u"},    {0x00AB, "<<"},   {0x00BB, ">>"},   {0x1EB8, "E"},    {0x1EB9, "e"},
    {0x1ECC, "O"},    {0x1ECD, "o"},    {0x1E62, "S"},    {0x1E63, "s"},
};

// Base letters of U+00C0-U+00FF and U+0100-U+017F, for a code page without
// the accented form.
constexpr const char* kLatin1Letters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E",  "E",  "E", "E", "I", "I", "I", "I", "D",  "N", "O",  "O", "O", "O",
    "O", "x", "O", "U", "U", "U", "U",  "Y", "TH", "ss", "a", "a", "a", "a", "a", "a", "ae", "c", "e",  "e", "e", "e",
    "i", "i", "i", "i", "d", "n", "o",  "o", "o",  "o",  "o", "/", "o", "u", "u", "u", "u",  "y", "th", "y"};
// One letter for each code point, indexed by its distance from U+0100: U+0141 is entry 65, "L".
// Adding or dropping a character would shift all the letters after it.
constexpr const char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIjJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

const std::array<uint16_t, 128>& tableOf(CodePage page) { return page == CodePage::Cp858 ? kCp858 : kPc437; }

// Tries the most faithful form first: the code page's own glyph, then a readable substitute, then
// the bare letter, then "?". The euro sign is one byte, 0xD5, on CP858 but "EUR " on PC437.
// Because a substitute can be longer than one character, widths have to be measured after this
// step, not before.
void appendCodePoint(std::string& out, uint32_t cp, CodePage page) {
  // Control characters become spaces, so an ESC or a line feed inside a name cannot act as a
  // printer command or upset the line layout. This also keeps 0 away from the table search, where
  // it marks unused places.
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
    out += ' ';
    return;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  if (cp == 0x00A0) {
    out += ' ';
    return;
  }
  // A letter followed by a separate combining accent therefore prints as the bare letter, with no
  // stray mark after it.
  if (cp == 0x00AD || (cp >= 0x0300 && cp <= 0x036F)) return;  // soft hyphen, combining accents
  const auto& table = tableOf(page);
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == cp) {
      out += static_cast<char>(0x80 + i);
      return;
    }
  for (const Fallback& f : kFallbacks)
    if (f.cp == cp) {
      out += f.text;
      return;
    }
  // Reached only when neither the page nor the substitutes have the character: U+00C1 is missing
  // from PC437 and prints as "A".
  if (cp >= 0xC0 && cp <= 0xFF) {
    out += kLatin1Letters[cp - 0xC0];
    return;
  }
  if (cp >= 0x100 && cp <= 0x17F) {
    out += kLatinExtendedA[cp - 0x100];
    return;
  }
  out += '?';
}

// Skips a malformed sequence: its first byte and the continuation bytes
// that follow it, so that one broken character prints as one "?".
uint32_t malformed(std::string_view s, size_t& i) {
  // Always moves at least one byte forward, which is what guarantees that the loop in
  // transliterate ends on broken input. The value returned lies above U+10FFFF and cannot be
  // mistaken for a real character.
  ++i;
  for (int k = 0; k < 3 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) ++i;
  return 0xFFFFFFFF;
}

// The next code point of `s` from `i`, advancing `i`; 0xFFFFFFFF for a
// malformed sequence.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte gives the length. 0xC0 and 0xC1 could only start overlong forms and bytes from
  // 0xF5 up would pass U+10FFFF, so they get length 0, as does a stray continuation byte.
  size_t len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 && b0 < 0xF0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return malformed(s, i);
  // Keeps the payload bits of the lead byte, then adds six from each byte after it. For E2 82 A6
  // that gives 0x2, then 0x82, then 0x20A6.
  uint32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return malformed(s, i);
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses a value that a shorter sequence could have held, by the smallest value for each
  // length, and also surrogates, which are not characters.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return malformed(s, i);
  i += len;
  return cp;
}

// A missing key, a value of another type and a parent that is not an object all read as "", so the
// callers can print without checking the document's shape.
std::string stringAt(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

bool boolAt(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Returns a reference, either into the caller's document or to one shared empty array, so no rows
// are copied. The document has to outlive the result.
const Json& arrayAt(const Json& object, const char* key) {
  static const Json kEmpty = Json::array();
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

// Text already at or over the width comes back whole, never cut, so a caller that needs a column
// to hold must check the fit first.
std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
std::string padLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
// An odd space left over goes to the right: "1" in four columns gets one space before it and two
// after.
std::string centre(const std::string& s, size_t width) {
  if (s.size() >= width) return s;
  size_t left = (width - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(width - s.size() - left, ' ');
}

// Character widths of the item table: name, quantity, price, total, with
// one space between columns. The name keeps close to half the paper, as on
// the printed page.
struct ItemColumns {
  size_t name, qty, price, total;
};
// The four widths and the three spaces between them have to add up to the paper: 12+3+7+7+3 = 32,
// 16+3+10+10+3 = 42 and 21+4+10+10+3 = 48. Other widths would fall into the 48 layout, which is
// why the encoders refuse them beforehand.
ItemColumns itemColumnsFor(int columns) {
  switch (columns) {
    case 32:
      return {12, 3, 7, 7};
    case 42:
      return {16, 3, 10, 10};
    default:
      return {21, 4, 10, 10};
  }
}

// Printer state is tracked so that each command is sent only when it
// changes something.
class Writer {
 public:
  // ESC @ resets the printer, which is what makes the starting values of align_, bold_ and size_
  // true whatever the previous job left behind.
  Writer(const EscPosOptions& options) : columns_(static_cast<size_t>(options.columns)), page_(options.codePage) {
    out_ += ESC;
    out_ += '@';
    out_ += ESC;
    out_ += 't';
    out_ += static_cast<char>(page_ == CodePage::Cp858 ? 19 : 0);
  }

  size_t columns() const { return columns_; }
  std::string text(const std::string& utf8) const { return transliterate(utf8, page_); }

  void align(char a) {
    if (a == align_) return;
    align_ = a;
    out_ += ESC;
    out_ += 'a';
    out_ += a;
  }
  void bold(bool on) {
    if (on == bold_) return;
    bold_ = on;
    out_ += ESC;
    out_ += 'E';
    out_ += static_cast<char>(on ? 1 : 0);
  }
  // GS ! n: bits 4-6 width multiple, bits 0-2 height multiple.
  void size(char n) {
    if (n == size_) return;
    size_ = n;
    out_ += GS;
    out_ += '!';
    out_ += n;
  }
  void plain() {
    bold(false);
    size(0);
  }

  // Takes text that is already transliterated. Passing it through text() a second time would read
  // its high bytes as broken UTF-8.
  void line(const std::string& printable) {
    out_ += printable;
    out_ += '\n';
  }
  // Also resets alignment, bold and size, so a rule ends the style of the section above it, and
  // whatever follows has to set its alignment again.
  void rule() {
    align(0);
    plain();
    line(std::string(columns_, '-'));
  }
  void wrapped(const std::string& printable, size_t width) {
    for (const std::string& l : wrapText(printable, width)) line(l);
  }
  // A label on the left and its value on the right of `width` characters;
  // when both do not fit on one line the value goes under the label, still
  // right-aligned.
  void labelValue(const std::string& label, const std::string& value, size_t width) {
    // The extra one keeps at least one space between the two. On 32 columns a label of 10 and a
    // value of 5 get 17 spaces; a label of 20 with a value of 12 would touch and goes to two
    // lines.
    if (label.size() + 1 + value.size() <= width) {
      line(label + std::string(width - label.size() - value.size(), ' ') + value);
      return;
    }
    wrapped(label, width);
    for (const std::string& l : wrapText(value, width)) line(padLeft(l, width));
  }
  // Bypasses the tracking above, so the bytes must not change alignment, bold or size.
  void raw(const std::string& bytes) { out_ += bytes; }
  // Returns to plain, left-aligned text, then feeds and cuts the paper. The buffer is moved out,
  // so the Writer is spent after this call.
  std::string finish() {
    plain();
    align(0);
    out_ += ESC;
    out_ += 'd';
    out_ += static_cast<char>(4);
    out_ += GS;
    out_ += 'V';
    out_ += static_cast<char>(1);
    return std::move(out_);
  }

 private:
  std::string out_;
  size_t columns_;
  CodePage page_;
  char align_ = 0;
  bool bold_ = false;
  char size_ = 0;
};

constexpr char kDoubleSize = 0x11;
constexpr char kDoubleHeight = 0x01;

void writeHeader(Writer& w, const Json& header) {
  w.align(1);
  std::string name = w.text(stringAt(header, "name"));
  if (!name.empty()) {
    w.bold(true);
    w.size(kDoubleSize);
    // Double-size characters take two columns each, so only half as many fit on a line.
    w.wrapped(name, w.columns() / 2);
    w.plain();
  }
  for (const char* key : {"tagline", "address", "phone", "taxNumber"}) {
    std::string text = w.text(stringAt(header, key));
    if (!text.empty()) w.wrapped(text, w.columns());
  }
  w.rule();
}

void writeItems(Writer& w, const Json& document) {
  const ItemColumns c = itemColumnsFor(static_cast<int>(w.columns()));
  const Json& headings = arrayAt(document, "columns");
  // A heading that is missing or not a string falls back to English, each on its own, so the table
  // always has four headings.
  auto heading = [&](size_t i, const char* fallback) {
    return i < headings.size() && headings[i].is_string() ? w.text(headings[i].get<std::string>())
                                                          : std::string(fallback);
  };
  w.align(0);
  w.bold(true);
  w.line(padRight(heading(0, "Item"), c.name) + " " + centre(heading(1, "Qty"), c.qty) + " " +
         padLeft(heading(2, "Price"), c.price) + " " + padLeft(heading(3, "Total"), c.total));
  w.rule();
  for (const Json& row : arrayAt(document, "rows")) {
    std::string name = w.text(stringAt(row, "name"));
    std::string qty = w.text(stringAt(row, "quantity"));
    std::string price = w.text(stringAt(row, "price"));
    std::string total = w.text(stringAt(row, "total"));
    // The layout is chosen row by row. On 32 columns a total of "NGN 1,234.50" has 12 characters
    // against 7, so that row takes the two-line form while its neighbours stay in columns.
    if (qty.size() <= c.qty && price.size() <= c.price && total.size() <= c.total) {
      // wrapText returns at least one line even for an empty name, so names[0] always exists. The
      // amounts stay on the first line and the rest of the name follows below.
      std::vector<std::string> names = wrapText(name, c.name);
      w.line(padRight(names[0], c.name) + " " + centre(qty, c.qty) + " " + padLeft(price, c.price) + " " +
             padLeft(total, c.total));
      for (size_t i = 1; i < names.size(); ++i) w.line(names[i]);
    } else {
      // Amounts wider than their columns: the name across the paper, then
      // the quantity and price under it with the total on the right.
      w.wrapped(name, w.columns());
      w.labelValue("  " + qty + " x " + price, total, w.columns());
    }
  }
  w.rule();
}

void writeTotals(Writer& w, const Json& document) {
  for (const Json& t : arrayAt(document, "totals")) {
    if (boolAt(t, "ruleAbove")) w.rule();
    std::string label = w.text(stringAt(t, "label"));
    std::string value = w.text(stringAt(t, "value"));
    if (boolAt(t, "emphasis")) {
      w.bold(true);
      const size_t half = w.columns() / 2;
      // Measured against half the paper, since double size doubles the width as well. On 48
      // columns "Total" with "NGN 1,234.50" needs 18 of 24 and prints large; a longer pair only
      // gains height and keeps the full line.
      if (label.size() + 1 + value.size() <= half) {
        w.size(kDoubleSize);
        w.labelValue(label, value, half);
      } else {
        w.size(kDoubleHeight);
        w.labelValue(label, value, w.columns());
      }
      w.plain();
    } else {
      w.labelValue(label, value, w.columns());
    }
  }
}

// Empty text counts as not printable, so it never becomes a barcode. Bytes above 0x7E fail whether
// char is signed or not, since a negative value is below 0x20.
bool isPrintableAscii(const std::string& s) {
  for (char ch : s)
    if (ch < 0x20 || ch > 0x7E) return false;
  return !s.empty();
}

// GS k 73: CODE128 in code set B. A literal "{" is doubled, since "{" starts
// a code-set switch.
std::string code128(const std::string& value) {
  // "A{1" becomes "{BA{{1", and the length byte sent later counts all six bytes, prefix and
  // doubled brace included. code128Fits keeps values short enough for that count to fit in one
  // byte.
  std::string data = "{B";
  for (char ch : value) {
    data += ch;
    if (ch == '{') data += '{';
  }
  std::string out;
  out += GS;
  out += 'h';
  out += static_cast<char>(64);  // height in dots
  out += GS;
  out += 'w';
  out += static_cast<char>(2);  // module width in dots
  out += GS;
  out += 'H';
  out += static_cast<char>(0);  // no human-readable text
  out += GS;
  out += 'k';
  out += static_cast<char>(73);
  out += static_cast<char>(data.size());
  out += data;
  out += '\n';
  return out;
}

// Whether a CODE128-B barcode of `value` fits across the paper: 11 modules
// per character plus start and check characters, a 13-module stop and ten
// modules of quiet zone each side, at two dots per module against the 12
// dots of each font-A column.
bool code128Fits(const std::string& value, size_t columns) {
  // On 32 columns there are 384 dots: 12 characters need 187 modules or 374 dots and fit, 13 need
  // 396 and do not. On 48 columns the longest that fits is 21.
  size_t modules = 11 * (value.size() + 2) + 13 + 20;
  return value.size() <= 120 && modules * 2 <= columns * 12;
}

std::string qrFunction(char fn, const std::string& params) {
  std::string out;
  out += GS;
  out += '(';
  out += 'k';
  // The length covers the two bytes '1' and fn as well as the parameters, and goes out low byte
  // first: 501 bytes of parameters give 503, sent as 0xF7 0x01.
  size_t len = params.size() + 2;
  out += static_cast<char>(len & 0xFF);
  out += static_cast<char>((len >> 8) & 0xFF);
  out += '1';
  out += fn;
  out += params;
  return out;
}

// GS ( k: model 2, six-dot modules, error correction M, store then print.
std::string qrCode(const std::string& value) {
  std::string out;
  // Built from a character list because the second byte is zero; a plain C string would end before
  // it.
  out += qrFunction('A', std::string{'2', '\0'});
  out += qrFunction('C', std::string{6});
  out += qrFunction('E', std::string{'1'});
  // The order matters: the settings above come before the data is stored, and the stored symbol is
  // printed last.
  out += qrFunction('P', "0" + value);
  out += qrFunction('Q', "0");
  out += '\n';
  return out;
}

// Prints nothing without a barcode object. If its value is empty, not plain ASCII or too wide for
// the paper, a QR code of the document number takes its place, and if that is unusable too the
// receipt simply goes without.
void writeBarcode(Writer& w, const Json& document) {
  auto it = document.find("barcode");
  if (it == document.end() || !it->is_object()) return;
  std::string value = stringAt(*it, "value");
  w.align(1);
  w.plain();
  if (isPrintableAscii(value) && code128Fits(value, w.columns())) {
    w.raw(code128(value));
    return;
  }
  std::string number = stringAt(document, "documentNumber");
  if (isPrintableAscii(number) && number.size() <= 500) w.raw(qrCode(number));
}

}  // namespace

bool isSupportedColumnCount(int columns) { return columns == 32 || columns == 42 || columns == 48; }

std::string transliterate(std::string_view utf8, CodePage page) {
  // Most texts are plain printable ASCII and pass through unchanged.
  bool plain = true;
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = nextCodePoint(utf8, i);
    if (cp == 0xFFFFFFFF)
      out += '?';
    else
      appendCodePoint(out, cp, page);
  }
  return out;
}

// Breaks at spaces and folds runs of them into one, so leading and repeated spaces are lost. A
// width of at least 1 is required, since the loop that cuts long words would never end at 0.
std::vector<std::string> wrapText(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end;
    // Only trailing spaces were left, so there is no further word to place.
    if (word.empty()) break;
    if (!current.empty() && current.size() + 1 + word.size() <= width) {
      current += ' ';
      current += word;
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    // A word longer than a line is cut into full lines and its remainder starts the next one, open
    // to more words. At exactly the width it is left whole, so no empty line follows it.
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    current = std::move(word);
  }
  if (!current.empty() || lines.empty()) lines.push_back(std::move(current));
  return lines;
}

// Sections follow one another down the paper and lean on the style left before them: writeItems
// ends with a rule, so writeTotals starts left-aligned and plain. A document that is not an object
// still gives a valid, nearly empty receipt.
std::string encodeReceipt(const Json& document, const EscPosOptions& options) {
  if (!isSupportedColumnCount(options.columns))
    throw Error(ErrorCode::InvalidArgument, "The printer width must be 32, 42 or 48 characters");
  // A reference to one empty object, so that neither branch copies the
  // Document.
  static const Json kNothing = Json::object();
  const Json& doc = document.is_object() ? document : kNothing;
  Writer w(options);
  auto header = doc.find("header");
  writeHeader(w, header != doc.end() ? *header : kNothing);

  std::string title = w.text(stringAt(doc, "title"));
  if (!title.empty()) {
    w.align(1);
    w.bold(true);
    w.wrapped(title, w.columns());
    // The rule also ends the title's bold, which is not switched off anywhere else here.
    w.rule();
  }

  w.align(0);
  for (const Json& d : arrayAt(doc, "details"))
    w.labelValue(w.text(stringAt(d, "label")), w.text(stringAt(d, "value")), w.columns());
  w.rule();

  writeItems(w, doc);
  writeTotals(w, doc);

  std::string note = w.text(stringAt(doc, "note"));
  if (!note.empty()) {
    w.rule();
    w.align(1);
    w.wrapped(note, w.columns());
    w.rule();
  }

  auto payment = doc.find("payment");
  if (payment != doc.end() && payment->is_object()) {
    w.rule();
    std::string paymentTitle = w.text(stringAt(*payment, "title"));
    if (!paymentTitle.empty()) {
      w.bold(true);
      w.wrapped(paymentTitle, w.columns());
      w.bold(false);
    }
    for (const Json& l : arrayAt(*payment, "lines"))
      w.labelValue(w.text(stringAt(l, "label")), w.text(stringAt(l, "value")), w.columns());
  }

  writeBarcode(w, doc);

  // Set again here because the barcode step may have returned before touching the alignment.
  w.align(1);
  w.plain();
  for (const Json& f : arrayAt(doc, "footer"))
    if (f.is_string()) w.wrapped(w.text(f.get<std::string>()), w.columns());
  std::string poweredBy = w.text(stringAt(doc, "poweredBy"));
  if (!poweredBy.empty()) w.wrapped(poweredBy, w.columns());
  return w.finish();
}

// Shows what a wrong setting would spoil: the width through the ruler and the centred text, and
// the substitute characters through the money line.
std::string encodeTestPage(const EscPosOptions& options) {
  if (!isSupportedColumnCount(options.columns))
    throw Error(ErrorCode::InvalidArgument, "The printer width must be 32, 42 or 48 characters");
  Writer w(options);
  w.align(1);
  w.bold(true);
  w.size(kDoubleSize);
  w.line("Printer test");
  w.plain();
  w.line("Kelvane direct printing");
  w.rule();
  w.labelValue("Characters per line:", std::to_string(options.columns), w.columns());
  w.labelValue("Code page:", options.codePage == CodePage::Cp858 ? "CP858" : "PC437", w.columns());
  // Neither code page has this currency sign, so the line should read "NGN 1,234.50".
  w.labelValue("Money:", w.text("\u20a61,234.50"), w.columns());
  std::string ruler;
  // Counts 1 to 9 and then 0, over and over, so a 48-column ruler ends in 8 and a 42-column one in
  // 2.
  for (size_t i = 0; i < w.columns(); ++i) ruler += static_cast<char>('0' + (i + 1) % 10);
  w.line(ruler);
  w.rule();
  w.align(1);
  w.wrapped("If this text is centred and the ruler fills exactly one line, the width is right.", w.columns());
  return w.finish();
}

// Kept apart from the receipt bytes, so opening the drawer stays the caller's decision. The
// character list preserves the zero byte in the middle.
std::string drawerKick() { return std::string{ESC, 'p', 0, 25, static_cast<char>(250)}; }

}  // namespace kelvane::pos::receipts
