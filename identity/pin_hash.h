// PIN hashing: staff PINs are kept on the device only as standard bcrypt
// hashes (cost 10, revision "$2b$", a 16-byte salt from the secure random
// port), made and checked by platform/bcrypt.h. Hashes made elsewhere with
// the "$2a$" and "$2y$" revisions verify too. PINs stored in plain text by
// earlier versions still verify by exact comparison until the next sign-in
// re-hashes them.
#pragma once

#include <string>

#include "platform/bcrypt.h"
#include "platform/ports.h"

namespace kelvane::identity {

inline constexpr int kPinHashCost = 10;

// True when `stored` has the shape of a bcrypt hash (platform::isBcryptHash).
inline bool isBcryptHash(const std::string& stored) { return platform::isBcryptHash(stored); }

// A bcrypt hash returned unchanged; anything else hashed with a fresh salt
// drawn from `random`. Throws Error(internal) when the random source or the
// hash routine fails; it never falls back to a weaker salt.
std::string hashPin(platform::Random& random, const std::string& pin);

// True for a non-empty stored value that is not a bcrypt hash (a legacy
// plain-text PIN).
bool needsPinRehash(const std::string& stored);

// False when either side is empty. A bcrypt `stored` is checked by
// platform::bcryptVerify (recomputed with its salt, compared in constant
// time; any error of the hash routine answers false). A legacy `stored`
// matches only by exact equality.
bool pinMatches(const std::string& entered, const std::string& stored);

}  // namespace kelvane::identity
