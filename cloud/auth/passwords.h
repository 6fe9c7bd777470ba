// Password (and PIN) hashing with bcrypt through libxcrypt: "$2b$" hashes of
// a chosen cost with 16 salt bytes from the Random port. Verification
// recomputes the hash with the stored setting and compares the whole string
// in constant time; "$2a$" and "$2y$" hashes made elsewhere verify too.
//
// bcrypt reads its input as a C string and only its first 72 bytes, so a
// secret holding a NUL or longer than 72 bytes would be cut short without a
// word. Such secrets are refused here rather than hashed or compared: no
// hash ever stands for a shortened secret, and every hash already stored
// verifies exactly as before.
#pragma once

#include <string>

#include "platform/bcrypt.h"
#include "platform/ports.h"

namespace kelvane::cloud::auth {

inline constexpr int kDefaultBcryptCost = platform::kBcryptDefaultCost;
inline constexpr size_t kMaxSecretBytes = 72;

// True when bcrypt sees all of `secret`: no NUL byte and at most
// kMaxSecretBytes bytes.
bool isHashableSecret(const std::string& secret);

// A fresh 60-character bcrypt hash of `secret`. Throws std::invalid_argument
// when !isHashableSecret(secret) and std::runtime_error when the hash routine
// refuses (never returns a weak or empty hash).
std::string hashPassword(const std::string& secret, platform::Random& random, int cost = kDefaultBcryptCost);

// True when `secret` hashes to `stored`. False for an empty or unhashable
// secret, a stored value that is not a bcrypt hash, or any failure of the
// hash routine.
bool verifyPassword(const std::string& secret, const std::string& stored);

// Spends the time of one verifyPassword() at `cost` and returns false, so a
// refusal for an unknown account takes as long as one for a wrong password.
bool verifyAgainstNothing(const std::string& secret, int cost);

}  // namespace kelvane::cloud::auth
