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
// Hashed in place of a secret that is refused, to spend the same time.
constexpr const char* kStandInSecret = "kelvane stand-in secret";

bool looksLikeBcrypt(const std::string& s) {
  return s.size() == kBcryptLength && s[0] == '$' && s[1] == '2' &&
         (s[2] == 'a' || s[2] == 'b' || s[2] == 'y') && s[3] == '$';
}

// crypt_rn's output for secret and setting, or "" on failure. The only call
// into bcrypt, so that the routine behind it can be swapped in one place.
std::string runCrypt(const std::string& secret, const std::string& setting) {
  if (!isHashableSecret(secret)) return std::string();
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(secret.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = (out == nullptr || out[0] == '*') ? std::string() : std::string(out);
  sodium_memzero(data.get(), sizeof(crypt_data));
  return result;
}

// A bcrypt setting of `cost` with a fixed salt: the stand-in hash that
// unknown accounts are checked against.
std::string dummySetting(int cost) {
  const char salt[16] = {'k', 'e', 'l', 'v', 'a', 'n', 'e', '-', 'n', 'o', '-', 'u', 's', 'e', 'r', '!'};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), salt, sizeof salt, setting, sizeof setting) == nullptr)
    return std::string();
  return setting;
}

}  // namespace

bool isHashableSecret(const std::string& secret) {
  return secret.size() <= kMaxSecretBytes && secret.find('\0') == std::string::npos;
}

std::string hashPassword(const std::string& secret, platform::Random& random, int cost) {
  if (!isHashableSecret(secret))
    throw std::invalid_argument("a secret with a NUL byte or over 72 bytes cannot be hashed");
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
  if (!isHashableSecret(secret)) {
    // Refused, but only after the time a real comparison takes.
    runCrypt(kStandInSecret, stored);
    return false;
  }
  std::string computed = runCrypt(secret, stored);
  if (computed.size() != stored.size()) return false;
  return sodium_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

bool verifyAgainstNothing(const std::string& secret, int cost) {
  runCrypt(isHashableSecret(secret) ? secret : std::string(kStandInSecret), dummySetting(cost));
  return false;
}

}  // namespace kelvane::cloud::auth
