// PLACEHOLDER until the full schema lands: enough tables for the core tests.
#include "store/schema.h"

#include <algorithm>
#include <map>

namespace kelvane::store {

const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS products (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS system_configs (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT)
)SQL";

std::vector<std::string> splitSchemaScript(const std::string& script) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    std::string piece = script.substr(start, end - start);
    if (piece.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

const std::vector<std::string>& schemaTables() {
  static const std::vector<std::string> tables = {"products", "system_configs"};
  return tables;
}

const std::vector<std::string>& schemaColumns(const std::string& table) {
  static const std::map<std::string, std::vector<std::string>> columns = {
      {"products", {"id", "name", "created_at", "updated_at"}},
      {"system_configs", {"key", "value", "updated_at"}}};
  static const std::vector<std::string> none;
  auto it = columns.find(table);
  return it == columns.end() ? none : it->second;
}

bool isSchemaTable(const std::string& table) { return !schemaColumns(table).empty(); }

bool isSchemaColumn(const std::string& table, const std::string& column) {
  const auto& cols = schemaColumns(table);
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

}  // namespace kelvane::store
