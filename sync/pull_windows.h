// Pull windows (_sync_state): per store and table, the server time up to
// which the device holds the table, and a cursor inside a window still
// being paged. The pull moves them; refused pushes rewind them.
//
// Design notes: one table's window
//
//   (no row) --savePosition--> paging (cursor set) --completeWindow--> complete
//   complete --rewindPullWindow--> rewound (time NULL, baseline kept, count+1)
//   rewound x3 without a clean completion --restoreExhaustedPullWindows-->
//       baseline restored (count kept, so a fourth rewind restores again)
//   any --clearPullWindows / store refusal--> (no row)
//
//  1. Every statement here runs in the transaction of the page whose data it
//     describes, so a window never runs ahead of the data.
//  2. `categories` and `suppliers` are always pulled whole: their windows are
//     ignored when a pull starts (their duplicates merge by name).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::sync {

using Json = nlohmann::json;

inline constexpr int kRewindBudget = 3;

struct PullCursor {
  std::string updatedAt;
  std::string id;
  Json toJson() const { return Json{{"updated_at", updatedAt}, {"id", id}}; }
};

struct PullStartState {
  std::map<std::string, std::string> windows;  // table -> last_synced_at
  std::map<std::string, PullCursor> cursors;   // table -> cursor
};

// Window times and cursors (those that parse as JSON with text updated_at
// and id) of `storeId`, name-merged tables left out.
PullStartState readPullStartState(store::Database& db, const std::string& storeId);
// `updated_at` + `id` of the last record when both are text.
std::optional<PullCursor> cursorForLastRecord(const Json& records);

void savePosition(store::Database& db, const std::string& storeId, const std::string& table, const PullCursor& cursor);
void completeWindow(store::Database& db, const std::string& storeId, const std::string& table,
                    const std::string& time);
void stampPullWindowUnlessRewinding(store::Database& db, const std::string& storeId, const std::string& table,
                                    const std::string& time);
// Rewinds within the budget and answers true; past it restores the baseline,
// reports the spent budget and answers false.
bool rewindPullWindow(store::Database& db, const std::string& storeId, const std::string& table,
                      const std::string& reason);
// For every table of the store whose budget is spent: `feedback` loses its
// window, any other gets its baseline back (reported).
void restoreExhaustedPullWindows(store::Database& db, const std::string& storeId);
// Removes and returns the store's windows (rows as stored).
Json clearPullWindows(store::Database& db, const std::string& storeId);
// Puts `saved` back only when the store has no window row at all.
void restorePullWindows(store::Database& db, const std::string& storeId, const Json& saved);
// Deletes the store's windows of every table not in `kept`.
void forgetWithheldPullWindows(store::Database& db, const std::string& storeId, const std::vector<std::string>& kept);

}  // namespace kelvane::sync
