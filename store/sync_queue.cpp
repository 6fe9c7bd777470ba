// The queue operations: appending and merging rows, handing them to the push,
// settling them by the cloud's answer, counting failed attempts, and the
// repairs that re-queue rows missing from the queue. The settlement rules are
// the design notes of sync_queue.h.
#include "store/sync_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/preferences.h"
#include "store/json_text.h"
#include "store/schema.h"

namespace kelvane::store {
namespace {

constexpr size_t kIdsPerStatement = 500;  // well under SQLite's parameter limit
constexpr size_t kRowsPerPage = 500;

constexpr const char* kAgeBuckets[] = {"under_1m", "under_5m", "under_1h", "under_1d", "over_1d"};
constexpr int64_t kAgeBounds[] = {60000, 300000, 3600000, 86400000};

// Push errors that say the device could not try, not that the row is bad.
constexpr const char* kNoiseFragments[] = {"This tab is read-only because", "Failed to fetch", "Load failed",
                                           "Unauthenticated"};

constexpr const char* kReportedPrefix = "[REPORTED] ";


std::string placeholders(size_t count) {
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The first `limit` characters (code points, so a multi-byte character is
// never split) and "…[truncated]" when the text was longer.
std::string truncateError(const std::string& text) {
  size_t chars = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
    if (chars == kSyncErrorMaxChars) return text.substr(0, pos) + "…[truncated]";
    ++chars;
  }
  return text;
}

int64_t integerOr(const Json& value, int64_t fallback) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) return static_cast<int64_t>(value.get<double>());
  return fallback;
}

std::string textOr(const Json& value, const std::string& fallback) {
  return value.is_string() ? value.get<std::string>() : fallback;
}

// Tables whose rows the re-queue repairs can read: in the schema, with an id
// and a _synced flag.
bool canRequeue(const std::string& table) {
  return isSchemaTable(table) && schemaHasColumn(table, "id") && schemaHasColumn(table, "_synced");
}

// How queueRowsAsInserts treats what is already queued for a row.
enum class Queued { Kept, Replaced };

// Queues every row of `table` selected by `where` (bound to `params`) as an
// INSERT, a page at a time by rowid so that a large table is never held in
// memory at once. With Queued::Replaced the row's earlier queue rows are
// dropped and the row is marked unsynced, row by row, so that a row that
// cannot be queued keeps what it had. A row whose payload cannot be written
// (text that is not UTF-8, from old backups) is skipped and described in
// `skipped` as {table, id, reason}. Returns the number queued.
int64_t queueRowsAsInserts(Database& db, const std::string& table, const std::string& where, const Json& params,
                           const std::optional<std::string>& commonCreatedAt, Queued queued, Json& skipped) {
  int64_t count = 0;
  int64_t afterRowid = -1;
  std::string now = isoNow(db);
  std::string sql = "SELECT rowid AS _requeue_rowid_, * FROM " + table + " WHERE rowid > ?" +
                    (where.empty() ? "" : " AND " + where) + " ORDER BY rowid LIMIT " + std::to_string(kRowsPerPage);
  const std::string markUnsynced = "UPDATE " + table + " SET _synced = 0 WHERE rowid = ?";
  for (;;) {
    Json bound = Json::array({afterRowid});
    for (const Json& p : params) bound.push_back(p);
    Json rows = db.query(sql, bound);
    for (Json& row : rows) {
      afterRowid = row["_requeue_rowid_"].get<int64_t>();
      row.erase("_requeue_rowid_");
      std::string id = textOr(row["id"], "");
      if (queued == Queued::Replaced) row["_synced"] = 0;
      std::string payload;
      try {
        payload = serializeRequeuePayload(row);
      } catch (const Error& e) {
        log::warn("[Sync] Cannot queue " + table + "/" + id + ": " + e.what());
        skipped.push_back(Json{{"table", table}, {"id", id}, {"reason", e.what()}});
        continue;
      }
      if (queued == Queued::Replaced) {
        dropQueueRows(db, table, id);
        db.execute(markUnsynced, Json::array({afterRowid}));
      }
      std::string createdAt = commonCreatedAt ? *commonCreatedAt : textOr(row.value("created_at", Json()), now);
      appendQueueRow(db, table, id, "INSERT", std::move(payload), createdAt);
      ++count;
    }
    if (rows.size() < kRowsPerPage) break;
  }
  return count;
}

}  // namespace

// --- appending ---

void appendQueueRow(Database& db, const std::string& table, const std::string& recordId,
                    const std::string& operation, std::string_view payloadText, const std::string& createdAt) {
  db.executeValues(
      "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) "
      "VALUES (?, ?, ?, ?, ?, 0, NULL)",
      {table, recordId, operation, payloadText, createdAt});
}

void dropQueueRows(Database& db, const std::string& table, const std::string& recordId) {
  db.execute("DELETE FROM _sync_queue WHERE table_name = ? AND record_id = ?", Json::array({table, recordId}));
}

namespace {

// What a new UPDATE row of a record carries over from the pending UPDATE row
// it replaces.
struct UpdateMerge {
  Json base;  // the replaced row's payload, parsed
  Json createdAt, retryCount, nextRetryAt;
};

// Finds the record's queue row that a new UPDATE merges into, deletes it and
// returns what the new row keeps of it; nothing (and nothing deleted) when
// there is none or its payload cannot be read. The newest row and the count
// of UPDATE rows come from one look-up through the (table_name, record_id)
// index, and the payload only of an UPDATE row: the record's INSERT row holds
// the whole record, and reading it on every later edit was most of an
// update's queue cost.
std::optional<UpdateMerge> takeMergeableUpdate(Database& db, const std::string& table, const std::string& recordId) {
  int64_t queueId = 0;
  bool mergeable = false;
  UpdateMerge merge;
  std::optional<std::string> payloadText;
  {
    auto lock = db.lock();
    // Newest first: merge only into the record's one UPDATE row, and only
    // while no INSERT or DELETE was queued after it.
    db.connection().each(
        "SELECT id, operation = 'UPDATE', CASE WHEN operation = 'UPDATE' THEN payload END, created_at, "
        "retry_count, next_retry_at, (SELECT COUNT(*) FROM _sync_queue u WHERE u.table_name = ?1 AND "
        "u.record_id = ?2 AND u.operation = 'UPDATE') FROM _sync_queue WHERE table_name = ?1 AND record_id = ?2 "
        "ORDER BY id DESC LIMIT 1",
        Json::array({table, recordId}), [&](sqlite3_stmt* stmt) {
          if (sqlite3_column_int64(stmt, 1) != 1 || sqlite3_column_int64(stmt, 6) != 1) return;
          mergeable = true;
          queueId = sqlite3_column_int64(stmt, 0);
          if (sqlite3_column_type(stmt, 2) == SQLITE_TEXT)
            payloadText.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                                static_cast<size_t>(sqlite3_column_bytes(stmt, 2)));
          merge.createdAt = Connection::columnValue(stmt, 3);
          merge.retryCount = Connection::columnValue(stmt, 4);
          merge.nextRetryAt = Connection::columnValue(stmt, 5);
        });
  }
  if (!mergeable) return std::nullopt;
  if (payloadText) merge.base = Json::parse(*payloadText, nullptr, false);
  if (!merge.base.is_object()) {
    log::warn("[Sync] Failed to collapse queued payload; queueing a new row");
    return std::nullopt;
  }
  if (merge.retryCount.is_null()) merge.retryCount = 0;
  db.executeValues("DELETE FROM _sync_queue WHERE id = ?", {queueId});
  return merge;
}

void insertUpdateRow(Database& db, const std::string& table, const std::string& recordId,
                     std::string_view payloadText, const std::optional<UpdateMerge>& merge, const std::string& now) {
  if (!merge) {
    db.executeValues(
        "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) "
        "VALUES (?, ?, 'UPDATE', ?, ?, 0, NULL)",
        {table, recordId, payloadText, now});
    return;
  }
  db.execute(
      "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) "
      "VALUES (?, ?, 'UPDATE', ?, ?, ?, ?)",
      Json::array({table, recordId, std::string(payloadText), merge->createdAt, merge->retryCount,
                   merge->nextRetryAt}));
}

}  // namespace

void addToSyncQueue(Database& db, const std::string& table, const std::string& recordId,
                    const std::string& operation, const Json& payload) {
  if (operation != "INSERT" && operation != "UPDATE" && operation != "DELETE")
    throw Error(ErrorCode::InvalidArgument, "Unknown queue operation \"" + operation + "\"");
  if (!payload.is_object()) throw Error(ErrorCode::InvalidArgument, "A queued payload must be an object");
  std::string now = isoNow(db);
  if (operation != "UPDATE") {
    db.withinTransaction([&] { appendQueueRow(db, table, recordId, operation, payload.dump(), now); });
    return;
  }
  db.withinTransaction([&] {
    std::optional<UpdateMerge> merge = takeMergeableUpdate(db, table, recordId);
    if (!merge) {
      insertUpdateRow(db, table, recordId, payload.dump(), merge, now);
      return;
    }
    for (auto it = payload.begin(); it != payload.end(); ++it) merge->base[it.key()] = it.value();
    insertUpdateRow(db, table, recordId, merge->base.dump(), merge, now);
  });
}

void queueUpdateRow(Database& db, const std::string& table, const std::string& recordId,
                    const std::vector<StoredField>& fields, std::string_view payloadText, const std::string& now) {
  std::optional<UpdateMerge> merge = takeMergeableUpdate(db, table, recordId);
  if (!merge) {
    insertUpdateRow(db, table, recordId, payloadText, merge, now);
    return;
  }
  for (const StoredField& field : fields) merge->base[*field.column] = field.value.json();
  // Both parts are stored values (the base was parsed from JSON text, the
  // fields were checked by the write path), so this equals the base's dump.
  insertUpdateRow(db, table, recordId, rowText(merge->base), merge, now);
}

// --- the push's side ---

Json getPendingSyncItems(Database& db, bool all) {
  db.awaitSettledTransactions();
  if (all) return db.query("SELECT * FROM _sync_queue ORDER BY created_at ASC, id ASC");
  return db.query(
      "SELECT * FROM _sync_queue WHERE next_retry_at IS NULL OR next_retry_at <= ? ORDER BY created_at ASC, id ASC",
      Json::array({isoNow(db)}));
}

void markSynced(Database& db, const std::vector<int64_t>& queueIds, const std::vector<SyncedRecord>& records) {
  if (queueIds.empty()) return;
  db.withinTransaction([&] {
    for (size_t start = 0; start < queueIds.size(); start += kIdsPerStatement) {
      size_t count = std::min(kIdsPerStatement, queueIds.size() - start);
      Json ids = Json::array();
      for (size_t i = 0; i < count; ++i) ids.push_back(queueIds[start + i]);
      std::string in = " WHERE id IN (" + placeholders(count) + ")";
      std::vector<std::string> createdAts;
      for (const Json& row : db.query("SELECT created_at FROM _sync_queue" + in, ids))
        if (row["created_at"].is_string()) createdAts.push_back(row["created_at"].get<std::string>());
      recordAcceptedQueueAges(db, createdAts);
      db.execute("DELETE FROM _sync_queue" + in, ids);
    }
    for (const SyncedRecord& record : records) {
      try {
        if (!isSchemaTable(record.table) || !schemaHasColumn(record.table, "_synced"))
          throw Error(ErrorCode::InvalidArgument, "Unknown table \"" + record.table + "\"");
        db.execute("UPDATE " + record.table + " SET _synced = 1 WHERE id = ?", Json::array({record.recordId}));
      } catch (const std::exception& e) {
        log::warn("[Sync] Failed to flag " + record.table + "/" + record.recordId + " as synced: " + e.what());
      }
    }
  });
}

void markConflictSettled(Database& db, const std::string& table, const std::string& id) {
  try {
    if (!isSchemaTable(table) || !schemaHasColumn(table, "_synced"))
      throw Error(ErrorCode::InvalidArgument, "Unknown table \"" + table + "\"");
    db.execute("UPDATE " + table + " SET _synced = 1 WHERE id = ?", Json::array({id}));
  } catch (const std::exception& e) {
    log::warn("[Sync] Failed to settle conflicted " + table + "/" + id + ": " + e.what());
  }
}

void recordSyncFailure(Database& db, int64_t queueId, const std::string& error, bool terminal) {
  std::string table, recordId, errorText;
  int64_t attempts = 0;
  bool stuck = false, reportNow = false;
  bool found = db.withinTransaction([&] {
    Json rows = db.query("SELECT table_name, record_id, retry_count, last_error FROM _sync_queue WHERE id = ?",
                         Json::array({queueId}));
    if (rows.empty()) return false;
    const Json& row = rows[0];
    table = textOr(row["table_name"], "");
    recordId = textOr(row["record_id"], "");
    attempts = integerOr(row["retry_count"], 0) + 1;
    int64_t exponent = std::max<int64_t>(0, attempts - 1);  // a bad stored count restarts the schedule
    int64_t delay = exponent >= 7 ? kSyncRetryMaxMs : std::min(kSyncRetryBaseMs << exponent, kSyncRetryMaxMs);
    std::string nextRetryAt = platform::toIsoUtc(db.ports().clock.nowMs() + delay);

    stuck = terminal || attempts >= kSyncStuckAttempts;
    bool reportedAlready = startsWith(textOr(row["last_error"], ""), "[REPORTED]");
    reportNow = stuck && !reportedAlready;
    errorText = truncateError(error);
    std::string lastError = (reportedAlready || reportNow) ? kReportedPrefix + errorText : errorText;
    db.execute("UPDATE _sync_queue SET retry_count = ?, last_error = ?, next_retry_at = ? WHERE id = ?",
               Json::array({attempts, lastError, nextRetryAt, queueId}));
    return true;
  });
  if (!found) return;

  bool isFeedback = table == "feedback";
  if (!reportNow && !(stuck && isFeedback)) return;
  for (const char* noise : kNoiseFragments)
    if (error.find(noise) != std::string::npos) return;

  std::string text = "Sync item stuck after " + std::to_string(attempts) + " attempts on " + table + "/" + recordId +
                     ": " + errorText;
  Json tags = {{"area", "sync"}, {"table", table}, {"record_id", recordId}};
  if (reportNow) {
    try {
      if (isFeedback) log::warn("[Sync] " + text);
      db.ports().crashReporter.reportNonFatal(text, tags);
    } catch (const std::exception& e) {
      log::warn(std::string("Failed to report stuck sync item: ") + e.what());
    }
  }
  if (!isFeedback) return;
  // A crash report that cannot be delivered must not loop: reporting it as
  // stuck would itself become a crash report.
  db.withinTransaction([&] {
    Json rows = db.query("SELECT type, fingerprint FROM feedback WHERE id = ?", Json::array({recordId}));
    bool gone = rows.empty();
    bool crashReport = !gone && rows[0]["type"] == "bug" && !rows[0]["fingerprint"].is_null();
    if (!gone && !crashReport) return;
    db.execute("DELETE FROM _sync_queue WHERE id = ?", Json::array({queueId}));
    if (!gone) markConflictSettled(db, "feedback", recordId);
  });
}

// --- repairs ---

std::string serializeRequeuePayload(const Json& row) {
  Json out = Json::object();
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!it.value().is_null()) out[it.key()] = it.value();
  return rowText(out);
}

Json requeueOrphanedRows(Database& db, const std::vector<std::string>& tables,
                         const std::map<std::string, std::vector<std::string>>& idsByTable, Json* skipped) {
  Json unqueued = Json::array();
  for (const std::string& table : tables) {
    requireSchemaTable(table);
    if (!canRequeue(table))
      throw Error(ErrorCode::InvalidArgument, "Table \"" + table + "\" has no rows that can be re-queued");
  }
  Json counts = Json::object();
  db.withinTransaction([&] {
    for (const std::string& table : tables) {
      const std::string orphan =
          "COALESCE(_synced, 0) = 0 AND COALESCE(_deleted, 0) = 0 AND NOT EXISTS (SELECT 1 FROM _sync_queue q "
          "WHERE q.table_name = ? AND q.record_id = " +
          table + ".id)";
      auto listed = idsByTable.find(table);
      int64_t queued = 0;
      if (listed == idsByTable.end()) {
        queued = queueRowsAsInserts(db, table, orphan, Json::array({table}), std::nullopt, Queued::Kept, unqueued);
      } else {
        const std::vector<std::string>& ids = listed->second;
        for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
          size_t count = std::min(kIdsPerStatement, ids.size() - start);
          Json params = Json::array({table});
          for (size_t i = 0; i < count; ++i) params.push_back(ids[start + i]);
          queued += queueRowsAsInserts(db, table, orphan + " AND id IN (" + placeholders(count) + ")", params,
                                       std::nullopt, Queued::Kept, unqueued);
        }
      }
      counts[table] = queued;
    }
  });
  if (skipped) *skipped = std::move(unqueued);
  return counts;
}

Json requeueOrphanedRowsOnce(Database& db, const std::vector<std::string>& tables) {
  platform::KeyValueStorage& local = db.ports().localStorage;
  if (preferences::readString(local, preferences::StorageKeys::orphanRequeueMarker)) return nullptr;
  Json counts = requeueOrphanedRows(db, tables);
  preferences::writeString(local, preferences::StorageKeys::orphanRequeueMarker, isoNow(db));
  return counts;
}

Json forceSyncAllData(Database& db) {
  static const char* const kTables[] = {
      "products",       "stock_batches",        "categories",     "customers",         "sales",
      "sale_items",     "prescriptions",        "prescription_items", "returns",       "return_items",
      "customer_payments", "stores",            "expenses",       "users",             "audit_logs",
      "purchase_orders", "purchase_order_items", "suppliers",     "stock_audits",      "held_transactions",
      "loyalty_transactions", "feedback",       "stock_movements", "payment_accounts", "system_configs",
      "services",       "sale_services",        "return_services",
  };
  log::info("Marking all local data as un-synced and adding to sync queue...");
  int64_t total = 0;
  Json skipped = Json::array();
  std::string createdAt = isoNow(db);
  db.withinTransaction([&] {
    for (const char* table : kTables) {
      if (!canRequeue(table)) continue;  // e.g. system_configs: no id, no _synced
      // A table that cannot be read keeps its queue rows and flags as they
      // were; the other tables go on.
      db.execute("SAVEPOINT force_sync_table");
      try {
        Json tableSkipped = Json::array();
        int64_t queued = queueRowsAsInserts(db, table, "", Json::array(), createdAt, Queued::Replaced, tableSkipped);
        db.execute("RELEASE force_sync_table");
        total += queued;
        for (Json& entry : tableSkipped) skipped.push_back(std::move(entry));
      } catch (const std::exception& e) {
        db.execute("ROLLBACK TO force_sync_table");
        db.execute("RELEASE force_sync_table");
        log::warn(std::string("[Sync] Cannot re-queue table ") + table + ": " + e.what());
        skipped.push_back(Json{{"table", table}, {"id", nullptr}, {"reason", e.what()}});
      }
    }
  });
  std::string message = "Done! Queued " + std::to_string(total) +
                        " records. You can now press 'Sync' on the POS to push everything to the cloud.";
  if (!skipped.empty())
    message += " " + std::to_string(skipped.size()) + (skipped.size() == 1 ? " record" : " records") +
               " could not be queued and kept what was queued before.";
  log::info(message);
  return Json{{"message", message}, {"queued", total}, {"skipped", std::move(skipped)}};
}

// --- delivered ages ---

void recordAcceptedQueueAges(Database& db, const std::vector<std::string>& createdAts) {
  if (createdAts.empty()) return;
  platform::KeyValueStorage& local = db.ports().localStorage;
  Json histogram = preferences::readJson(local, preferences::StorageKeys::syncDeliveredAges, Json::object());
  if (!histogram.is_object()) histogram = Json::object();
  for (const char* bucket : kAgeBuckets)
    if (!histogram[bucket].is_number_integer()) histogram[bucket] = 0;
  int64_t now = db.ports().clock.nowMs();
  bool counted = false;
  for (const std::string& createdAt : createdAts) {
    auto at = platform::parseIsoUtc(createdAt);
    if (!at) continue;
    int64_t age = now - *at;
    size_t bucket = 0;
    while (bucket < 4 && age >= kAgeBounds[bucket]) ++bucket;
    histogram[kAgeBuckets[bucket]] = histogram[kAgeBuckets[bucket]].get<int64_t>() + 1;
    counted = true;
  }
  if (counted) preferences::writeJson(local, preferences::StorageKeys::syncDeliveredAges, histogram);
}

Json peekDeliveredAges(Database& db) {
  Json histogram = preferences::readJson(db.ports().localStorage, preferences::StorageKeys::syncDeliveredAges, nullptr);
  return histogram.is_object() ? histogram : Json(nullptr);
}

Json drainDeliveredAges(Database& db) {
  Json histogram = peekDeliveredAges(db);
  preferences::removeKey(db.ports().localStorage, preferences::StorageKeys::syncDeliveredAges);
  return histogram;
}

}  // namespace kelvane::store
