// The push half of a sync run: drains the change queue to the cloud in
// batches and settles every row by the service's verdict. The decisions are
// the pure steps of sync/push_plan.h; this file reads the queue, posts
// through the cloud client, pauses through the pause port and settles.
//
// Design notes
//  1. One answer, one transaction: accepted rows leave the queue and their
//     records are flagged synced, refused rows are settled, and the answer's
//     id_map / versions / purged_ids are applied together. A crash before
//     the commit leaves every row queued, so the batch is resent; the
//     server's verdicts make the resend harmless.
//  2. A failed batch never stops the batches after it; only expected noise
//     (offline, signed out, throttled) stops the push and reaches the run.
//  3. The device never increments `_version`; the answer's `versions` are
//     the only new versions it stores.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sync/push_plan.h"
#include "sync/sync_context.h"

namespace kelvane::sync {

inline constexpr int64_t kTableFingerprintIntervalMs = 900000;
inline constexpr size_t kMaxCommandResults = 100;
inline constexpr size_t kMaxStuckRows = 50;

struct PushOptions {
  bool manual = false;
  bool setup = false;
  bool withTableFingerprint = false;
};

struct PushResult {
  int64_t pushed = 0;         // accepted queue ids
  int64_t failedBatches = 0;
  std::vector<std::string> notices;
};

// Thrown out of the push for expected noise; the run reports its text.
struct PushStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole push of one run (see the header notes). Throws PushStopped for
// expected noise.
PushResult pushChanges(SyncPorts& ports, const RunDescriptor& run, const PushOptions& options);

// --- what each push carries besides the changes ---
// batch_count, quantity_sum, value_sum over the store's non-deleted batches.
Json stockFingerprint(store::Database& db, const std::optional<std::string>& storeId);
// {tables: [{t, r, v, p}]} for every store-scoped table but audit_logs.
Json tableFingerprint(store::Database& db, const std::optional<std::string>& storeId);
// queue_depth, oldest_queued_seconds, delivered_ages (drained), stuck; null
// without a store.
Json buildQueueStateReport(store::Database& db, const std::optional<std::string>& storeId);

// Settles one answer of the service for the items sent (note 1). Returns
// the accepted queue-id count; appends notices. Exposed for tests of the
// settlement itself.
int64_t settleAnswer(store::Database& db, const RunDescriptor& run, const std::vector<const QueueItem*>& sent,
                     const Json& answer, std::vector<std::string>& notices);

}  // namespace kelvane::sync
