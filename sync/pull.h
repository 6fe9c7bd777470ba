// The pull half of a sync run: asks the cloud for everything changed since
// each table's window (sync/pull_windows.h), page by page, and applies each
// page in one transaction with the server's versions.
//
// Design notes
//  1. One page, one transaction: its rows, its deferred stock deltas, its
//     window updates and the re-derived batch quantities commit together or
//     not at all, so a failed page leaves data and windows as they were and
//     the next run starts from the last saved position.
//  2. `stock_batches` rows of a page are applied before its other tables, so
//     movements of the same page find their batches.
//  3. A record with a queued local change is shielded: the pull leaves it as
//     it is and holds the table's window back, so the server's row comes
//     again once the push has landed. A queued quantity-only update of a
//     batch shields nothing (quantities are derived here, not pulled).
//  4. A window advances only when its table drained with nothing skipped.
//     While the run holds deferred stock deltas, the `stock_movements`
//     window is held and moves in the closing transaction that applies the
//     deltas, so a run cut short after the movements landed but before
//     their deltas settled fetches those movements again.
//  5. Input from the service is checked before it is written: a page that is
//     not an object of record lists is refused whole; a record without an
//     id, with a non-number `_version`, a value of the wrong type for its
//     column or a text over kMaxPulledTextBytes is skipped with a logged
//     reason; columns and tables this device does not have are ignored.
//  6. Sales whose backorder settlements (or whose items) arrive on a page
//     are re-costed inside that page's transaction: the cost follows the
//     rows it comes from, and a run cut short on a later page cannot leave
//     a settled sale at its old cost (its rows are not pulled again). A
//     re-costing failure rolls back only the re-costing and is reported.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inventory/batch_quantity.h"
#include "sync/pull_windows.h"
#include "sync/sync_context.h"

namespace kelvane::sync {

inline constexpr int kMaxPullPages = 1000;
inline constexpr size_t kMaxPulledTextBytes = 1 << 20;
inline constexpr int kUniqueSkipLimit = 5;
inline constexpr const char* kSetupCriticalTables[] = {"stores", "users"};

struct StoreRefusal {
  std::string storeId;
  Json accessibleStores = Json::array();  // [{id, name}]
  bool storeDeleted = false;
  Json reassignedStore = nullptr;
};

struct PullOptions {
  bool manual = false;
  bool setup = false;
  // Called with true once `stores` and `users` are drained, else once at the
  // end (true for a pull that did not fail).
  std::function<void(bool)> setupCallback;
};

struct PullResult {
  int64_t pulled = 0;
  std::set<std::string> updatedTables;
  std::optional<StoreRefusal> refusal;
  int64_t skipped = 0;
};

// What one run's pull keeps while it pages.
struct PullRunState {
  std::map<std::string, inventory::StockChange> touched;  // batch id -> change, per page
  Json skippedList = Json::array();                       // {table, recordId, reason}
  std::set<std::string> warnedTables;
  int64_t deferredDeltas = 0;
  // While this run deferred stock deltas, the `stock_movements` window moves
  // only in the closing transaction that applies them (pullChanges).
  std::optional<PullCursor> heldMovementsPosition;
  bool heldMovementsCompletion = false;
  // Tables with no queue row while the page's transaction holds the lock:
  // none of their records can be shielded, so none is looked up.
  std::set<std::string> unqueuedTables;
};

struct AppliedRecord {
  bool counted = false;
  bool skipped = false;     // holds the table's window back
};

// The whole pull of one run (header notes). Throws what failed; the page
// under way is rolled back.
PullResult pullChanges(SyncPorts& ports, const RunDescriptor& run, const PullOptions& options);

// Applies one pulled record (note 3).
// REQUIRES: inside the page's transaction.
AppliedRecord applyPulledRecord(store::Database& db, const std::string& table, const Json& record,
                                PullRunState& state);

// The refusal of the run's store named by a first page, or nothing.
std::optional<StoreRefusal> readStoreRefusal(const Json& answer, const std::optional<std::string>& storeId);

}  // namespace kelvane::sync
