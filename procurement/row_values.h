// Reading the loosely typed values of stored rows (a column may be NULL or,
// in older rows, of another type) and the write options of a store, shared
// by the purchasing files.
#pragma once

#include <string>

#include "store/write_path.h"

namespace kelvane::procurement {

inline std::string textOf(const store::Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
inline double numberOf(const store::Json& v, double fallback = 0) { return v.is_number() ? v.get<double>() : fallback; }

// Writes that act for `storeId`, so the write path stamps and checks it.
inline store::WriteOptions forStore(const std::string& storeId) {
  store::WriteOptions options;
  options.storeId = storeId;
  return options;
}

}  // namespace kelvane::procurement
