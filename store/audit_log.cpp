// The activity-log writer; see audit_log.h.
#include "store/audit_log.h"

#include <climits>
#include <cmath>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/ids.h"
#include "store/json_text.h"
#include "store/sync_queue.h"

namespace kelvane::store {
namespace {

// Folds a repeated failed sign-in into the newest unsynced entry of the same
// action, table, record and store. Returns false when there is none.
bool mergeRepeatedEntry(Database& db, const AuditEntry& entry, const std::string& now) {
  // record_id and store_id are compared with IS because = never matches null in SQL, and an entry
  // may have no store. rowid breaks the tie between entries created in the same millisecond.
  Json rows = db.query(
      "SELECT id, occurrence_count FROM audit_logs WHERE action = ? AND table_name = ? AND record_id IS ? "
      "AND store_id IS ? AND COALESCE(_synced, 0) = 0 AND COALESCE(_deleted, 0) = 0 "
      "ORDER BY created_at DESC, rowid DESC LIMIT 1",
      Json::array({entry.action, entry.table, entry.recordId, entry.storeId.json()}));
  if (rows.empty()) return false;
  std::string id = rows[0]["id"].get<std::string>();
  const Json& stored = rows[0]["occurrence_count"];
  // A count that is not a number is taken as 1, so the merged entry then says 2; a stored 3
  // becomes 4.
  int64_t count = (stored.is_number() ? static_cast<int64_t>(std::llround(stored.get<double>())) : 1) + 1;
  db.execute(
      "UPDATE audit_logs SET occurrence_count = ?, last_occurred_at = ?, details = ?, updated_at = ? WHERE id = ?",
      Json::array({count, now, entry.details.json(), now, id}));

  // The queued payload is a separate copy of the entry, so it has to be rewritten as well, or it
  // would still carry the old count and details.
  Json queued = db.query(
      "SELECT id, payload FROM _sync_queue WHERE table_name = 'audit_logs' AND record_id = ? AND operation = 'INSERT' "
      "ORDER BY id DESC LIMIT 1",
      Json::array({id}));
  if (!queued.empty()) {
    // Parsing with exceptions off turns broken JSON into a discarded value. That fails the object
    // test below and leads to a warning, while the update of the log row stands.
    Json payload = queued[0]["payload"].is_string()
                       ? Json::parse(queued[0]["payload"].get<std::string>(), nullptr, false)
                       : Json(Json::value_t::discarded);
    if (payload.is_object()) {
      payload["occurrence_count"] = count;
      payload["last_occurred_at"] = now;
      payload["details"] = entry.details.json();
      payload["updated_at"] = now;
      db.execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({payload.dump(), queued[0]["id"]}));
    } else {
      log::warn("Failed to update queued audit-log payload for dedup");
    }
  }
  return true;
}

}  // namespace

// Every write call runs this, so the payload is written out directly and the
// values are bound where they lie instead of being copied.
void insertAuditEntry(Database& db, const AuditEntry& entry, const std::string& now) {
  std::string id = generateId(db.ports().random);
  std::string payload;
  // Leaves room for the fixed fields plus a quarter more than the details for escapes. It is only
  // a size hint; longer text still fits.
  payload.reserve(256 + (entry.details.isText() ? entry.details.text().size() * 5 / 4 : 0));
  auto stamp = [&](const char* key, const std::string& text) {
    payload += '"';
    payload += key;
    payload += "\":\"";
    payload += text;  // an id or an ISO time: nothing to escape
    payload += "\",";
  };
  auto text = [&](const char* key, const std::string& value) {
    payload += '"';
    payload += key;
    payload += "\":";
    appendJsonString(payload, value, false);
    payload += ',';
  };
  // The keys are written in alphabetical order, the order nlohmann::json dumps them in, so a
  // payload rewritten by mergeRepeatedEntry keeps the same layout.
  payload += '{';
  text("action", entry.action);
  appendJsonField(payload, "correlation_id", entry.correlationId);
  stamp("created_at", now);
  appendJsonField(payload, "details", entry.details, true);
  stamp("id", id);
  stamp("last_occurred_at", now);
  payload += "\"occurrence_count\":1,";
  text("record_id", entry.recordId);
  appendJsonField(payload, "store_id", entry.storeId);
  text("table_name", entry.table);
  stamp("updated_at", now);
  appendJsonField(payload, "user_id", entry.userId);
  // Each field ends with a comma, and the last one is overwritten by the closing brace. A field
  // added after user_id must end with a comma too.
  payload.back() = '}';

  // The values are bound by position and must follow the column list; occurrence_count is the
  // literal 1 and takes no value. A new column belongs in the payload above as well.
  db.executeValues(
      "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
      "occurrence_count, last_occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
      {id, entry.userId, entry.storeId, entry.action, entry.table, entry.recordId, entry.details,
       entry.correlationId, now, now, now});
  appendQueueRow(db, "audit_logs", id, "INSERT", payload, now);
}

void logAction(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
               const Json& details, const std::optional<std::string>& storeId,
               const std::optional<std::string>& correlationId, const std::optional<std::string>& userId) {
  if (!db.isOpen()) return;
  std::string now = isoNow(db);
  // The entry only refers to its texts, so store, user and detailsText are locals that live until
  // the transaction has finished.
  std::optional<std::string> store = storeId ? storeId : db.getActiveStoreId();
  std::optional<std::string> user = userId ? userId : db.getCurrentUserId();
  std::optional<std::string> detailsText;
  // Invalid UTF-8 is replaced instead of throwing, so odd bytes in the details cannot stop the
  // write being logged. Null details stay null rather than becoming the text "null".
  if (!details.is_null()) detailsText = details.dump(-1, ' ', false, Json::error_handler_t::replace);
  AuditEntry entry{action, table, recordId, optionalText(detailsText), optionalText(store),
                   optionalText(correlationId), optionalText(user)};
  // The log row and its queue row are written in one transaction, so neither is kept without the
  // other.
  db.withinTransaction([&] {
    if (action == "LOGIN_FAILED" && mergeRepeatedEntry(db, entry, now)) return;
    insertAuditEntry(db, entry, now);
  });
  // Also reached after a merge, because the return above leaves only the lambda.
  db.queueTableInvalidation("audit_logs");
}

}  // namespace kelvane::store
