// The change queue (_sync_queue): one row per pending change of one record,
// written by the write path in the same transaction as the change, drained by
// the sync push, and repaired by the re-queue operations. This file also keeps
// the delivered-age statistics of accepted rows.
//
// Design notes: queue settlement
//  1. Every committed local change of a synced row has a queue row naming
//     (table, record id), written in the change's own transaction. A row with
//     _synced = 0 and no queue row is an orphan left by an older version or
//     an interrupted repair; requeueOrphanedRows() gives it one.
//  2. INSERT and DELETE rows are never merged. A new UPDATE merges into the
//     record's pending UPDATE row when that is the record's only UPDATE row
//     and nothing was queued for the record after it; so an insert followed
//     by any number of updates stays one INSERT row and one UPDATE row, the
//     cloud sees the insert first, and an update never jumps a DELETE.
//  3. created_at is the time of the first change a row stands for. A merge
//     keeps created_at, retry_count and next_retry_at, so a merged row keeps
//     its place in the push order and a user's edit never resets a failing
//     row's back-off.
//  4. A failed push never deletes a row: recordSyncFailure() only counts the
//     attempt and pushes next_retry_at back (30 s doubling, at most 1 h).
//     Rows leave the queue when the cloud accepts them (markSynced), when
//     sync settles a refusal or conflict, when the record is removed
//     (remove replaces them with one DELETE), when a stuck crash report is
//     dropped (recordSyncFailure, feedback only), and through
//     forceSyncAllData and the whole-database clears.
//  5. A record's _synced returns to 1 only through markSynced,
//     markConflictSettled or the dropped crash report of note 4; every local
//     change sets it to 0.
//  6. A row is reported as stuck at most once: the report writes the
//     "[REPORTED] " prefix into last_error and later failures keep it (a merge
//     starts a fresh last_error).
//  7. getPendingSyncItems() waits for transactions already running, so a push
//     never reads a queue that a business operation is about to extend.
//
// States of one queue row (transitions name the functions):
//
//   (none) --addToSyncQueue--> pending --recordSyncFailure--> backing-off
//                               ^  |                            |    |
//                               |  +-- addToSyncQueue (merge) --+    |
//                               +------ next_retry_at passes --------+
//   backing-off --recordSyncFailure (5th attempt or terminal)--> stuck
//                 (reported once, "[REPORTED] ", retried hourly)
//   pending | backing-off | stuck --markSynced / settlement / remove--> (none)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/json_text.h"

namespace kelvane::store {

// Retry schedule of failed pushes and the stuck threshold.
inline constexpr int64_t kSyncRetryBaseMs = 30000;
inline constexpr int64_t kSyncRetryMaxMs = 3600000;
inline constexpr int kSyncStuckAttempts = 5;
inline constexpr size_t kSyncErrorMaxChars = 300;

// Appends one queue row, merging an UPDATE into the record's one pending
// UPDATE row when it is the record's newest queue row (payload fields laid
// over the stored ones; created_at, retry_count and next_retry_at kept). `operation` is "INSERT", "UPDATE" or
// "DELETE" (anything else: invalid_argument); `payload` is an object. Runs in
// one transaction, joining an open one.
void addToSyncQueue(Database& db, const std::string& table, const std::string& recordId,
                    const std::string& operation, const Json& payload);

// addToSyncQueue(db, table, recordId, "UPDATE", <the fields' object>) for
// the write path, which already holds the payload's text and its fields in
// key order. REQUIRES: inside a transaction; `payloadText` is
// rowText(fields).
void queueUpdateRow(Database& db, const std::string& table, const std::string& recordId,
                    const std::vector<StoredField>& fields, std::string_view payloadText, const std::string& now);

// Appends one queue row as given, never merging: the write path's INSERT and
// DELETE rows and the re-queues. REQUIRES: `payloadText` is a JSON object's
// text; called inside a transaction when it must be atomic with other writes.
void appendQueueRow(Database& db, const std::string& table, const std::string& recordId,
                    const std::string& operation, std::string_view payloadText, const std::string& createdAt);

// Queue rows ordered by created_at (then id), after every transaction begun
// before the call has ended: all rows when `all`, otherwise only those whose
// next_retry_at is NULL or not later than now.
Json getPendingSyncItems(Database& db, bool all = false);

// A record the cloud accepted.
struct SyncedRecord {
  std::string table;
  std::string recordId;
};

// For a non-empty `queueIds`: counts the rows' delivery ages, deletes the
// rows and sets _synced = 1 on each of `records`. A record that cannot be
// flagged (unknown table, failing statement) is logged as "[Sync] Failed to
// flag <table>/<id> as synced: ..." and skipped.
void markSynced(Database& db, const std::vector<int64_t>& queueIds, const std::vector<SyncedRecord>& records = {});

// Records one failed push attempt of queue row `queueId` (gone: nothing):
// retry_count + 1, next_retry_at = now + back-off, last_error = the error
// cut to 300 characters (+ "…[truncated]"), prefixed "[REPORTED] " once the
// row is stuck (5 attempts or `terminal`). A stuck row is reported through
// the crash reporter exactly once unless its error is expected noise; a stuck
// crash-report feedback row (or one whose feedback row is gone) is dropped
// from the queue and settled instead of looping.
void recordSyncFailure(Database& db, int64_t queueId, const std::string& error, bool terminal = false);

// Sets _synced = 1 on one row; a failure is logged as "[Sync] Failed to
// settle conflicted <table>/<id>: ..." and not thrown.
void markConflictSettled(Database& db, const std::string& table, const std::string& id);

// Drops every queue row of one record.
void dropQueueRows(Database& db, const std::string& table, const std::string& recordId);

// The row's JSON text without its NULL fields. Throws Error(invalid_argument,
// "The text of \"<column>\" is not valid UTF-8") for text that cannot be
// written.
std::string serializeRequeuePayload(const Json& row);

// Queues as "INSERT" every unsynced, undeleted row of each table that has no
// queue row, with created_at the row's own (now when missing). When
// `idsByTable` names a table, only those ids are considered (an empty list:
// none). A row whose payload cannot be written is left as it is, logged, and
// described in `*skipped` (when given) as {table, id, reason}. Returns
// {table: count}. Throws invalid_argument for a table outside the schema,
// before any SQL. One transaction, joining an open one.
Json requeueOrphanedRows(Database& db, const std::vector<std::string>& tables,
                         const std::map<std::string, std::vector<std::string>>& idsByTable = {},
                         Json* skipped = nullptr);

// requeueOrphanedRows over `tables` unless the local-storage marker
// "vossil_orphan_requeue_v1" exists; then sets the marker to now. Returns the
// counts, or null when the marker was already there.
Json requeueOrphanedRowsOnce(Database& db, const std::vector<std::string>& tables);

// Re-queues every row of the main synced tables as "INSERT" with one common
// created_at: for each row that can be queued, its earlier queue rows are
// replaced and it is marked unsynced. A row whose payload cannot be written
// (text that is not UTF-8) keeps its flag and its queue rows, and so does
// every row of a table that cannot be read; queue rows of other tables and of
// removed records stay. Returns {message: "Done! Queued <n> records. ..."
// (plus how many could not be), queued: n, skipped: [{table, id, reason}]}
// (id null for a whole table). One transaction, joining an open one.
Json forceSyncAllData(Database& db);

// --- delivered-age histogram (local storage "vossil_sync_delivered_ages") ---
// Counts accepted rows by age now - created_at into under_1m, under_5m,
// under_1h, under_1d, over_1d. Unparsable times are not counted.
void recordAcceptedQueueAges(Database& db, const std::vector<std::string>& createdAts);
// The histogram, or null when none is stored.
Json peekDeliveredAges(Database& db);
// The histogram (or null), removing it.
Json drainDeliveredAges(Database& db);

}  // namespace kelvane::store
