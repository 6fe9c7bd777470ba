// PIN hashing: staff PINs are kept on the device only as standard bcrypt
// hashes (cost 10, revision "$2b$", a 16-byte salt from the secure random
// port), computed by libxcrypt. Hashes made elsewhere with the "$2a$" and
// "$2y$" revisions verify too. PINs stored in plain text by earlier versions
// still verify by exact comparison until the next sign-in re-hashes them.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::identity {

inline constexpr int kPinHashCost = 10;

// True when `stored` has the shape of a bcrypt hash: "$2", an optional
// revision letter a, b or y, "$", two digits, "$" and 53 characters of
// bcrypt's base-64 alphabet (./A-Za-z0-9).
bool isBcryptHash(const std::string& stored);

// A bcrypt hash returned unchanged; anything else hashed with a fresh salt
// drawn from `random`. Throws Error(internal) when the random source or the
// hash routine fails; it never falls back to a weaker salt.
std::string hashPin(platform::Random& random, const std::string& pin);

// True for a non-empty stored value that is not a bcrypt hash (a legacy
// plain-text PIN).
bool needsPinRehash(const std::string& stored);

// False when either side is empty. A bcrypt `stored` is recomputed from its
// first 29 characters and compared in constant time over all 60; any error
// of the hash routine answers false. A legacy `stored` matches only by exact
// equality.
bool pinMatches(const std::string& entered, const std::string& stored);

// Equality whose time depends only on the lengths, not on where the texts
// differ.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace kelvane::identity
