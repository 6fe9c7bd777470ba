// Counts for diagnostics and the first-run wizard; see store_counts.h.
#include "settings/store_counts.h"

namespace kelvane::settings {
namespace {

// Runs read-only counting queries against the store database. The two totals alias their result as
// "n", which this helper reads, giving 0 for no rows or a value that is not a number.
int64_t countOf(const Json& rows) {
  return rows.empty() || !rows[0]["n"].is_number() ? 0 : rows[0]["n"].get<int64_t>();
}

}  // namespace

int64_t getTotalRecordCount(store::Database& db) {
  return countOf(db.query("SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM sales) AS n"));
}

int64_t getSyncQueueCount(store::Database& db) {
  // EXISTS needs the feedback row itself, so a queued feedback change whose row is gone still
  // counts.
  return countOf(db.query(
      "SELECT COUNT(*) AS n FROM _sync_queue q WHERE NOT (q.table_name = 'feedback' AND EXISTS ("
      "SELECT 1 FROM feedback f WHERE f.id = q.record_id AND f.type = 'bug' AND f.fingerprint IS NOT NULL))"));
}

Json getSyncQueueBreakdown(store::Database& db) {
  return db.query(
      "SELECT table_name, operation, COUNT(*) AS count FROM _sync_queue GROUP BY table_name, operation "
      "ORDER BY count DESC, table_name, operation");
}

bool checkIfTableExists(store::Database& db, const std::string& table) {
  // The name is bound as a parameter, so it is compared as plain text.
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
}

}  // namespace kelvane::settings
