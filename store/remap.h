// Re-pointing references when sync merges two rows of one store that carry
// the same name (a category or supplier created on two tills): every column
// that named the losing row is moved to the surviving row, pending queue
// payloads are rewritten, and the moved rows are queued so the cloud learns
// the new reference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/tables.h"

namespace kelvane::store {

// For each reference (table, column) present in the database: sets the column
// from `oldId` to `newId` and `_synced` to 0 on the rows naming `oldId` (only
// rows of `storeId` or without a store, when `storeId` is given and the table
// has a store_id); replaces `oldId` by `newId` in every pending queue payload
// that contains it; then queues the moved rows that are unsynced, undeleted
// and without a queue row. Refuses (invalid_argument) a reference outside the
// schema, before any SQL. One transaction, joining an open one.
void remapForeignKey(Database& db, const std::string& oldId, const std::string& newId,
                     const std::vector<ForeignReference>& references,
                     const std::optional<std::string>& storeId = std::nullopt);

}  // namespace kelvane::store
