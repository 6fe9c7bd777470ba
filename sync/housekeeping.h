// Upkeep around a sync run: the legacy repair before each push and the
// pruning of old synchronised activity-log rows after a run.
//
// Design notes
//  1. Products written by old app versions may have no store. On a device
//     with several stores such a row cannot be sent to the right one, so
//     before each push a storeless product whose INSERT still waits in the
//     queue takes the store its own batches and movements name, when they
//     name exactly one. Anything less certain is left alone.
//  2. Pruning deletes outright (nothing is queued: the cloud keeps its copy)
//     only rows the cloud already holds and no queued change refers to. Its
//     reference time is never later than the newest pull window, so a device
//     that has not heard from the cloud for a long time keeps its history.
//  3. Each is one transaction: a failure changes nothing.
#pragma once

#include <cstdint>

#include "store/database.h"

namespace kelvane::sync {

inline constexpr int64_t kAuditLogRetentionDays = 730;
inline constexpr int64_t kAuditLogPruneIntervalMs = 24LL * 60 * 60 * 1000;
inline constexpr size_t kAuditLogPruneBatch = 400;

// Note 1. Answers the number of products attributed.
int64_t attributeStorelessProductsFromEvidence(store::Database& db);

// Note 2: at most once per kAuditLogPruneIntervalMs (judged by the time kept
// under the lastAuditLogPrune preference; a missing, unreadable or future
// value counts as due). Answers the rows deleted.
int64_t pruneSyncedAuditLogs(store::Database& db);

}  // namespace kelvane::sync
