// bcrypt through libxcrypt's reentrant calls (crypt_gensalt_rn, crypt_rn);
// the large crypt_data scratch area lives on the heap, not a request
// thread's stack.
#include "cloud/auth/passwords.h"

#include <crypt.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace kelvane::cloud::auth {
namespace {

constexpr size_t kBcryptLength = 60;

bool looksLikeBcrypt(const std::string& s) {
  return s.size() == kBcryptLength && s[0] == '$' && s[1] == '2' &&
         (s[2] == 'a' || s[2] == 'b' || s[2] == 'y') && s[3] == '$';
}

// crypt_rn's output for secret and setting, or "" on failure.
std::string runCrypt(const std::string& secret, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(secret.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = (out == nullptr || out[0] == '*') ? std::string() : std::string(out);
  sodium_memzero(data.get(), sizeof(crypt_data));
  return result;
}

}  // namespace

std::string hashPassword(const std::string& secret, platform::Random& random, int cost) {
  unsigned char salt[16];
  random.fill(salt, sizeof salt);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), reinterpret_cast<const char*>(salt), sizeof salt,
                       setting, sizeof setting) == nullptr)
    throw std::runtime_error("password hashing is unavailable");
  std::string hash = runCrypt(secret, setting);
  if (hash.size() != kBcryptLength) throw std::runtime_error("password hashing failed");
  return hash;
}

bool verifyPassword(const std::string& secret, const std::string& stored) {
  if (secret.empty() || !looksLikeBcrypt(stored)) return false;
  std::string computed = runCrypt(secret, stored);
  if (computed.size() != stored.size()) return false;
  return sodium_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

}  // namespace kelvane::cloud::auth
