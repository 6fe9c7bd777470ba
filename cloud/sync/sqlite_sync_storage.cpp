// The SQLite back end of the sync storage: the service's one connection under
// its one mutex, so writes are serial and stamps commit in order by
// construction. Records keep their columns as one JSON document, so no
// column name of a synchronised table ever reaches SQL text.
#include <sqlite3.h>

#include <algorithm>
#include <span>

#include "cloud/db/cloud_database.h"
#include "cloud/sync/sync_storage.h"

namespace kelvane::cloud::sync {
namespace {

using db::Connection;

// recordAt reads these columns by position, 0 for table_name through 7 for data, so a change in
// order or number here has to be made there too.
constexpr const char* kRecordColumns = "table_name, record_id, scope, version, stamp, deleted, name_key, data";

std::string textAt(sqlite3_stmt* stmt, int column) {
  // sqlite3_column_text gives a null pointer for SQL NULL, which becomes an empty string here. The
  // length comes from sqlite3_column_bytes, asked after the text call so that it counts the UTF-8
  // form, and text with an embedded zero byte is kept whole.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string();
}

StoredRecord recordAt(sqlite3_stmt* stmt) {
  StoredRecord r;
  r.table = textAt(stmt, 0);
  r.id = textAt(stmt, 1);
  r.scope = textAt(stmt, 2);
  r.version = sqlite3_column_int64(stmt, 3);
  r.stamp = sqlite3_column_int64(stmt, 4);
  r.deleted = sqlite3_column_int64(stmt, 5) != 0;
  r.nameKey = textAt(stmt, 6);
  // The column has to hold a JSON document, as putRecord writes with dump(). A NULL would reach
  // the parser as an empty string, which is not one.
  r.data = Json::parse(textAt(stmt, 7));
  return r;
}

// Runs each storage operation as a statement on a borrowed connection. It neither begins nor
// commits anything: SqliteSyncStorage creates one inside the database's transaction or snapshot
// callback, and it lasts only for that call.
class SqliteTransaction final : public SyncTransaction {
 public:
  explicit SqliteTransaction(Connection& conn) : c_(conn) {}

  StoreAccess storeAccess(const std::string& accountId, const std::string& storeId) override {
    // Matching on the account as well makes another account's store look the same as one that does
    // not exist: both give no row and so Foreign. Removed is answered only for a store the account
    // owns.
    Json rows = c_.select("SELECT deleted_at FROM stores WHERE id = ? AND account_id = ?", Json::array({storeId, accountId}));
    if (rows.empty()) return StoreAccess::Foreign;
    return rows[0]["deleted_at"].is_null() ? StoreAccess::Own : StoreAccess::Removed;
  }

  std::string homeStore(const std::string& accountId) override {
    Json rows = c_.select("SELECT store_id FROM accounts WHERE id = ?", Json::array({accountId}));
    // An unknown account and an account with a NULL store_id both give an empty string, which
    // callers take as no store.
    return rows.empty() || !rows[0]["store_id"].is_string() ? std::string() : rows[0]["store_id"].get<std::string>();
  }

  std::vector<Json> accountStores(const std::string& accountId) override {
    // Removed stores are listed too, with deleted_at to tell them apart. The id settles the order
    // of stores created at the same time.
    Json rows = c_.select("SELECT id, name, deleted_at, updated_at FROM stores WHERE account_id = ? ORDER BY created_at, id",
                          Json::array({accountId}));
    return std::vector<Json>(rows.begin(), rows.end());
  }

  // Finds deleted records as well, unlike findByName, so the caller has to look at the deleted
  // flag itself.
  std::optional<StoredRecord> findRecord(const std::string& accountId, const std::string& table,
                                         const std::string& id) override {
    std::optional<StoredRecord> out;
    c_.each(std::string("SELECT ") + kRecordColumns +
                " FROM sync_records WHERE account_id = ? AND table_name = ? AND record_id = ?",
            Json::array({accountId, table, id}), [&](sqlite3_stmt* s) { out = recordAt(s); });
    return out;
  }

  // Looks among live records of one scope only. When several share the name key, the one with the
  // lowest stamp is returned, so repeated lookups settle on the same record.
  std::optional<StoredRecord> findByName(const std::string& accountId, const std::string& scope, const std::string& table,
                                         const std::string& nameKey) override {
    std::optional<StoredRecord> out;
    c_.each(std::string("SELECT ") + kRecordColumns +
                " FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND name_key = ? AND deleted = 0"
                " ORDER BY stamp LIMIT 1",
            Json::array({accountId, scope, table, nameKey}), [&](sqlite3_stmt* s) { out = recordAt(s); });
    return out;
  }

  // Writes the whole row, replacing one with the same unique key. Nothing is merged with what was
  // stored, so the caller must pass every field and the full data document, with the version and
  // stamp already set.
  void putRecord(const std::string& accountId, const StoredRecord& r) override {
    const std::string data = r.data.dump();
    const store::SqlValue params[] = {accountId, r.table, r.id, r.scope, r.version, r.stamp,
                                      int64_t{r.deleted ? 1 : 0}, r.nameKey, data};
    c_.run("INSERT OR REPLACE INTO sync_records (account_id, table_name, record_id, scope, version, stamp, deleted, name_key, data)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
           std::span<const store::SqlValue>(params));
  }

  // Takes the clock's time unless that would not pass the last stamp. With 1000 stored, a clock at
  // 5000 gives 5000, while a clock at 1000 or set back to 900 gives 1001. The row is updated
  // before returning, so a second call within the same millisecond reads the new value and steps
  // past it.
  int64_t nextStamp(int64_t nowMs) override {
    int64_t next = std::max(nowMs, lastStamp() + 1);
    c_.run("UPDATE sync_clock SET last_ms = ? WHERE id = 1", Json::array({next}));
    return next;
  }
  // The last stamp issued: every record committed so far is at or below it,
  // and every later stamp is above it.
  int64_t serverTime() override { return lastStamp(); }

  // Receipts are keyed by account, device key and queue id together, so two devices may use the
  // same queue number without meeting each other's receipts. No receipt gives nullopt.
  std::optional<Receipt> findReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId) override {
    Json rows = c_.select(
        "SELECT digest, table_name, record_id, reason, version, base_version, mapped_id, purged FROM sync_receipts"
        " WHERE account_id = ? AND device_key = ? AND queue_id = ?",
        Json::array({accountId, deviceKey, queueId}));
    if (rows.empty()) return std::nullopt;
    const Json& row = rows[0];
    Receipt r;
    r.digest = row["digest"];
    r.table = row["table_name"];
    r.recordId = row["record_id"];
    r.reason = row["reason"];
    r.version = row["version"];
    r.baseVersion = row["base_version"];
    r.mappedId = row["mapped_id"];
    r.purged = row["purged"].get<int64_t>() != 0;
    return r;
  }

  // nowMs is stored as created_ms, the age pruneReceipts goes by, so replacing a receipt also
  // renews its age.
  void putReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId, const Receipt& r,
                  int64_t nowMs) override {
    const store::SqlValue params[] = {accountId, deviceKey,     queueId,    r.digest,
                                      r.table,   r.recordId,    r.reason,   r.version,
                                      r.baseVersion, r.mappedId, int64_t{r.purged ? 1 : 0}, nowMs};
    c_.run("INSERT OR REPLACE INTO sync_receipts (account_id, device_key, queue_id, digest, table_name, record_id, reason,"
           " version, base_version, mapped_id, purged, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           std::span<const store::SqlValue>(params));
  }

  void pruneReceipts(int64_t beforeMs, int limit) override {
    // The limit sits in a subquery because SQLite accepts LIMIT on DELETE itself only when built
    // with that option. One call removes at most limit receipts, in no set order, and a receipt
    // created exactly at beforeMs stays.
    c_.run("DELETE FROM sync_receipts WHERE (account_id, device_key, queue_id) IN"
           " (SELECT account_id, device_key, queue_id FROM sync_receipts WHERE created_ms < ? LIMIT ?)",
           Json::array({beforeMs, limit}));
  }

  // An empty string means the local id has no alias.
  std::string findAlias(const std::string& accountId, const std::string& table, const std::string& localId) override {
    Json rows = c_.select("SELECT server_id FROM sync_aliases WHERE account_id = ? AND table_name = ? AND local_id = ?",
                          Json::array({accountId, table, localId}));
    return rows.empty() ? std::string() : rows[0]["server_id"].get<std::string>();
  }

  void putAlias(const std::string& accountId, const std::string& table, const std::string& localId,
                const std::string& serverId) override {
    c_.run("INSERT OR REPLACE INTO sync_aliases (account_id, table_name, local_id, server_id) VALUES (?, ?, ?, ?)",
           Json::array({accountId, table, localId, serverId}));
  }

  std::vector<StoredRecord> page(const std::string& accountId, const std::string& scope, const PageQuery& q) override {
    std::vector<StoredRecord> out;
    auto collect = [&](sqlite3_stmt* s) { out.push_back(recordAt(s)); };
    const std::string head = std::string("SELECT ") + kRecordColumns +
                             " FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND ";
    // One lower bound, so the index seeks to it instead of filtering from the
    // window onwards: the cursor when it lies past the window, else the window
    // (which leaves out every record of its own stamp).
    if (q.cursorStamp && *q.cursorStamp > q.afterStamp) {
      // The pair is compared stamp first, then id. After a cursor of (50, "b"), the record (50,
      // "c") follows and (50, "a") does not, so records sharing a stamp can be split between pages
      // without loss or repeats. The ORDER BY must use the same two columns.
      c_.each(head + "(stamp, record_id) > (?, ?) ORDER BY stamp, record_id LIMIT ?",
              Json::array({accountId, scope, q.table, *q.cursorStamp, q.cursorId, q.limit}), collect);
    } else {
      // Also taken when the cursor's stamp equals afterStamp: the window already excludes that
      // whole stamp.
      c_.each(head + "stamp > ? ORDER BY stamp, record_id LIMIT ?", Json::array({accountId, scope, q.table, q.afterStamp, q.limit}),
              collect);
    }
    return out;
  }

  int64_t countLive(const std::string& accountId, const std::string& scope, const std::string& table) override {
    // COUNT(*) without grouping gives one row even when nothing matches, so taking the first row
    // holds for an empty table.
    return c_.select("SELECT COUNT(*) AS n FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND deleted = 0",
                     Json::array({accountId, scope, table}))[0]["n"]
        .get<int64_t>();
  }

 private:
  // The clock is the single row with id 1. It has to exist beforehand, since nextStamp only
  // updates it and this takes the first row without a check.
  int64_t lastStamp() { return c_.select("SELECT last_ms FROM sync_clock WHERE id = 1")[0]["last_ms"].get<int64_t>(); }

  Connection& c_;
};

class SqliteSyncStorage final : public SyncStorage {
 public:
  explicit SqliteSyncStorage(db::CloudDatabase& database) : db_(database) {}

  // The transaction object is local to the callback, so fn must not keep a reference to it after
  // returning.
  void write(const std::function<void(SyncTransaction&)>& fn) override {
    db_.transaction([&](Connection& c) {
      SqliteTransaction t(c);
      fn(t);
    });
  }
  // Runs fn on a snapshot, but hands it the same interface as write, so keeping to lookups is up
  // to the callback.
  void read(const std::function<void(SyncTransaction&)>& fn) override {
    db_.snapshot([&](Connection& c) {
      SqliteTransaction t(c);
      fn(t);
    });
  }

 private:
  // Borrowed, so the database must outlive the storage.
  db::CloudDatabase& db_;
};

}  // namespace

std::unique_ptr<SyncStorage> sqliteSyncStorage(db::CloudDatabase& database) {
  return std::make_unique<SqliteSyncStorage>(database);
}

}  // namespace kelvane::cloud::sync
