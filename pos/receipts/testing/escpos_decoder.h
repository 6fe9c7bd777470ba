// A small ESC/POS reader for tests: turns the bytes a printer would receive
// back into printed lines with their alignment, emphasis and size, and the
// barcodes, cuts and drawer pulses among them. It knows only the commands
// the encoder may send; any other control byte is recorded as unknown so
// that a stray command cannot pass unnoticed.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvane::pos::receipts::testing {

enum class Align { Left = 0, Centre = 1, Right = 2 };

struct PrintedLine {
  std::string text;
  Align align = Align::Left;
  bool bold = false;
  int size = 0;  // the GS ! value: 0x11 double, 0x01 double height
  bool operator==(const PrintedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PrintedLine& l) {
  return os << "{\"" << l.text << "\", align " << static_cast<int>(l.align) << ", bold " << l.bold << ", size "
            << l.size << "}";
}

struct Printed {
  bool initialised = false;
  int codePage = -1;
  std::vector<PrintedLine> lines;
  std::vector<std::string> barcodes;  // CODE128 payloads
  std::vector<std::string> qrCodes;   // QR payloads
  int feeds = 0;
  int cuts = 0;
  int drawerPulses = 0;
  std::vector<std::string> unknown;  // descriptions of bytes not understood
};

inline Printed decodeEscPos(const std::string& bytes) {
  Printed p;
  Align align = Align::Left;
  bool bold = false;
  int size = 0;
  std::string text;
  size_t i = 0;
  auto byte = [&](size_t at) -> int { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : -1; };
  while (i < bytes.size()) {
    const int b = byte(i);
    if (b == '\n') {
      p.lines.push_back({text, align, bold, size});
      text.clear();
      ++i;
    } else if (b == 0x1b) {
      const int c = byte(i + 1);
      if (c == '@') {
        p.initialised = true;
        align = Align::Left;
        bold = false;
        size = 0;
        i += 2;
      } else if (c == 't') {
        p.codePage = byte(i + 2);
        i += 3;
      } else if (c == 'a') {
        align = static_cast<Align>(byte(i + 2) % 48);
        i += 3;
      } else if (c == 'E') {
        bold = (byte(i + 2) & 1) != 0;
        i += 3;
      } else if (c == 'd') {
        p.feeds += byte(i + 2);
        i += 3;
      } else if (c == 'p') {
        if (byte(i + 2) == 0 && byte(i + 3) == 25 && byte(i + 4) == 250)
          ++p.drawerPulses;
        else
          p.unknown.push_back("drawer pulse with other timings");
        i += 5;
      } else {
        p.unknown.push_back("ESC " + std::to_string(c));
        i += 2;
      }
    } else if (b == 0x1d) {
      const int c = byte(i + 1);
      if (c == '!') {
        size = byte(i + 2);
        i += 3;
      } else if (c == 'h' || c == 'w' || c == 'H') {
        i += 3;
      } else if (c == 'V') {
        ++p.cuts;
        i += (byte(i + 2) == 65 || byte(i + 2) == 66) ? 4 : 3;
      } else if (c == 'k' && byte(i + 2) == 73) {
        const size_t n = static_cast<size_t>(byte(i + 3));
        std::string data = bytes.substr(i + 4, n);
        std::string value;
        if (data.rfind("{B", 0) != 0) p.unknown.push_back("CODE128 without code set B");
        for (size_t k = 2; k < data.size(); ++k) {
          value += data[k];
          if (data[k] == '{' && k + 1 < data.size() && data[k + 1] == '{') ++k;
        }
        p.barcodes.push_back(value);
        i += 4 + n;
      } else if (c == '(' && byte(i + 2) == 'k') {
        const size_t len = static_cast<size_t>(byte(i + 3)) + 256 * static_cast<size_t>(byte(i + 4));
        std::string params = bytes.substr(i + 5, len);
        if (params.size() >= 3 && params[0] == '1' && params[1] == 'P') p.qrCodes.push_back(params.substr(3));
        i += 5 + len;
      } else {
        p.unknown.push_back("GS " + std::to_string(c));
        i += 2;
      }
    } else if (b < 0x20 || b == 0x7f) {
      p.unknown.push_back("control byte " + std::to_string(b));
      ++i;
    } else {
      text += static_cast<char>(b);
      ++i;
    }
  }
  if (!text.empty()) p.unknown.push_back("text after the last line feed: " + text);
  return p;
}

}  // namespace kelvane::pos::receipts::testing
