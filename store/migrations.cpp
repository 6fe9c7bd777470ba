// PLACEHOLDER until the migration steps land.
#include "store/migrations.h"

namespace kelvane::store {

void runSchemaMigrations(Database&) {}

Json diagnoseLegacySchema(Database&) { return Json{{"clean", true}, {"findings", Json::array()}}; }

bool tableExists(Database& db, const std::string& table) {
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
}

bool columnExists(Database& db, const std::string& table, const std::string& column) {
  for (const auto& row : db.query("SELECT name FROM pragma_table_info(?)", Json::array({table})))
    if (row["name"] == column) return true;
  return false;
}

}  // namespace kelvane::store
