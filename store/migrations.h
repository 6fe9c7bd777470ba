// Brings any earlier layout of the database up to the current schema on every
// open, with idempotent steps that each test the database or tolerate failure,
// and reports for support what a database still lacks.
//
// The steps, in order (each catches its own failures):
//   1  create the service tables when missing
//   2  column pass: add the columns a table lacks (columnPass(), schema.h)
//   3  with exactly one store, claim rows of store-scoped tables that have no
//      store id (probing only rows added since the table's mark, see
//      migrations.cpp)
//   4  carry the old single receipt-contact switch over to the two newer ones
//   5  store product and category names trimmed and lower-cased
//   6  clear product categories that name no live category
//   7  give batches without a cost price a cost of 0
//   8  rebuild purchase_orders when supplier_id is still NOT NULL
//   9  rebuild _sync_state keyed by (store_id, table_name) when it lacks
//      store_id
//  10  once per database, clear transactions left by very old versions
//  11  create the read-path indexes
//  12  ANALYZE when statistics are missing or sales outgrew them (a store
//      analysed with no sales counts as analysed at 0)
//  13  create the device-local table of recorded checkout requests
//  14  index sales by (store_id, transaction_date), adding the date column
//      first (filled from created_at) on databases that lack it
//
// Design note on step 10. The "already cleared" fact is kept twice: in device
// storage (the marker key "kelvane_cleared_legacy_v2") and in the database
// header (bit 0 of PRAGMA user_version, kLegacyTransactionsClearedBit), so
// that clearing device storage never empties an existing database again and a
// database copied to another device carries the fact with it. Either one
// present skips the step; the missing one is then recorded. Storage that
// refuses access counts as a present marker (the step is skipped) but is not
// taken as proof that this database was cleared.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "store/database.h"
#include "store/tables.h"

namespace kelvane::store {

// Bit of PRAGMA user_version set once the legacy transactions of this
// database were cleared (or found cleared on this device).
inline constexpr int kLegacyTransactionsClearedBit = 1;

// Persists the database after the steps that ask for it (10 and 12); the
// browser build passes its image save, the native build passes nothing.
using SaveFn = std::function<void()>;

// Runs every migration step in order. Never throws: each step catches and
// logs its own failures. REQUIRES: the database is open (called by
// Database::initDatabase after the base schema script).
void runSchemaMigrations(Database& db, const SaveFn& save = nullptr);

// What the database still lacks, for support staff: {clean, findings: [text],
// retirable: {relaxPurchaseOrdersSupplierIdNullable: {ok, reason},
// backfillStoreIdOnLegacyRows: {ok, reason}}}. Opens the database if needed
// (and throws its opening error); changes nothing.
Json diagnoseLegacySchema(Database& db);

// Whether `table` exists (sqlite_master), and whether it has `column`
// (PRAGMA table_info; SQLite compares column names case-insensitively).
bool tableExists(Database& db, const std::string& table);
bool columnExists(Database& db, const std::string& table, const std::string& column);

}  // namespace kelvane::store
