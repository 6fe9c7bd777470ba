// UUID text is built directly from the 16 random bytes; this runs for every
// row the write path writes, so it avoids streams and temporary strings.
#include "store/ids.h"

#include <cstdint>

namespace kelvane::store {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

}  // namespace

std::string generateId(platform::Random& random) {
  uint8_t bytes[16];
  random.fill(bytes, sizeof bytes);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // variant 10xx: 8, 9, a or b
  std::string out(36, '-');
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++pos;  // keep the dash
    out[pos++] = kLowerHex[bytes[i] >> 4];
    out[pos++] = kLowerHex[bytes[i] & 0x0f];
  }
  return out;
}

std::string generateShortId(platform::Random& random) {
  std::string uuid = generateId(random);
  std::string out = uuid.substr(0, 8) + uuid.substr(9, 4);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kelvane::store
