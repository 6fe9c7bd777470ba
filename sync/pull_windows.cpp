/*
 * Records how far each store's tables have been pulled, using upserts where the row may not exist
 * yet. A pull takes its starting points from readPullStartState, savePosition then marks progress
 * inside a window, and completeWindow closes it. A refused push enters through rewindPullWindow,
 * which spends a budget kept in rewind_count and parks the old time in rewound_from until the
 * window completes or the baseline is restored. The clearing, restoring and forgetting functions
 * work on whole rows of one store.
 */
#include "sync/pull_windows.h"

#include <algorithm>

#include "platform/log.h"
#include "store/tables.h"

namespace kelvane::sync {

namespace {

bool isNameMerged(const std::string& table) {
  for (const auto& t : store::duplicateNameTables())
    if (t.table == table) return true;
  return false;
}

std::string budgetSpentText(const std::string& table, const std::string& reason) {
  return "Pull window rewind budget (" + std::to_string(kRewindBudget) + ") spent on " + table +
         " by refused re-pushes (" + reason +
         "); baseline restored and the incremental pull continues, so this table stops asking for a full re-pull "
         "until it drains skip-free";
}

// The right-hand sides read the row as it was before the UPDATE, so the baseline is copied before
// it is cleared. COALESCE makes a second restore harmless: with rewound_from already NULL,
// last_synced_at keeps its value. rewind_count is left alone on purpose, because a reset here
// would grant a fresh budget without a completed window.
void restoreBaseline(store::Database& db, const std::string& storeId, const std::string& table) {
  db.executeValues(
      "UPDATE _sync_state SET last_synced_at = COALESCE(rewound_from, last_synced_at), rewound_from = NULL, "
      "server_cursor = NULL WHERE store_id = ? AND table_name = ?",
      {storeId, table});
}

}  // namespace

PullStartState readPullStartState(store::Database& db, const std::string& storeId) {
  PullStartState state;
  Json rows = db.query("SELECT table_name, last_synced_at, server_cursor FROM _sync_state WHERE store_id = ?",
                       Json::array({storeId}));
  for (const Json& row : rows) {
    std::string table = row["table_name"].get<std::string>();
    if (isNameMerged(table)) continue;
    // A rewound table has NULL here and so gets no entry, just like a table that was never pulled.
    if (row["last_synced_at"].is_string()) state.windows[table] = row["last_synced_at"].get<std::string>();
    if (row["server_cursor"].is_string()) {
      // Parsing runs with exceptions off, so malformed text gives a discarded value that fails the
      // is_object test. Only the cursor is lost then; the window time read above still counts.
      Json cursor = Json::parse(row["server_cursor"].get<std::string>(), nullptr, false);
      if (cursor.is_object() && cursor.contains("updated_at") && cursor["updated_at"].is_string() &&
          cursor.contains("id") && cursor["id"].is_string())
        state.cursors[table] = PullCursor{cursor["updated_at"].get<std::string>(), cursor["id"].get<std::string>()};
    }
  }
  return state;
}

// Only the last element is examined, so the records must still be in the order they were paged. An
// integer id is accepted too and becomes decimal text, for example 42 becomes "42". An empty page
// or a missing field gives no cursor.
std::optional<PullCursor> cursorForLastRecord(const Json& records) {
  if (!records.is_array() || records.empty() || !records.back().is_object()) return std::nullopt;
  const Json& last = records.back();
  auto u = last.find("updated_at");
  auto id = last.find("id");
  if (u == last.end() || id == last.end() || !u->is_string()) return std::nullopt;
  if (id->is_string()) return PullCursor{u->get<std::string>(), id->get<std::string>()};
  if (id->is_number_integer()) return PullCursor{u->get<std::string>(), std::to_string(id->get<int64_t>())};
  return std::nullopt;
}

// On an existing row only the cursor changes, so the window time, the rewind count and the
// baseline survive paging. A new row gets a NULL time, since nothing has been completed yet.
void savePosition(store::Database& db, const std::string& storeId, const std::string& table, const PullCursor& c) {
  db.executeValues(
      "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor) VALUES (?, ?, NULL, ?) "
      "ON CONFLICT (store_id, table_name) DO UPDATE SET server_cursor = excluded.server_cursor",
      {storeId, table, c.toJson().dump()});
}

// Besides moving the time, this drops the cursor and ends any rewind: the count returns to 0 and
// the baseline is forgotten, which gives the table its full budget again.
void completeWindow(store::Database& db, const std::string& storeId, const std::string& table,
                    const std::string& time) {
  db.executeValues(
      "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from) "
      "VALUES (?, ?, ?, NULL, 0, NULL) ON CONFLICT (store_id, table_name) DO UPDATE SET "
      "last_synced_at = excluded.last_synced_at, server_cursor = NULL, rewind_count = 0, rewound_from = NULL",
      {storeId, table, time});
}

// The WHERE belongs to the DO UPDATE, so a row with a nonzero count is silently left as it is.
// Stamping it would fill the NULL time and end the full re-pull that the rewind asked for. An
// existing cursor is not touched.
void stampPullWindowUnlessRewinding(store::Database& db, const std::string& storeId, const std::string& table,
                                    const std::string& time) {
  db.executeValues(
      "INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, ?, ?) "
      "ON CONFLICT (store_id, table_name) DO UPDATE SET last_synced_at = excluded.last_synced_at "
      "WHERE rewind_count = 0",
      {storeId, table, time});
}

bool rewindPullWindow(store::Database& db, const std::string& storeId, const std::string& table,
                      const std::string& reason) {
  return db.withinTransaction([&] {
    Json row = db.query("SELECT rewind_count FROM _sync_state WHERE store_id = ? AND table_name = ?",
                        Json::array({storeId, table}));
    // A missing row or a count that is not a number reads as 0. With a budget of 3, counts 0, 1
    // and 2 allow a rewind, and a count of 3 takes the branch below.
    int64_t count = row.empty() || !row[0]["rewind_count"].is_number() ? 0 : row[0]["rewind_count"].get<int64_t>();
    if (count >= kRewindBudget) {
      restoreBaseline(db, storeId, table);
      std::string text = budgetSpentText(table, reason);
      log::warn("[SyncPull] " + text);
      db.ports().crashReporter.reportNonFatal(text, Json{{"area", "sync-pull-window"}, {"table", table}});
      return false;
    }
    // COALESCE keeps the first baseline over repeated rewinds. If the time was T1, the first
    // rewind stores T1 in rewound_from and sets the time to NULL; the second finds that NULL but
    // still keeps T1. A table without a row starts at count 1 with no baseline.
    db.executeValues(
        "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count) "
        "VALUES (?, ?, NULL, NULL, 1) ON CONFLICT (store_id, table_name) DO UPDATE SET "
        "rewound_from = COALESCE(rewound_from, last_synced_at), last_synced_at = NULL, server_cursor = NULL, "
        "rewind_count = rewind_count + 1",
        {storeId, table});
    return true;
  });
}

// The count stays at the budget after a restore, so a table is restored and reported again on each
// call until completeWindow resets it.
void restoreExhaustedPullWindows(store::Database& db, const std::string& storeId) {
  Json rows = db.query("SELECT table_name FROM _sync_state WHERE store_id = ? AND rewind_count >= ?",
                       Json::array({storeId, kRewindBudget}));
  for (const Json& row : rows) {
    std::string table = row["table_name"].get<std::string>();
    // The push side treats this table as one that is never pulled, so there is no baseline worth
    // restoring and nothing is reported.
    if (table == "feedback") {
      db.executeValues("DELETE FROM _sync_state WHERE store_id = ? AND table_name = ?", {storeId, table});
      continue;
    }
    restoreBaseline(db, storeId, table);
    std::string text = budgetSpentText(table, "budget still exhausted");
    log::warn("[SyncPull] " + text);
    db.ports().crashReporter.reportNonFatal(text, Json{{"area", "sync-pull-window"}, {"table", table}});
  }
}

// Reading and deleting share one transaction, so the returned rows are exactly those removed. They
// keep all their columns, including the rewind state, for restorePullWindows.
Json clearPullWindows(store::Database& db, const std::string& storeId) {
  return db.withinTransaction([&] {
    Json saved = db.query("SELECT * FROM _sync_state WHERE store_id = ?", Json::array({storeId}));
    db.executeValues("DELETE FROM _sync_state WHERE store_id = ?", {storeId});
    return saved;
  });
}

void restorePullWindows(store::Database& db, const std::string& storeId, const Json& saved) {
  db.withinTransaction([&] {
    // A single existing row cancels the whole restore rather than merging, so saved positions
    // never overwrite newer ones. The return leaves only the lambda.
    if (!db.query("SELECT 1 FROM _sync_state WHERE store_id = ? LIMIT 1", Json::array({storeId})).empty()) return;
    // Rows are written under the storeId argument, not the store_id they were saved with. A saved
    // row without rewind_count gets 0.
    for (const Json& row : saved)
      db.execute(
          "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          Json::array({storeId, row["table_name"], row["last_synced_at"], row["server_cursor"],
                       row.value("rewind_count", Json(0)), row["rewound_from"]}));
  });
}

// Names are compared exactly, and an empty `kept` deletes every window of the store. A forgotten
// table has no starting point left, so its next pull begins from nothing.
void forgetWithheldPullWindows(store::Database& db, const std::string& storeId, const std::vector<std::string>& kept) {
  db.withinTransaction([&] {
    Json rows = db.query("SELECT table_name FROM _sync_state WHERE store_id = ?", Json::array({storeId}));
    for (const Json& row : rows) {
      std::string table = row["table_name"].get<std::string>();
      if (std::find(kept.begin(), kept.end(), table) == kept.end())
        db.executeValues("DELETE FROM _sync_state WHERE store_id = ? AND table_name = ?", {storeId, table});
    }
  });
}

}  // namespace kelvane::sync
