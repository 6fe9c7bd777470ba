// Password (and PIN) hashing with bcrypt through libxcrypt: "$2b$" hashes of
// a chosen cost with 16 salt bytes from the Random port. Verification
// recomputes the hash with the stored setting and compares the whole string
// in constant time; "$2a$" and "$2y$" hashes made elsewhere verify too.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::cloud::auth {

inline constexpr int kDefaultBcryptCost = 10;

// A fresh 60-character bcrypt hash of `secret`. Throws std::runtime_error
// when the hash routine refuses (never returns a weak or empty hash).
std::string hashPassword(const std::string& secret, platform::Random& random, int cost = kDefaultBcryptCost);

// True when `secret` hashes to `stored`. False for an empty secret, a stored
// value that is not a bcrypt hash, or any failure of the hash routine.
bool verifyPassword(const std::string& secret, const std::string& stored);

}  // namespace kelvane::cloud::auth
