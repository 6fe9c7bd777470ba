// bcrypt, the one wrapper of the program: the device's PIN hashes and the
// cloud service's password and PIN hashes both go through it, so both agree
// on what a bcrypt hash is and on how one is checked. libxcrypt does the
// work through its reentrant calls.
//
// A bcrypt hash is "$2", an optional revision letter a, b or y, "$", a
// two-digit cost, "$" and 53 characters of bcrypt's base-64 alphabet
// (./A-Za-z0-9): 22 of salt, 31 of hash. New hashes use revision "$2b$" with
// 16 salt bytes from the secure random port.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ports.h"

namespace kelvane::platform {

inline constexpr int kBcryptDefaultCost = 10;

// Thrown by bcryptHash when the random port fails: a hash is never made
// with a weaker salt.
struct NoSecureRandom : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when `text` has the shape above.
bool isBcryptHash(std::string_view text);

// A fresh "$2b$" hash of `secret` at `cost` (4 to 31). Throws NoSecureRandom
// when the random port fails and std::runtime_error when the hash routine
// refuses the cost or the secret (a secret holding a NUL byte, which the
// routine would silently cut short); never returns a weak or empty hash.
std::string bcryptHash(Random& random, std::string_view secret, int cost = kBcryptDefaultCost);

// True when `secret` hashes to `stored`: recomputed with the stored salt and
// cost, all characters compared in constant time. False for an empty secret,
// a secret holding a NUL byte, a `stored` that is not a bcrypt hash and any
// failure of the hash routine (an unsupported cost or revision).
bool bcryptVerify(std::string_view secret, std::string_view stored);

}  // namespace kelvane::platform
