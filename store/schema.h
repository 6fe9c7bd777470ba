// The local schema: the base script that creates missing tables on every
// open, the column pass and read-path indexes that the migrations add on top
// of it, and the lists of known tables and columns that guard every SQL text
// built from names.
//
// A current database is what the base script followed by the migrations
// leaves: the 41 tables of schemaTables(), each with the columns of
// schemaColumns() in that order (the script's columns first, then those only
// the column pass adds), and the 21 indexes of schemaIndexes().
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::store {

// "CREATE TABLE IF NOT EXISTS" / "CREATE INDEX IF NOT EXISTS" statements
// separated by ";" (no ";" inside a statement or comment).
extern const char* const SCHEMA_SQL;

// The script's statements: split at every ";", blank pieces dropped.
std::vector<std::string> splitSchemaScript(const std::string& script);

// The base script's "CREATE TABLE IF NOT EXISTS" statement of `table`; empty
// for a table the script does not create.
const std::string& createTableStatement(const std::string& table);

// One entry of the column pass: ALTER TABLE <table> ADD COLUMN <definition>
// for each definition, in order. An entry may name a table more than once
// across the list, and columns the table already has.
struct ColumnPassEntry {
  std::string table;
  std::vector<std::string> definitions;
};
const std::vector<ColumnPassEntry>& columnPass();
// The column name a definition adds (its first word).
std::string definitionColumn(const std::string& definition);

// A plain index of a current database.
struct IndexDefinition {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string createStatement() const;  // "CREATE INDEX IF NOT EXISTS ..."
};
// READ_PATH_INDEXES: created by the migrations on every open, in order.
const std::vector<IndexDefinition>& readPathIndexes();
// The sales of one store's day. Not a read-path index: step 14 of the
// migrations builds it once the date column is known to exist.
const IndexDefinition& salesDayIndex();
// Every index of a current database: the read-path indexes, the one the
// script creates for unresolved sync conflicts and the sales day index (21).
const std::vector<IndexDefinition>& schemaIndexes();

// The tables of a current database, in creation order.
const std::vector<std::string>& schemaTables();
// The columns of `table` in a current database, in order (base script
// columns first, then those the column pass adds); empty for an unknown table.
const std::vector<std::string>& schemaColumns(const std::string& table);
bool isSchemaTable(const std::string& table);
bool isSchemaColumn(const std::string& table, const std::string& column);

// --- guards for SQL text built from names ---
// Throws Error(invalid_argument, "Unknown table \"<table>\"") for a table
// outside the schema.
void requireSchemaTable(const std::string& table);
// True when `column` is a column of schema table `table` (constant time).
bool schemaHasColumn(const std::string& table, const std::string& column);

// SQLite's type affinity of a column's declared type; Blob for a column
// declared without a type.
enum class ColumnAffinity { Integer, Real, Numeric, Text, Blob };
// The affinity of `column` of schema table `table` (constant time); nothing
// for a name outside the schema.
std::optional<ColumnAffinity> schemaColumnAffinity(const std::string& table, const std::string& column);

}  // namespace kelvane::store
