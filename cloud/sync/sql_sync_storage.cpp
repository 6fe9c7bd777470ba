// The sync storage over the service's database port, one text per statement
// for SQLite and PostgreSQL alike. Records keep their columns as one JSON
// document, so no column name of a synchronised table ever reaches SQL text.
//
// Stamps commit in order because transactions are serial in both back ends
// (SQLite's one writer; PostgreSQL's write lock, see docs/sync.md), and the
// stamp clock row is written in the same transaction as the records it
// stamps.
#include "cloud/db/sql.h"
#include "cloud/sync/sync_storage.h"

namespace kelvane::cloud::sync {
namespace {

using db::Session;

constexpr const char* kRecordColumns = "table_name, record_id, scope, version, stamp, deleted, name_key, data";

std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

StoredRecord recordOf(const Json& row) {
  StoredRecord r;
  r.table = textOf(row["table_name"]);
  r.id = textOf(row["record_id"]);
  r.scope = textOf(row["scope"]);
  r.version = row["version"].get<int64_t>();
  r.stamp = row["stamp"].get<int64_t>();
  r.deleted = row["deleted"].get<int64_t>() != 0;
  r.nameKey = textOf(row["name_key"]);
  r.data = Json::parse(textOf(row["data"]));
  return r;
}

std::optional<StoredRecord> firstRecord(const Json& rows) {
  if (rows.empty()) return std::nullopt;
  return recordOf(rows[0]);
}

class SqlTransaction final : public SyncTransaction {
 public:
  explicit SqlTransaction(Session& session) : s_(session) {}

  StoreAccess storeAccess(const std::string& accountId, const std::string& storeId) override {
    auto row = s_.one("SELECT deleted_at FROM stores WHERE id = ? AND account_id = ?", {storeId, accountId});
    if (!row) return StoreAccess::Foreign;
    return (*row)["deleted_at"].is_null() ? StoreAccess::Own : StoreAccess::Removed;
  }

  std::string homeStore(const std::string& accountId) override {
    auto row = s_.one("SELECT store_id FROM accounts WHERE id = ?", {accountId});
    return row ? textOf((*row)["store_id"]) : std::string();
  }

  std::vector<Json> accountStores(const std::string& accountId) override {
    Json rows = s_.query("SELECT id, name, deleted_at, updated_at FROM stores WHERE account_id = ? ORDER BY created_at, id",
                         {accountId});
    return std::vector<Json>(rows.begin(), rows.end());
  }

  std::optional<StoredRecord> findRecord(const std::string& accountId, const std::string& table,
                                         const std::string& id) override {
    return firstRecord(s_.query(std::string("SELECT ") + kRecordColumns +
                                    " FROM sync_records WHERE account_id = ? AND table_name = ? AND record_id = ?",
                                {accountId, table, id}));
  }

  std::optional<StoredRecord> findByName(const std::string& accountId, const std::string& scope, const std::string& table,
                                         const std::string& nameKey) override {
    return firstRecord(s_.query(
        std::string("SELECT ") + kRecordColumns +
            " FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND name_key = ? AND deleted = 0"
            " ORDER BY stamp LIMIT 1",
        {accountId, scope, table, nameKey}));
  }

  void putRecord(const std::string& accountId, const StoredRecord& r) override {
    s_.exec("INSERT INTO sync_records (account_id, table_name, record_id, scope, version, stamp, deleted, name_key, data)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (account_id, table_name, record_id) DO UPDATE SET scope = excluded.scope,"
            " version = excluded.version, stamp = excluded.stamp, deleted = excluded.deleted,"
            " name_key = excluded.name_key, data = excluded.data",
            {accountId, r.table, r.id, r.scope, r.version, r.stamp, r.deleted ? 1 : 0, r.nameKey, r.data.dump()});
  }

  // One statement that both moves the clock and answers it, holding the
  // clock row (PostgreSQL's row lock) until the transaction ends.
  int64_t nextStamp(int64_t nowMs) override {
    return s_.query("UPDATE sync_clock SET last_ms = CASE WHEN last_ms + 1 > ? THEN last_ms + 1 ELSE ? END"
                    " WHERE id = 1 RETURNING last_ms",
                    {nowMs, nowMs})[0]["last_ms"]
        .get<int64_t>();
  }
  // The last stamp issued: every record committed so far is at or below it,
  // and every later stamp is above it.
  int64_t serverTime() override {
    return s_.query("SELECT last_ms FROM sync_clock WHERE id = 1")[0]["last_ms"].get<int64_t>();
  }

  std::optional<Receipt> findReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId) override {
    auto row = s_.one(
        "SELECT digest, table_name, record_id, reason, version, base_version, mapped_id, purged FROM sync_receipts"
        " WHERE account_id = ? AND device_key = ? AND queue_id = ?",
        {accountId, deviceKey, queueId});
    if (!row) return std::nullopt;
    Receipt r;
    r.digest = (*row)["digest"];
    r.table = (*row)["table_name"];
    r.recordId = (*row)["record_id"];
    r.reason = (*row)["reason"];
    r.version = (*row)["version"];
    r.baseVersion = (*row)["base_version"];
    r.mappedId = (*row)["mapped_id"];
    r.purged = (*row)["purged"].get<int64_t>() != 0;
    return r;
  }

  void putReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId, const Receipt& r,
                  int64_t nowMs) override {
    s_.exec("INSERT INTO sync_receipts (account_id, device_key, queue_id, digest, table_name, record_id, reason,"
            " version, base_version, mapped_id, purged, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (account_id, device_key, queue_id) DO UPDATE SET digest = excluded.digest,"
            " table_name = excluded.table_name, record_id = excluded.record_id, reason = excluded.reason,"
            " version = excluded.version, base_version = excluded.base_version, mapped_id = excluded.mapped_id,"
            " purged = excluded.purged, created_ms = excluded.created_ms",
            {accountId, deviceKey, queueId, r.digest, r.table, r.recordId, r.reason, r.version, r.baseVersion, r.mappedId,
             r.purged ? 1 : 0, nowMs});
  }

  void pruneReceipts(int64_t beforeMs, int limit) override {
    s_.exec("DELETE FROM sync_receipts WHERE (account_id, device_key, queue_id) IN"
            " (SELECT account_id, device_key, queue_id FROM sync_receipts WHERE created_ms < ? LIMIT ?)",
            {beforeMs, limit});
  }

  std::string findAlias(const std::string& accountId, const std::string& table, const std::string& localId) override {
    auto row = s_.one("SELECT server_id FROM sync_aliases WHERE account_id = ? AND table_name = ? AND local_id = ?",
                      {accountId, table, localId});
    return row ? textOf((*row)["server_id"]) : std::string();
  }

  void putAlias(const std::string& accountId, const std::string& table, const std::string& localId,
                const std::string& serverId) override {
    s_.exec("INSERT INTO sync_aliases (account_id, table_name, local_id, server_id) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (account_id, table_name, local_id) DO UPDATE SET server_id = excluded.server_id",
            {accountId, table, localId, serverId});
  }

  std::vector<StoredRecord> page(const std::string& accountId, const std::string& scope, const PageQuery& q) override {
    const std::string head = std::string("SELECT ") + kRecordColumns +
                             " FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND ";
    // One lower bound, so the index seeks to it instead of filtering from the
    // window onwards: the cursor when it lies past the window, else the window
    // (which leaves out every record of its own stamp).
    Json rows = q.cursorStamp && *q.cursorStamp > q.afterStamp
                    ? s_.query(head + "(stamp, record_id) > (?, ?) ORDER BY stamp, record_id LIMIT ?",
                               {accountId, scope, q.table, *q.cursorStamp, q.cursorId, q.limit})
                    : s_.query(head + "stamp > ? ORDER BY stamp, record_id LIMIT ?",
                               {accountId, scope, q.table, q.afterStamp, q.limit});
    std::vector<StoredRecord> out;
    out.reserve(rows.size());
    for (const Json& row : rows) out.push_back(recordOf(row));
    return out;
  }

  int64_t countLive(const std::string& accountId, const std::string& scope, const std::string& table) override {
    return s_.query("SELECT COUNT(*) AS n FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND deleted = 0",
                    {accountId, scope, table})[0]["n"]
        .get<int64_t>();
  }

 private:
  Session& s_;
};

class SqlSyncStorage final : public SyncStorage {
 public:
  explicit SqlSyncStorage(db::Database& database) : db_(database) {}

  void write(const std::function<void(SyncTransaction&)>& fn) override {
    db_.transaction([&](Session& s) {
      SqlTransaction t(s);
      fn(t);
    });
  }
  void read(const std::function<void(SyncTransaction&)>& fn) override {
    db_.snapshot([&](Session& s) {
      SqlTransaction t(s);
      fn(t);
    });
  }

 private:
  db::Database& db_;
};

}  // namespace

std::unique_ptr<SyncStorage> databaseSyncStorage(db::Database& database) {
  return std::make_unique<SqlSyncStorage>(database);
}

}  // namespace kelvane::cloud::sync
