/*
 * Classifies tables by exact, case-sensitive name; the push check searches the pull list itself,
 * so whatever is pulled can also be pushed.
 */
#include "cloud/sync/sync_tables.h"

#include <algorithm>

namespace kelvane::cloud::sync {

bool isAccountWide(const std::string& table) { return table == "stores" || table == "users"; }

const std::vector<std::string>& pulledTables() {
  // Built once, on the first call, even with several threads; later calls return the same vector,
  // so references to it stay valid.
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> list = {"stores", "users"};
    for (const std::string& t : store::storeScopedTables()) list.push_back(t);
    return list;
  }();
  return tables;
}

bool isSyncedTable(const std::string& table) {
  const auto& pulled = pulledTables();
  return table == "feedback" || std::find(pulled.begin(), pulled.end(), table) != pulled.end();
}

const store::DuplicateNameTable* nameMergedTable(const std::string& table) {
  // The result points into this list, so the list must outlive the call.
  for (const store::DuplicateNameTable& t : store::duplicateNameTables())
    if (t.table == table) return &t;
  return nullptr;
}

const std::vector<std::string>& countedTables() {
  static const std::vector<std::string> tables = {"products", "stock_batches", "sales", "customers", "categories"};
  return tables;
}

}  // namespace kelvane::cloud::sync
