// The write path: the only way business code changes a synced table. Each
// call runs as one unit: it writes the row with its sync metadata, queues the
// change in _sync_queue (store/sync_queue.h), records an activity-log entry
// (store/audit_log.h) and runs the table's after-write hook, if it has one.
// Outside a transaction the unit is a transaction of its own; inside the
// caller's transaction it joins it, under a savepoint only for a table with an
// after-write hook (see write_path.cpp for why the others need none). A
// failing statement undoes everything the call wrote, and refused input is
// refused before anything is written. Once the unit is done the table is
// reported changed (Database::queueTableInvalidation), so notices go out
// after COMMIT. What is special about a table is in store/write_rules.h.
//
// Table and column names are checked against the schema lists before any SQL
// is built; values only ever travel as "?" parameters.
//
// Values are written as the column stores them, and the queued payload says
// exactly that: booleans as 1 and 0, objects and arrays as their JSON text,
// numbers in a TEXT column as SQLite's text of them, a whole REAL in an
// INTEGER column as an integer. A value a column cannot hold is refused with
// Error(invalid_argument, "Invalid value for \"<column>\" in table
// \"<table>\": <why>"): text or JSON text in a numeric column ("expected a
// number"), a fraction in an INTEGER column ("expected a whole number"), an
// integer outside the signed 64-bit range or a number that is not finite
// ("out of range").
//
// Store ownership, on store-scoped tables (store/tables.h). The store of a
// call is WriteOptions::storeId, else the active store; with neither, nothing
// is checked.
//  - insert: a row without store_id gets the store of the call. An explicit
//    store_id of another store is refused with Error(conflict, "Cannot create
//    a record for a different store").
//  - update, softDelete, remove: another store's row is refused with
//    Error(conflict, "Cannot modify a record owned by a different store"). A
//    row without a store is claimed for the store of the call unless the
//    device holds several stores. Changing store_id to anything but the row's
//    own store (or, for a row without one, the store of the call) is refused
//    with Error(conflict, "Cannot move a record to a different store").
//  - A write with WriteOptions::syncApply set applies what the cloud sent and
//    is exempt from all three.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "store/audit_log.h"
#include "store/database.h"

namespace kelvane::store {

// Options of one write call; all optional.
struct WriteOptions {
  // Activity-log action recorded instead of the default (INSERT, UPDATE,
  // DELETE, HARD_DELETE).
  std::optional<std::string> action;
  // The store the call acts for, instead of the active store: stamped on
  // inserted rows and used by the ownership rules above.
  std::optional<std::string> storeId;
  // Stored with the activity-log entry; groups the entries of one operation.
  std::optional<std::string> correlationId;
  // update only: fields merged into the activity-log details.
  Json auditDetails = nullptr;
  // The write applies a change pulled from the cloud, which may belong to any
  // store of the account. Never set from input.
  bool syncApply = false;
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
// outside the schema, a device-local table, a column outside the table and a
// value its column cannot hold.
std::string insert(Database& db, const std::string& table, const Json& data, const WriteOptions& options = {});

// Writes `changes` to row `id` with `updated_at` now, `_synced` 0 and the
// row's stored `_version`; queues an UPDATE (merged into a pending sole
// UPDATE row). Throws Error(not_found, "No record \"<id>\" in table
// \"<table>\"") for a row that does not exist and Error(invalid_argument,
// "The id of a record cannot be changed") for an `id` other than the row's.
void update(Database& db, const std::string& table, const std::string& id, const Json& changes,
            const WriteOptions& options = {});

// Marks row `id` deleted (`_deleted` 1) and queues a DELETE; the table's
// freed columns are suffixed (write_rules.h). Same not_found and ownership
// rules as update.
void softDelete(Database& db, const std::string& table, const std::string& id, const WriteOptions& options = {});

// Deletes row `id` for good, drops its pending queue rows and queues a DELETE.
// Same not_found and ownership rules as update.
void remove(Database& db, const std::string& table, const std::string& id, const WriteOptions& options = {});

// --- after-write hooks ---

enum class WriteKind { Insert, SoftDelete };

// What a hook is told: the kind of write, the row's id and, for an insert,
// the values written (as stored) or, for a soft delete, the row as it was
// before (every column).
struct WriteEvent {
  WriteKind kind;
  const std::string& table;
  const std::string& id;
  const Json& row;
  const WriteOptions& options;
};

// Runs after every insert and soft delete of its table, in the write's unit
// and under its savepoint: a throw undoes the whole write.
using AfterWriteHook = std::function<void(Database& db, const WriteEvent& event)>;

// Registers (or replaces) the hook of `table`. Process-wide; the modules that
// own a rule register it at start-up (see inventory/batch_quantity.h).
void registerAfterWriteHook(const std::string& table, AfterWriteHook hook);

}  // namespace kelvane::store
