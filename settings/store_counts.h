// The counts the device diagnostics and the first-run wizard read: records
// held, changes waiting in the queue and what they are, and whether a table
// exists yet.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

// Product rows plus sale rows (deleted ones included: a device that ever
// held data is not a fresh one).
int64_t getTotalRecordCount(store::Database& db);

// Queued changes, without the rows of crash reports (feedback of type "bug"
// with a fingerprint), which the diagnostics count apart.
int64_t getSyncQueueCount(store::Database& db);

// [{table_name, operation, count}], largest count first (then by table and
// operation).
Json getSyncQueueBreakdown(store::Database& db);

// True when the database holds a table of that name.
bool checkIfTableExists(store::Database& db, const std::string& table);

}  // namespace kelvane::settings
