// The local schema: the base script that creates missing tables on every
// open, and the lists of known tables and columns that guard every SQL text
// built from names.
#pragma once

#include <string>
#include <vector>

namespace kelvane::store {

// "CREATE TABLE IF NOT EXISTS" / "CREATE INDEX IF NOT EXISTS" statements
// separated by ";" (no ";" inside a statement or comment).
extern const char* const SCHEMA_SQL;

// The script's statements: split at every ";", blank pieces dropped.
std::vector<std::string> splitSchemaScript(const std::string& script);

// The tables of a current database, in creation order.
const std::vector<std::string>& schemaTables();
// The columns of `table` in a current database, in order (base script
// columns first, then those the column pass adds); empty for an unknown table.
const std::vector<std::string>& schemaColumns(const std::string& table);
bool isSchemaTable(const std::string& table);
bool isSchemaColumn(const std::string& table, const std::string& column);

}  // namespace kelvane::store
