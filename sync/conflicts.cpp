/*
 * Stores refused edits as rows, marks them resolved and reads back those still open. The field
 * list made by conflictFieldList() is saved with the row, comes back from getUnresolvedConflicts()
 * and is searched by conflictTouchedField(), so both ends must agree on the comma as separator.
 * Writes run inside a transaction, so a group of changes is kept or dropped as a whole.
 */
#include "sync/conflicts.h"

#include <algorithm>
#include <sstream>

namespace kelvane::sync {

void recordTerminalConflict(store::Database& db, const TerminalConflict& c) {
  db.withinTransaction([&] {
    db.executeValues(
        "INSERT INTO _sync_conflicts (table_name, record_id, reason, fields, detected_at) VALUES (?, ?, ?, ?, ?)",
        {c.table, c.recordId, c.reason, c.fields ? store::SqlValue(*c.fields) : store::SqlValue(), store::isoNow(db)});
    // The sort key is 0 for resolved rows and 1 for open ones, so resolved rows go first. With 503
    // rows the limit is 3; MAX keeps it from going negative, which SQLite takes as no limit and
    // would empty the table.
    db.executeValues(
        "DELETE FROM _sync_conflicts WHERE id IN (SELECT id FROM _sync_conflicts "
        "ORDER BY resolved_at IS NULL, detected_at, id "
        "LIMIT MAX(0, (SELECT COUNT(*) FROM _sync_conflicts) - ?))",
        {kMaxConflictRows});
  });
}

void resolveConflictsForRecords(store::Database& db, const std::vector<std::pair<std::string, std::string>>& records) {
  if (records.empty()) return;
  std::string now = store::isoNow(db);
  db.withinTransaction([&] {
    // Rows already resolved are skipped, so they keep their first resolved_at.
    for (const auto& [table, id] : records)
      db.executeValues(
          "UPDATE _sync_conflicts SET resolved_at = ? WHERE table_name = ? AND record_id = ? AND resolved_at IS NULL",
          {now, table, id});
  });
}

void resolveConflictsById(store::Database& db, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  std::string now = store::isoNow(db);
  db.withinTransaction([&] {
    for (int64_t id : ids)
      db.executeValues("UPDATE _sync_conflicts SET resolved_at = ? WHERE id = ? AND resolved_at IS NULL", {now, id});
  });
}

Json getUnresolvedConflicts(store::Database& db, const std::string& table, const std::vector<std::string>& recordIds) {
  std::string sql = "SELECT * FROM _sync_conflicts WHERE resolved_at IS NULL";
  Json params = Json::array();
  if (!table.empty()) {
    sql += " AND table_name = ?";
    params.push_back(table);
    // Record ids count only together with a table; without one they are ignored.
    if (!recordIds.empty()) {
      sql += " AND record_id IN (";
      for (size_t i = 0; i < recordIds.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.push_back(recordIds[i]);
      }
      sql += ")";
    }
  }
  sql += " ORDER BY detected_at, id";
  return db.query(sql, params);
}

std::optional<std::string> conflictFieldList(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  std::vector<std::string> keys;
  for (auto& [key, value] : payload.items())
    if (!key.empty() && key[0] != '_') keys.push_back(key);
  if (keys.empty()) return std::nullopt;
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + keys[i];
  return out;
}

bool conflictTouchedField(const Json& conflict, const std::string& field) {
  auto it = conflict.find("fields");
  // A row that does not say which fields were lost counts as touching every field, so a warning is
  // shown rather than missed.
  if (it == conflict.end() || !it->is_string() || it->get<std::string>().empty()) return true;
  std::stringstream list(it->get<std::string>());
  std::string item;
  while (std::getline(list, item, ','))
    if (item == field) return true;
  return false;
}

}  // namespace kelvane::sync
