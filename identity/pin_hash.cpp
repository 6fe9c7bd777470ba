// bcrypt through libxcrypt's reentrant calls. crypt_data is about 32 KB, so
// it lives on the heap rather than on a worker thread's stack, and it is
// wiped after use because it held the PIN.
#include "identity/pin_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "store/error.h"

namespace kelvane::identity {
namespace {

constexpr size_t kHashLength = 60;
constexpr size_t kSettingLength = 29;  // "$2b$10$" + 22 characters of salt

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

bool isBcryptHash(const std::string& s) {
  // "$2" [aby]? "$" dd "$" then 53 characters.
  size_t pos = 0;
  if (s.size() < 2 || s[0] != '$' || s[1] != '2') return false;
  pos = 2;
  if (pos < s.size() && (s[pos] == 'a' || s[pos] == 'b' || s[pos] == 'y')) ++pos;
  if (s.size() != pos + 1 + 2 + 1 + 53) return false;
  if (s[pos] != '$' || !isDigit(s[pos + 1]) || !isDigit(s[pos + 2]) || s[pos + 3] != '$') return false;
  for (size_t i = pos + 4; i < s.size(); ++i)
    if (!isBcryptChar(s[i])) return false;
  return true;
}

std::string hashPin(platform::Random& random, const std::string& pin) {
  if (isBcryptHash(pin)) return pin;
  unsigned char salt[16];
  try {
    random.fill(salt, sizeof salt);
  } catch (const std::exception&) {
    throw Error(ErrorCode::Internal, "No secure random source is available to hash the PIN");
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char* made = crypt_gensalt_rn("$2b$", kPinHashCost, reinterpret_cast<const char*>(salt), sizeof salt, setting,
                                      sizeof setting);
  wipe(salt, sizeof salt);
  if (made == nullptr) throw Error(ErrorCode::Internal, "PIN hashing is unavailable");
  std::string hash = runCrypt(pin, setting);
  if (hash.size() != kHashLength) throw Error(ErrorCode::Internal, "PIN hashing failed");
  return hash;
}

bool needsPinRehash(const std::string& stored) { return !stored.empty() && !isBcryptHash(stored); }

bool constantTimeEquals(const std::string& a, const std::string& b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool pinMatches(const std::string& entered, const std::string& stored) {
  if (entered.empty() || stored.empty()) return false;
  if (!isBcryptHash(stored)) return entered == stored;
  try {
    std::string computed = runCrypt(entered, stored.substr(0, kSettingLength));
    bool same = constantTimeEquals(computed, stored);
    wipe(computed.data(), computed.size());
    return same;
  } catch (...) {
    return false;
  }
}

}  // namespace kelvane::identity
