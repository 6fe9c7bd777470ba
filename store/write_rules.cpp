// The per-table rules of the write path; see write_rules.h.
#include "store/write_rules.h"

#include <unordered_map>

namespace kelvane::store {

const TableRule& tableRule(const std::string& table) {
  static const TableRule plain;
  static const std::unordered_map<std::string, TableRule> rules = [] {
    std::unordered_map<std::string, TableRule> out;
    out["feedback"].audited = false;
    out["products"].foldsName = true;
    out["categories"].foldsName = true;
    out["users"].freedOnSoftDelete = {"email", "username"};
    // The batch's on-hand figure follows its movements (inventory/).
    out["stock_movements"].needsAfterWriteHook = true;
    return out;
  }();
  auto it = rules.find(table);
  return it == rules.end() ? plain : it->second;
}

bool mayClaimRowsWithoutStore(Database& db) {
  Json rows = db.query("SELECT COUNT(*) AS n FROM stores");
  return rows.empty() || !rows[0]["n"].is_number_integer() || rows[0]["n"].get<int64_t>() <= 1;
}

}  // namespace kelvane::store
