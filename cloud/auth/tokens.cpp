// Token, digest and id generation; see tokens.h.
#include "cloud/auth/tokens.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace kelvane::cloud::auth {
namespace {

// Writes the high half of each byte first, in lowercase: 0xAF becomes "af". sealWith() relies on
// the lowercase digits.
std::string hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string newToken(platform::Random& random) {
  unsigned char bytes[32];
  random.fill(bytes, sizeof bytes);
  std::string token = hex(bytes, sizeof bytes);
  // Wipes the raw bytes with a call the compiler will not drop, as it might a plain memset.
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Hashes by length, so a NUL byte does not end the input.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

std::string newUuid(platform::Random& random) {
  unsigned char b[16];
  random.fill(b, sizeof b);
  // Sets the version 4 bits, then the variant bits: 0xff becomes 0x4f here and 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string h = hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string randomString(platform::Random& random, const std::string& alphabet, size_t length) {
  // One random byte has 256 values, so a larger alphabet could not be fully reached. With 62
  // characters the limit is 248, and bytes 248 to 255 are drawn again.
  if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("alphabet size");
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % static_cast<unsigned>(alphabet.size()));
  std::string out;
  while (out.size() < length) {
    unsigned char byte;
    random.fill(&byte, 1);
    if (byte < limit) out.push_back(alphabet[byte % alphabet.size()]);
  }
  return out;
}

}  // namespace kelvane::cloud::auth
