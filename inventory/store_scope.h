// Which rows belong to the active store, as one SQL fragment every inventory
// query shares, so the catalogue, the overview, alerts, batches, movements
// and counts can never disagree about a row.
//
// A row without a store_id is an older row written before rows were
// stamped; it belongs to the store this device acts for. On a single-store
// device the open-time backfill stamps such rows anyway, so the rule only
// decides what a device that cannot tell the stores apart shows: everything.
#pragma once

#include <string>

namespace kelvane::inventory {

// "(<alias>.store_id = ? OR <alias>.store_id IS NULL)", one `?` for the store
// id; an empty alias names the column bare.
inline std::string inActiveStoreSql(const std::string& alias) {
  std::string column = alias.empty() ? std::string("store_id") : alias + ".store_id";
  return "(" + column + " = ? OR " + column + " IS NULL)";
}

}  // namespace kelvane::inventory
