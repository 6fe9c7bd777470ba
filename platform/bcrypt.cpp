// bcrypt through libxcrypt; see bcrypt.h. crypt_data is about 32 KB, so it
// lives on the heap rather than on a worker thread's stack, and it is wiped
// after use because it held the secret.
#include "platform/bcrypt.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "platform/text.h"

namespace kelvane::platform {
namespace {

constexpr size_t kBodyLength = 53;

bool isBcryptChar(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void wipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

// crypt_rn's output, or "" when the routine refuses the setting.
std::string runCrypt(const std::string& phrase, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = (out == nullptr || out[0] == '*') ? std::string() : std::string(out);
  wipe(data.get(), sizeof(crypt_data));
  return result;
}

}  // namespace

bool isBcryptHash(std::string_view s) {
  if (s.size() < 2 || s[0] != '$' || s[1] != '2') return false;
  size_t pos = 2;
  if (pos < s.size() && (s[pos] == 'a' || s[pos] == 'b' || s[pos] == 'y')) ++pos;
  if (s.size() != pos + 4 + kBodyLength) return false;
  if (s[pos] != '$' || !isDigit(s[pos + 1]) || !isDigit(s[pos + 2]) || s[pos + 3] != '$') return false;
  for (size_t i = pos + 4; i < s.size(); ++i)
    if (!isBcryptChar(s[i])) return false;
  return true;
}

std::string bcryptHash(Random& random, std::string_view secret, int cost) {
  if (secret.find('\0') != std::string_view::npos) throw std::runtime_error("bcrypt cannot hash a NUL byte");
  unsigned char salt[16];
  try {
    random.fill(salt, sizeof salt);
  } catch (const std::exception&) {
    throw NoSecureRandom("No secure random source is available");
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char* made = cost < 0 ? nullptr
                              : crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost),
                                                 reinterpret_cast<const char*>(salt), sizeof salt, setting,
                                                 sizeof setting);
  wipe(salt, sizeof salt);
  if (made == nullptr) throw std::runtime_error("bcrypt hashing is unavailable at cost " + std::to_string(cost));
  std::string phrase(secret);
  std::string hash = runCrypt(phrase, setting);
  wipe(phrase.data(), phrase.size());
  if (!isBcryptHash(hash)) throw std::runtime_error("bcrypt hashing failed");
  return hash;
}

bool bcryptVerify(std::string_view secret, std::string_view stored) {
  if (secret.empty() || secret.find('\0') != std::string_view::npos || !isBcryptHash(stored)) return false;
  try {
    std::string phrase(secret);
    // The whole stored hash is a valid setting: the routine reads the
    // revision, cost and salt from its front, whatever the revision's length.
    std::string computed = runCrypt(phrase, std::string(stored));
    wipe(phrase.data(), phrase.size());
    bool same = !computed.empty() && constantTimeEquals(computed, stored);
    wipe(computed.data(), computed.size());
    return same;
  } catch (...) {
    return false;
  }
}

}  // namespace kelvane::platform
