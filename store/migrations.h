// Brings any earlier layout of the database up to the current schema on every
// open, with idempotent steps that each test the database or tolerate failure,
// and reports for support what a database still lacks.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"
#include "store/tables.h"

namespace kelvane::store {

// Runs every migration step in order. Never throws: each step catches and
// logs its own failures. REQUIRES: the database is open (called by
// Database::initDatabase after the base schema script).
void runSchemaMigrations(Database& db);

// {clean, findings: [text], retirable: {relaxPurchaseOrdersSupplierIdNullable:
// {ok, reason}, backfillStoreIdOnLegacyRows: {ok, reason}}}.
Json diagnoseLegacySchema(Database& db);

bool tableExists(Database& db, const std::string& table);
bool columnExists(Database& db, const std::string& table, const std::string& column);

}  // namespace kelvane::store
