// Test-only fixtures: database files in the layouts that earlier versions of
// the program left on devices, written with raw SQLite before a Database opens
// them, so the migrations meet them exactly as they would in the field.
//
// Linked into the schema tests only, never into kelvane_core.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::store::legacy {

// The oldest layout the migrations still repair: tables without the sync
// block and store ids, stock_batches without selling_price and notes,
// purchase_orders with supplier_id TEXT NOT NULL (and the old vendor_id),
// _sync_state keyed by table name alone, users with a bare UNIQUE username,
// stores with the single receipt-contact switch, products with the old
// stock_quantity column, the old medicines table, and foreign keys from
// return_items and prescription_items to their parents.
const std::vector<std::string>& oldestLayout();

// Writes `statements` (each one statement) into the database file at `path`,
// creating it. Throws SqliteError when a statement fails.
void writeDatabase(const std::string& path, const std::vector<std::string>& statements);

// Runs one statement with parameters against the file at `path` outside any
// Database, as an older program version would have written it.
void exec(const std::string& path, const std::string& sql, const nlohmann::json& params = nlohmann::json::array());

// Runs each statement against the file at `path`, ignoring failures.
void execTolerantly(const std::string& path, const std::vector<std::string>& statements);

// Rows of one query against the file at `path`.
nlohmann::json select(const std::string& path, const std::string& sql,
                      const nlohmann::json& params = nlohmann::json::array());

// Everything a database holds, for before/after comparisons: every schema
// entry (type, name, table, sql) and every row of every table, in a stable
// order, plus PRAGMA user_version.
nlohmann::json dumpDatabase(const std::string& path);

}  // namespace kelvane::store::legacy
