// Bearer tokens and the digests they are stored under. A token is 256 bits
// from the Random port written as 64 lower-case hex characters; the database
// keeps only its SHA-256 digest, so a copy of the file cannot sign anyone in.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::cloud::auth {

// 64 hex characters of fresh randomness.
std::string newToken(platform::Random& random);

// Lower-case hex SHA-256 of `text`.
std::string sha256Hex(const std::string& text);

// A random version-4 UUID as text, for row ids.
std::string newUuid(platform::Random& random);

// `length` characters drawn uniformly from `alphabet` (at most 256 long).
std::string randomString(platform::Random& random, const std::string& alphabet, size_t length);

}  // namespace kelvane::cloud::auth
