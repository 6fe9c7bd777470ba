// The write path: the only way business code changes a synced table. Each
// call runs as one unit (its own transaction, or a savepoint inside the
// caller's open transaction): it writes the row with its sync metadata,
// queues the change in _sync_queue (store/sync_queue.h), records an
// activity-log entry in audit_logs and, for stock movements, keeps the
// batch's quantity in step (inventory/batch_quantity.h). A failing statement
// undoes everything the call wrote. Once the unit is done the table is
// reported changed (Database::queueTableInvalidation), so notices go out
// after COMMIT.
//
// Table and column names are checked against the schema lists before any SQL
// is built; values only ever travel as "?" parameters.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::store {

// Options of one write call; all optional.
struct WriteOptions {
  // Activity-log action recorded instead of the default (INSERT, UPDATE,
  // DELETE, HARD_DELETE).
  std::optional<std::string> action;
  // Store stamped on inserted rows and checked for ownership, instead of the
  // active store.
  std::optional<std::string> storeId;
  // Stored with the activity-log entry; groups the entries of one operation.
  std::optional<std::string> correlationId;
  // update only: fields merged into the activity-log details.
  Json auditDetails = nullptr;
};

// Throws Error(read_only, "This is a read-only admin inspection session. Sign
// in as a store user to make changes.") while an administrator's till
// inspection is active (session storage "vossil_till_inspection" holds a
// value). Every write call begins with it.
void assertWritable(Database& db);

// Writes a new row built from `data` (an object of column -> value): `id`
// (given, or a new UUID), `created_at` (given, or now), `updated_at` now,
// `_version` 1, `_synced` 0, and the store of the call on store-scoped tables
// when `data` names none. Returns the id. Refuses (invalid_argument) a table
// outside the schema, a device-local table and a column outside the table.
std::string insert(Database& db, const std::string& table, const Json& data, const WriteOptions& options = {});

// Writes `changes` to row `id` with `updated_at` now, `_synced` 0 and the
// row's stored `_version`; queues an UPDATE (merged into a pending sole
// UPDATE row). A row that does not exist is left absent but the change is
// still queued and logged. Throws Error(conflict, "Cannot modify a record
// owned by a different store") for another store's row, writing nothing.
void update(Database& db, const std::string& table, const std::string& id, const Json& changes,
            const WriteOptions& options = {});

// Marks row `id` deleted (`_deleted` 1) and queues a DELETE. Soft-deleting a
// user also frees its username and e-mail for reuse. Soft-deleting a stock
// movement reverses its effect on the batch. Same ownership rule as update.
void softDelete(Database& db, const std::string& table, const std::string& id, const WriteOptions& options = {});

// Deletes row `id` for good, drops its pending queue rows and queues a DELETE.
// Same ownership rule as update.
void remove(Database& db, const std::string& table, const std::string& id, const WriteOptions& options = {});

// Writes one activity-log entry and queues it as an INSERT; the entry is not
// itself logged. `userId` defaults to the current user, `storeId` to the
// active store. A "LOGIN_FAILED" entry is merged into the newest unsynced,
// undeleted entry with the same action, table, record id and store
// (occurrence_count + 1) instead. Does nothing while the database is not
// open.
void logAction(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
               const Json& details = nullptr, const std::optional<std::string>& storeId = std::nullopt,
               const std::optional<std::string>& correlationId = std::nullopt,
               const std::optional<std::string>& userId = std::nullopt);

// A product or category name as it is stored: surrounding white space
// removed and letters lower-cased (ASCII, Latin, Greek and Cyrillic).
std::string normaliseName(const std::string& name);

// --- schema guards, shared with the queue operations ---
// Throws Error(invalid_argument, "Unknown table \"<table>\"") for a table
// outside the schema.
void requireSchemaTable(const std::string& table);
// True when `column` is a column of schema table `table` (constant time).
bool schemaHasColumn(const std::string& table, const std::string& column);

}  // namespace kelvane::store
