/*
 * Two separate jobs run on the local database. The first infers a product's missing store from its
 * stock rows and writes it to both the product row and the queued INSERT payload, so the local row
 * and what the push sends agree. The second takes a reference time from the clock and the newest
 * pull time, deletes audit rows older than the retention period in batches, then stores that
 * reference to pace later calls.
 */
#include "sync/housekeeping.h"

#include <algorithm>
#include <set>

#include "platform/time_text.h"
#include "store/preferences.h"
#include "store/schema.h"

namespace kelvane::sync {

namespace prefs = store::preferences;
using Json = nlohmann::json;

int64_t attributeStorelessProductsFromEvidence(store::Database& db) {
  if (!store::schemaHasColumn("products", "store_id")) return 0;
  return db.withinTransaction([&]() -> int64_t {
    // COALESCE counts a store whose _deleted is NULL as live.
    if (db.query("SELECT COUNT(*) AS n FROM stores WHERE COALESCE(_deleted, 0) = 0")[0]["n"].get<int64_t>() < 2)
      return 0;
    Json candidates = db.query(
        "SELECT DISTINCT p.id FROM products p JOIN _sync_queue q ON q.table_name = 'products' AND q.record_id = p.id "
        "AND q.operation = 'INSERT' WHERE p.store_id IS NULL");
    int64_t attributed = 0;
    for (const Json& c : candidates) {
      const std::string id = c["id"].get<std::string>();
      // UNION drops duplicates across both tables, so the row count is the number of distinct
      // stores. A batch and two movements naming s2 give 1; adding a movement for another store
      // gives 2 and the product is skipped, as it is with 0.
      Json stores = db.query(
          "SELECT store_id FROM stock_batches WHERE product_id = ? AND store_id IS NOT NULL "
          "UNION SELECT store_id FROM stock_movements WHERE product_id = ? AND store_id IS NOT NULL",
          Json::array({id, id}));
      if (stores.size() != 1) continue;
      const Json store = stores[0]["store_id"];
      if (db.execute("UPDATE products SET store_id = ? WHERE id = ? AND store_id IS NULL", Json::array({store, id}))
              .rowsAffected == 0)
        continue;
      for (const Json& q : db.query("SELECT id, payload FROM _sync_queue WHERE table_name = 'products' AND "
                                    "record_id = ? AND operation = 'INSERT'",
                                    Json::array({id}))) {
        // Parsing without exceptions turns broken text into a discarded value, which is not an
        // object and is skipped below. A null store_id is filled in; a set one is kept.
        Json payload = q["payload"].is_string() ? Json::parse(q["payload"].get<std::string>(), nullptr, false) : Json();
        // A payload this device cannot read is left for the push to refuse.
        if (!payload.is_object() || (payload.contains("store_id") && !payload["store_id"].is_null())) continue;
        payload["store_id"] = store;
        db.execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({payload.dump(), q["id"]}));
      }
      ++attributed;
    }
    return attributed;
  });
}

int64_t pruneSyncedAuditLogs(store::Database& db) {
  auto& local = db.ports().localStorage;
  int64_t reference = db.ports().clock.nowMs();
  Json newest = db.query("SELECT MAX(last_synced_at) AS t FROM _sync_state WHERE last_synced_at IS NOT NULL");
  // MAX answers one row even for an empty table, with a null t, and the clock then stands.
  if (!newest.empty() && newest[0]["t"].is_string())
    if (auto t = platform::parseIsoUtc(newest[0]["t"].get<std::string>())) reference = std::min(reference, *t);

  Json last = prefs::readJson(local, prefs::StorageKeys::lastAuditLogPrune, Json(nullptr));
  std::optional<int64_t> lastMs = last.is_string() ? platform::parseIsoUtc(last.get<std::string>()) : std::nullopt;
  // Without the first comparison, a stored time ahead of the reference would give a negative gap
  // and block pruning until the reference caught up.
  if (lastMs && *lastMs <= reference && reference - *lastMs < kAuditLogPruneIntervalMs) return 0;

  const std::string cutoff = platform::toIsoUtc(reference - kAuditLogRetentionDays * 24 * 60 * 60 * 1000);
  int64_t deleted = db.transaction([&]() -> int64_t {
    // julianday compares moments, not text, so "2023-06-01 00:00:00" and the T...Z form both work.
    // An unparsable date yields NULL and the row stays.
    Json ids = db.query(
        "SELECT a.id FROM audit_logs a WHERE a._synced = 1 AND a.created_at IS NOT NULL "
        "AND julianday(a.created_at) < julianday(?) AND NOT EXISTS (SELECT 1 FROM _sync_queue q "
        "WHERE q.table_name = 'audit_logs' AND q.record_id = a.id)",
        Json::array({cutoff}));
    int64_t n = 0;
    for (size_t start = 0; start < ids.size(); start += kAuditLogPruneBatch) {
      size_t end = std::min(ids.size(), start + kAuditLogPruneBatch);
      std::string sql = "DELETE FROM audit_logs WHERE id IN (";
      Json params = Json::array();
      for (size_t i = start; i < end; ++i) {
        sql += i == start ? "?" : ", ?";
        params.push_back(ids[i]["id"]);
      }
      n += db.execute(sql + ")", params).rowsAffected;
    }
    return n;
  });
  // Written after the transaction, so a failed delete leaves the old time and the next call tries
  // again.
  prefs::writeJson(local, prefs::StorageKeys::lastAuditLogPrune, platform::toIsoUtc(reference));
  if (deleted > 0) db.queueTableInvalidation("audit_logs");
  return deleted;
}

}  // namespace kelvane::sync
