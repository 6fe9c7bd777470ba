// How product and category names are stored, so that "Paracetamol " and
// "paracetamol" are one name for lookups, duplicate checks and merges.
#pragma once

#include <string>

namespace kelvane::store {

// `name` with surrounding white space removed and letters lower-cased
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic). Bytes that are not
// valid UTF-8 are kept as they are.
std::string normaliseName(const std::string& name);

}  // namespace kelvane::store
