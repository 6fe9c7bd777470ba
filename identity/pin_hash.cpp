// PIN hashing over the shared bcrypt wrapper; see pin_hash.h. Failures of
// the wrapper become the core's error type with a message the screens show.
#include "identity/pin_hash.h"

#include "store/error.h"

namespace kelvane::identity {

std::string hashPin(platform::Random& random, const std::string& pin) {
  if (isBcryptHash(pin)) return pin;
  try {
    return platform::bcryptHash(random, pin, kPinHashCost);
  } catch (const platform::NoSecureRandom&) {
    throw Error(ErrorCode::Internal, "No secure random source is available to hash the PIN");
  } catch (const std::exception&) {
    throw Error(ErrorCode::Internal, "PIN hashing failed");
  }
}

bool needsPinRehash(const std::string& stored) { return !stored.empty() && !isBcryptHash(stored); }

bool pinMatches(const std::string& entered, const std::string& stored) {
  if (entered.empty() || stored.empty()) return false;
  if (!isBcryptHash(stored)) return entered == stored;
  return platform::bcryptVerify(entered, stored);
}

}  // namespace kelvane::identity
