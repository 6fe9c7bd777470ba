// The push's decisions as pure steps over queue rows and answers: which rows
// go in this run, how repeated edits of one record merge, where batches are
// cut, how a payload is cleaned for the service, and what an answer settles.
// Nothing here reads the database, the clock or the network; sync/push.cpp
// feeds these steps the queue and the answers and performs what they decide.
//
// Design notes
//  1. Edits of one record never overtake each other. An automatic run that
//     finds only some of a record's UPDATE rows due sends none of them; a
//     manual run sends every row, so the split cannot arise.
//  2. A merged row stands for all its queue ids; every settlement (accepted,
//     failed, held back) expands it back to them.
//  3. A backorder settlement movement travels in the batch of the sale it
//     settles: a batch may grow past 50 rows, scanning at most 10 rows past
//     its current end each time it grows.
//  4. An answer is trusted only about rows of its own batch: a `failed`
//     entry naming an id the batch did not carry settles nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::sync {

using Json = nlohmann::json;

inline constexpr size_t kPushBatchSize = 50;
inline constexpr size_t kBackorderScanRows = 10;
inline constexpr int64_t kPushBatchPauseMs = 1100;

// One queue row as the push carries it.
struct QueueItem {
  int64_t id = 0;                // the first queue id this item stands for
  std::vector<int64_t> queueIds; // every queue id (merged rows included)
  std::string table;
  std::string recordId;
  std::string operation;         // INSERT, UPDATE, DELETE
  Json payload = Json::object(); // parsed payload (an object)
  std::string createdAt;
  int64_t retryCount = 0;
  Json lastError = nullptr;
  Json nextRetryAt = nullptr;
};

// Queue rows as getPendingSyncItems answers them. A payload that is not a
// JSON object becomes an empty object.
std::vector<QueueItem> queueItemsFrom(const Json& rows);

// Rows of `categories` first, the rest in their order (stable).
std::vector<QueueItem> orderForPush(std::vector<QueueItem> items);

// Note 1: drops every UPDATE item of a record whose queue holds more UPDATE
// rows (`queuedUpdates`: table + '\x1f' + record id -> count) than are due.
std::vector<QueueItem> dropOvertakingUpdates(std::vector<QueueItem> due,
                                             const std::function<int64_t(const std::string& key)>& queuedUpdates);
std::string recordKey(const std::string& table, const std::string& recordId);

// UPDATE items of one table and record merged into the first: payloads laid
// over each other in order (later values win), the first `_version` kept.
std::vector<QueueItem> mergeUpdates(std::vector<QueueItem> items);

// Note 3: [begin, end) index ranges of the batches.
std::vector<std::pair<size_t, size_t>> cutBatches(const std::vector<QueueItem>& items,
                                                  size_t batchSize = kPushBatchSize);

// --- cleaning ---
// "YYYY-MM-DDTHH:MM:SS[.fff][Z]" -> "YYYY-MM-DD HH:MM:SS"; other text as it is.
std::string serviceTime(const std::string& text);
bool isUuid(const std::string& text);

// What one item becomes on the wire, or why it is held back.
struct CleanedItem {
  std::optional<Json> change;    // the element of `changes`
  std::optional<std::string> heldBack;  // permanent failure text when not sent
};
// Cleans the payload (drops _deleted, _synced, _synced_at; UPDATE rows get
// `currentVersion` when known; times rewritten) and applies the per-table
// corrections.
CleanedItem cleanForPush(const QueueItem& item, const std::optional<Json>& currentVersion);

// --- answers ---
inline constexpr const char* kTerminalReasons[] = {"version_conflict", "stale_timestamp",
                                                   "quantity_received_exceeds_ordered", "permission_denied"};
bool isTerminalReason(const std::string& reason);

struct FailedEntry {
  const QueueItem* item = nullptr;
  std::string reason;
};
struct AnswerPlan {
  std::vector<const QueueItem*> accepted;
  std::vector<FailedEntry> failed;
};
// Splits the sent items by the answer's `failed` list (note 4). Entries
// without an id, or naming an id not sent, are ignored.
AnswerPlan planAnswer(const std::vector<const QueueItem*>& sent, const Json& answer);

// --- reasons ---
// Strips "[REPORTED] " and spaces; the known server reasons stand for
// themselves; SQLSTATE / "duplicate entry" / "constraint" text becomes
// "server_error"; anything else "other".
std::string canonicaliseReason(const std::string& text);
// The `reason` of the last outcome for a run's error text.
std::string outcomeReason(const std::string& error);

inline constexpr const char* kSyncInProgressError = "Sync already in progress";
inline constexpr const char* kReadOnlyTabMessage =
    "This tab is read-only. Switch to the tab where Kelvane is active to sync.";
inline constexpr const char* kImpersonationMessage = "Sync disabled: impersonated session (read-only support access).";
inline constexpr const char* kUnauthenticatedMessage = "Unauthenticated. Please link your cloud account in settings.";
inline constexpr const char* kOfflineMessage = "Offline. Will sync automatically when back online.";
inline constexpr const char* kStoreRefusedMessage =
    "Sync is paused: this device's store is no longer available to your account.";
std::string pushBatchesFailedError(int64_t n);
bool isPushBatchesFailedError(const std::string& text);

// The notice shown for refused edits on the notify list (empty entries are
// dropped before): one per entry, or one summary above 5.
struct ConflictNoticeEntry {
  std::string table;
  std::string operation;
  std::string reason;
};
std::vector<std::string> conflictNotices(const std::vector<ConflictNoticeEntry>& notify);
// True for entries that get a console note only.
bool isSilentConflict(const ConflictNoticeEntry& entry);

}  // namespace kelvane::sync
