// Accepting a device's push: one verdict per queue row, all rows of a push
// in one transaction. Plain logic over the storage interface; the route
// (sync_routes.h) checks the token, the store and the throttle first.
//
// Verdicts:
//   - accepted: the record is written with the next `_version` (the server's
//     count, never the device's) and a fresh stamp, which is also the
//     `updated_at` every device pulls;
//   - `version_conflict`: the change was made against another version than
//     the cloud holds, or touches a record deleted here;
//   - `permission_denied`: the row names a store outside the account (or
//     outside the store a re-linked till is bound to), or moves a record to
//     another store;
//   - `schema_mismatch`, `unsupported_operation`, `record_not_found`: the row
//     is malformed or arrived before its INSERT; the device retries it later.
// A refused row never holds back the rows after it.
//
// A resent push changes nothing: each final verdict (accepted, or refused
// for good) is kept per device and queue id with a digest of what was sent,
// and the same row sent again is answered from that receipt; rows refused
// for now are judged again when they come back. A row resent with a new payload (the device folded a
// later edit into the same queue row) is checked again; when the cloud's
// version is still the one this row's earlier acceptance produced, the
// device is building on its own write and the edit is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/sync/sync_storage.h"

namespace kelvane::cloud::sync {

// The most rows one push may carry. The device sends 50 and stretches a
// batch by a few rows to keep a sale with its backorder settlements.
inline constexpr size_t kMaxPushChanges = 500;
// Receipts outlive any plausible resend of a lost answer.
inline constexpr int64_t kReceiptRetentionMs = 30LL * 24 * 60 * 60 * 1000;

struct PushContext {
  std::string accountId;
  std::string runStore;                   // the store of the run ("" when none)
  std::optional<std::string> boundStore;  // a re-linked till's only store
  std::string deviceKey;                  // whose queue ids these are
  int64_t nowMs = 0;
};

// Throws http 422 unless `changes` is an array of at most kMaxPushChanges
// objects, each with a distinct non-negative integer `id`.
void validateChanges(const Json& changes);

// Settles every change and answers {success, failed, id_map, versions,
// purged_ids, sync_commands}. REQUIRES: validateChanges(changes) passed;
// called inside one SyncStorage::write().
Json acceptPush(SyncTransaction& t, const PushContext& context, const Json& changes);

}  // namespace kelvane::cloud::sync
