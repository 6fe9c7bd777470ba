// Name folding without a locale: the screens fold the same letters, and the
// result must not depend on the machine's settings.
#include "store/name_folding.h"

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace kelvane::store {
namespace {

// Decodes one code point at `pos`, advancing it; an invalid byte decodes as
// itself (0x80-0xFF), so nothing is ever lost.
uint32_t decodeUtf8(const std::string& s, size_t& pos, bool& valid) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  valid = true;
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  valid = extra > 0 && pos + extra < s.size();
  for (size_t i = 1; valid && i <= extra; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) valid = false;
  if (!valid) {
    ++pos;
    return c;
  }
  uint32_t cp = c & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  pos += extra + 1;
  return cp;
}

bool isSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

uint32_t lowerCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
  if (cp >= 0x100 && cp <= 0x137) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp >= 0x139 && cp <= 0x148) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp >= 0x14A && cp <= 0x177) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  return cp;
}

}  // namespace

std::string normaliseName(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return platform::toLowerAscii(platform::trim(name));
  // Decode once, trim white space at both ends, lower-case what is left.
  struct Piece {
    uint32_t cp;
    bool valid;
  };
  std::vector<Piece> pieces;
  pieces.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    bool valid = true;
    uint32_t cp = decodeUtf8(name, pos, valid);
    pieces.push_back({cp, valid});
  }
  size_t first = 0, last = pieces.size();
  while (first < last && pieces[first].valid && isSpace(pieces[first].cp)) ++first;
  while (last > first && pieces[last - 1].valid && isSpace(pieces[last - 1].cp)) --last;
  std::string out;
  out.reserve(name.size());
  for (size_t i = first; i < last; ++i) {
    if (!pieces[i].valid) {
      out += static_cast<char>(pieces[i].cp);
    } else if (pieces[i].cp == 0x130) {  // capital I with dot: "i" and a combining dot
      out += 'i';
      platform::appendUtf8(out, 0x307);
    } else {
      platform::appendUtf8(out, lowerCodePoint(pieces[i].cp));
    }
  }
  return out;
}

}  // namespace kelvane::store
