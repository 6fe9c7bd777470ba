// The service's password rules over the program's one bcrypt wrapper
// (platform/bcrypt.h): which secrets may be hashed at all, and a refusal
// that costs as much time as a real comparison.
#include "cloud/auth/passwords.h"

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/bcrypt.h"

namespace kelvane::cloud::auth {
namespace {

// Hashed in place of a secret that is refused, to spend the same time.
constexpr const char* kStandInSecret = "kelvane stand-in secret";

// A fixed salt: the stand-in hash only has to cost what a real one costs.
struct FixedSalt : platform::Random {
  void fill(uint8_t* out, size_t size) override {
    static const char kSalt[] = "kelvane-no-user!";
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(kSalt[i % (sizeof kSalt - 1)]);
  }
};

// The stand-in hash at `cost`, made once per cost.
std::string standInHash(int cost) {
  static std::mutex mutex;
  static std::map<int, std::string> hashes;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = hashes.find(cost);
  if (it != hashes.end()) return it->second;
  FixedSalt salt;
  std::string hash;
  try {
    hash = platform::bcryptHash(salt, kStandInSecret, cost);
  } catch (const std::exception&) {
    hash.clear();  // an unsupported cost: the comparison below fails at once, as a real one would
  }
  return hashes[cost] = hash;
}

}  // namespace

bool isHashableSecret(const std::string& secret) {
  return secret.size() <= kMaxSecretBytes && secret.find('\0') == std::string::npos;
}

std::string hashPassword(const std::string& secret, platform::Random& random, int cost) {
  if (!isHashableSecret(secret))
    throw std::invalid_argument("a secret with a NUL byte or over 72 bytes cannot be hashed");
  try {
    return platform::bcryptHash(random, secret, cost);
  } catch (const std::exception&) {
    throw std::runtime_error("password hashing failed");
  }
}

bool verifyPassword(const std::string& secret, const std::string& stored) {
  if (secret.empty() || !platform::isBcryptHash(stored)) return false;
  if (!isHashableSecret(secret)) {
    // Refused, but only after the time a real comparison takes.
    platform::bcryptVerify(kStandInSecret, stored);
    return false;
  }
  return platform::bcryptVerify(secret, stored);
}

bool verifyAgainstNothing(const std::string& secret, int cost) {
  platform::bcryptVerify(isHashableSecret(secret) ? secret : std::string(kStandInSecret), standInHash(cost));
  return false;
}

}  // namespace kelvane::cloud::auth
