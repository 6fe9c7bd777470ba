// Storefront slugs: the address part of a store's public storefront, unique
// among stores that are not deleted.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::cloud::stores {

// Lower-cased, every run of characters other than a-z and 0-9 turned into
// one "-", leading and trailing "-" removed ("  Main St. Pharmacy! " ->
// "main-st-pharmacy"). May be empty.
std::string normaliseSlug(const std::string& text);

// normaliseSlug(name), "-" and 4 random base-36 characters ("store" when the
// name leaves nothing), as the device's first-run wizard proposes.
std::string proposeSlug(const std::string& name, platform::Random& random);

}  // namespace kelvane::cloud::stores
