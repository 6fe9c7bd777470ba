// Identifiers of business rows: random version-4 UUIDs as lower-case text and
// the 12-character short ids some screens show. Randomness comes from the
// Random port, so tests with a seeded source get repeatable ids.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::store {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx": x a random lower-case hex digit, y
// one of 8, 9, a, b. Draws 16 bytes from `random`.
std::string generateId(platform::Random& random);

// The first two groups of a new UUID joined and upper-cased: 12 hex digits.
std::string generateShortId(platform::Random& random);

}  // namespace kelvane::store
