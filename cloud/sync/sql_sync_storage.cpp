// The sync storage over the service's database port, one text per statement
// for SQLite and PostgreSQL alike. Records keep their columns as one JSON
// document, so no column name of a synchronised table ever reaches SQL text.
//
// Stamps commit in order because transactions are serial in both back ends
// (SQLite's one writer; PostgreSQL's write lock, see docs/sync.md), and the
// stamp clock row is written in the same transaction as the records it
// stamps.
//
// A write unit holds that serial lock from its first statement to its
// commit, so its round trips are what every other writer waits for. It
// therefore fetches what a push will look up with one query per kind
// (prefetch), answers lookups from what it has read or written, takes every
// stamp after the first from the clock row it already holds, and writes
// records and receipts several rows a statement when something must read
// them (or at the end).
#include <algorithm>
#include <map>
#include <tuple>

#include "cloud/db/sql.h"
#include "cloud/sync/sync_storage.h"

namespace kelvane::cloud::sync {
namespace {

using db::Session;

constexpr const char* kRecordColumns = "table_name, record_id, scope, version, stamp, deleted, name_key, data";
constexpr const char* kReceiptColumns = "digest, table_name, record_id, reason, version, base_version, mapped_id, purged";
// Keys a lookup statement names, and rows a write statement carries: well
// inside SQLite's smallest parameter limit (999), and few distinct texts.
constexpr size_t kKeysPerQuery = 100;
constexpr size_t kRowsPerWrite = 50;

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

Receipt receiptOf(const Json& row) {
  Receipt r;
  r.digest = textOf(row["digest"]);
  r.table = textOf(row["table_name"]);
  r.recordId = textOf(row["record_id"]);
  r.reason = textOf(row["reason"]);
  r.version = row["version"].get<int64_t>();
  r.baseVersion = row["base_version"].get<int64_t>();
  r.mappedId = textOf(row["mapped_id"]);
  r.purged = row["purged"].get<int64_t>() != 0;
  return r;
}

// "(?, ?), (?, ?)" for `rows` rows of `width` parameters.
std::string placeholderRows(size_t rows, size_t width) {
  std::string one = "(";
  for (size_t i = 0; i < width; ++i) one += i ? ", ?" : "?";
  one += ")";
  std::string out;
  for (size_t i = 0; i < rows; ++i) out += (i ? ", " : "") + one;
  return out;
}

// "?, ?, ?" for `count` parameters.
std::string placeholderList(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
  return out;
}

// Runs `each(first, count)` over [0, size) in pieces of at most `piece`.
template <typename Fn>
void inPieces(size_t size, size_t piece, Fn&& each) {
  for (size_t first = 0; first < size; first += piece) each(first, std::min(piece, size - first));
}

// A map that remembers the order keys were first put in, so buffered rows
// are written in the order they were made and each key once.
template <typename Key, typename Row>
class Pending {
 public:
  void put(const Key& key, Row row) {
    auto [it, inserted] = index_.try_emplace(key, rows_.size());
    if (inserted)
      rows_.push_back(std::move(row));
    else
      rows_[it->second] = std::move(row);
  }
  const std::vector<Row>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }
  void clear() {
    index_.clear();
    rows_.clear();
  }

 private:
  std::map<Key, size_t> index_;
  std::vector<Row> rows_;
};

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

  // Keys are looked up a table at a time (`table_name = ? AND id IN (...)`):
  // SQLite seeks the primary key for each, where a list of (table, id) pairs,
  // as row values or ORs, makes it read every row of the account.
  void prefetch(const std::string& accountId, const PrefetchKeys& keys) override {
    std::map<std::string, std::vector<std::string>> records, aliases;  // by table
    for (const auto& [table, id] : keys.records)
      if (records_.try_emplace({accountId, table, id}).second) records[table].push_back(id);
    for (const auto& [table, id] : keys.aliases)
      if (aliases_.try_emplace({accountId, table, id}).second) aliases[table].push_back(id);
    std::vector<int64_t> queueIds;
    for (int64_t q : keys.queueIds)
      if (receipts_.try_emplace({accountId, keys.deviceKey, q}).second) queueIds.push_back(q);

    auto keep = [&](const Json& rows) {
      for (const Json& row : rows) {
        StoredRecord r = recordOf(row);
        records_[{accountId, r.table, r.id}] = std::move(r);
      }
    };
    if (s_.dialect() == db::Dialect::Postgres) {
      // PostgreSQL joins a list of pairs on the key, so every table of the
      // batch goes in one statement: one round trip under the write lock.
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& [table, ids] : records)
        for (const std::string& id : ids) pairs.emplace_back(table, id);
      inPieces(pairs.size(), kKeysPerQuery, [&](size_t first, size_t count) {
        db::Params params{accountId};
        for (size_t i = first; i < first + count; ++i) {
          params.emplace_back(pairs[i].first);
          params.emplace_back(pairs[i].second);
        }
        keep(s_.query(std::string("SELECT ") + kRecordColumns +
                          " FROM sync_records WHERE account_id = ? AND (table_name, record_id) IN (VALUES " +
                          placeholderRows(count, 2) + ")",
                      params));
      });
    } else {
      for (const auto& [table, ids] : records)
        inPieces(ids.size(), kKeysPerQuery, [&](size_t first, size_t count) {
          db::Params params{accountId, table};
          params.insert(params.end(), ids.begin() + static_cast<ptrdiff_t>(first),
                        ids.begin() + static_cast<ptrdiff_t>(first + count));
          keep(s_.query(std::string("SELECT ") + kRecordColumns +
                            " FROM sync_records WHERE account_id = ? AND table_name = ? AND record_id IN (" +
                            placeholderList(count) + ")",
                        params));
        });
    }
    for (const auto& [table, ids] : aliases)
      inPieces(ids.size(), kKeysPerQuery, [&](size_t first, size_t count) {
        db::Params params{accountId, table};
        params.insert(params.end(), ids.begin() + static_cast<ptrdiff_t>(first),
                      ids.begin() + static_cast<ptrdiff_t>(first + count));
        Json rows = s_.query("SELECT local_id, server_id FROM sync_aliases WHERE account_id = ? AND table_name = ?"
                             " AND local_id IN (" + placeholderList(count) + ")",
                             params);
        for (const Json& row : rows) aliases_[{accountId, table, textOf(row["local_id"])}] = textOf(row["server_id"]);
      });
    inPieces(queueIds.size(), kKeysPerQuery, [&](size_t first, size_t count) {
      db::Params params{accountId, keys.deviceKey};
      for (size_t i = first; i < first + count; ++i) params.emplace_back(queueIds[i]);
      Json rows = s_.query(std::string("SELECT queue_id, ") + kReceiptColumns +
                               " FROM sync_receipts WHERE account_id = ? AND device_key = ? AND queue_id IN (" +
                               placeholderList(count) + ")",
                           params);
      for (const Json& row : rows) receipts_[{accountId, keys.deviceKey, row["queue_id"].get<int64_t>()}] = receiptOf(row);
    });
  }

  std::optional<StoredRecord> findRecord(const std::string& accountId, const std::string& table,
                                         const std::string& id) override {
    auto [it, inserted] = records_.try_emplace({accountId, table, id});
    if (inserted)
      it->second = firstRecord(s_.query(std::string("SELECT ") + kRecordColumns +
                                            " FROM sync_records WHERE account_id = ? AND table_name = ? AND record_id = ?",
                                        {accountId, table, id}));
    return it->second;
  }

  std::optional<StoredRecord> findByName(const std::string& accountId, const std::string& scope, const std::string& table,
                                         const std::string& nameKey) override {
    flushRecords();
    return firstRecord(s_.query(
        std::string("SELECT ") + kRecordColumns +
            " FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND name_key = ? AND deleted = 0"
            " ORDER BY stamp LIMIT 1",
        {accountId, scope, table, nameKey}));
  }

  void putRecord(const std::string& accountId, const StoredRecord& r) override {
    records_[{accountId, r.table, r.id}] = r;
    pendingRecords_.put({accountId, r.table, r.id}, {accountId, r});
  }

  // The first stamp of a unit of work moves the clock and answers it in one
  // statement, which holds the clock row (PostgreSQL's row lock) until the
  // transaction ends; no one else can move it meanwhile, so the later ones
  // are worked out here and the row is written once by flush().
  int64_t nextStamp(int64_t nowMs) override {
    if (!lastStamp_) {
      lastStamp_ = s_.query("UPDATE sync_clock SET last_ms = CASE WHEN last_ms + 1 > ? THEN last_ms + 1 ELSE ? END"
                            " WHERE id = 1 RETURNING last_ms",
                            {nowMs, nowMs})[0]["last_ms"]
                       .get<int64_t>();
      return *lastStamp_;
    }
    lastStamp_ = std::max(*lastStamp_ + 1, nowMs);
    clockBehind_ = true;
    return *lastStamp_;
  }
  // The last stamp issued: every record committed so far is at or below it,
  // and every later stamp is above it.
  int64_t serverTime() override {
    if (lastStamp_) return *lastStamp_;
    return s_.query("SELECT last_ms FROM sync_clock WHERE id = 1")[0]["last_ms"].get<int64_t>();
  }

  std::optional<Receipt> findReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId) override {
    auto [it, inserted] = receipts_.try_emplace({accountId, deviceKey, queueId});
    if (inserted) {
      auto row = s_.one(std::string("SELECT ") + kReceiptColumns +
                            " FROM sync_receipts WHERE account_id = ? AND device_key = ? AND queue_id = ?",
                        {accountId, deviceKey, queueId});
      if (row) it->second = receiptOf(*row);
    }
    return it->second;
  }

  void putReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId, const Receipt& r,
                  int64_t nowMs) override {
    receipts_[{accountId, deviceKey, queueId}] = r;
    pendingReceipts_.put({accountId, deviceKey, queueId}, {{accountId, deviceKey, queueId}, r, nowMs});
  }

  // What it forgets may have been read already, so the receipts read so far
  // are forgotten too.
  void pruneReceipts(int64_t beforeMs, int limit) override {
    flushReceipts();
    receipts_.clear();
    s_.exec("DELETE FROM sync_receipts WHERE (account_id, device_key, queue_id) IN"
            " (SELECT account_id, device_key, queue_id FROM sync_receipts WHERE created_ms < ? LIMIT ?)",
            {beforeMs, limit});
  }

  std::string findAlias(const std::string& accountId, const std::string& table, const std::string& localId) override {
    auto [it, inserted] = aliases_.try_emplace({accountId, table, localId});
    if (inserted) {
      auto row = s_.one("SELECT server_id FROM sync_aliases WHERE account_id = ? AND table_name = ? AND local_id = ?",
                        {accountId, table, localId});
      if (row) it->second = textOf((*row)["server_id"]);
    }
    return it->second;
  }

  void putAlias(const std::string& accountId, const std::string& table, const std::string& localId,
                const std::string& serverId) override {
    aliases_[{accountId, table, localId}] = serverId;
    s_.exec("INSERT INTO sync_aliases (account_id, table_name, local_id, server_id) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (account_id, table_name, local_id) DO UPDATE SET server_id = excluded.server_id",
            {accountId, table, localId, serverId});
  }

  std::vector<StoredRecord> page(const std::string& accountId, const std::string& scope, const PageQuery& q) override {
    flush();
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
    flushRecords();
    return s_.query("SELECT COUNT(*) AS n FROM sync_records WHERE account_id = ? AND scope = ? AND table_name = ? AND deleted = 0",
                    {accountId, scope, table})[0]["n"]
        .get<int64_t>();
  }

  // Writes what is buffered: the clock row, then records, then receipts.
  void flush() {
    flushRecords();
    flushReceipts();
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  using ReceiptKey = std::tuple<std::string, std::string, int64_t>;
  struct PendingReceipt {
    ReceiptKey key;
    Receipt receipt;
    int64_t createdMs = 0;
  };

  void flushRecords() {
    if (clockBehind_) {
      s_.exec("UPDATE sync_clock SET last_ms = ? WHERE id = 1", {*lastStamp_});
      clockBehind_ = false;
    }
    const auto& rows = pendingRecords_.rows();
    inPieces(rows.size(), kRowsPerWrite, [&](size_t first, size_t count) {
      db::Params params;
      params.reserve(count * 9);
      for (size_t i = first; i < first + count; ++i) {
        const auto& [accountId, r] = rows[i];
        for (db::Value v : std::initializer_list<db::Value>{accountId, r.table, r.id, r.scope, r.version, r.stamp,
                                                            r.deleted ? 1 : 0, r.nameKey, r.data.dump()})
          params.push_back(std::move(v));
      }
      s_.exec("INSERT INTO sync_records (account_id, table_name, record_id, scope, version, stamp, deleted, name_key, data)"
              " VALUES " + placeholderRows(count, 9) +
                  " ON CONFLICT (account_id, table_name, record_id) DO UPDATE SET scope = excluded.scope,"
                  " version = excluded.version, stamp = excluded.stamp, deleted = excluded.deleted,"
                  " name_key = excluded.name_key, data = excluded.data",
              params);
    });
    pendingRecords_.clear();
  }

  void flushReceipts() {
    const auto& rows = pendingReceipts_.rows();
    inPieces(rows.size(), kRowsPerWrite, [&](size_t first, size_t count) {
      db::Params params;
      params.reserve(count * 12);
      for (size_t i = first; i < first + count; ++i) {
        const auto& [accountId, deviceKey, queueId] = rows[i].key;
        const Receipt& r = rows[i].receipt;
        for (db::Value v : std::initializer_list<db::Value>{accountId, deviceKey, queueId, r.digest, r.table, r.recordId,
                                                            r.reason, r.version, r.baseVersion, r.mappedId,
                                                            r.purged ? 1 : 0, rows[i].createdMs})
          params.push_back(std::move(v));
      }
      s_.exec("INSERT INTO sync_receipts (account_id, device_key, queue_id, digest, table_name, record_id, reason,"
              " version, base_version, mapped_id, purged, created_ms) VALUES " + placeholderRows(count, 12) +
                  " ON CONFLICT (account_id, device_key, queue_id) DO UPDATE SET digest = excluded.digest,"
                  " table_name = excluded.table_name, record_id = excluded.record_id, reason = excluded.reason,"
                  " version = excluded.version, base_version = excluded.base_version, mapped_id = excluded.mapped_id,"
                  " purged = excluded.purged, created_ms = excluded.created_ms",
              params);
    });
    pendingReceipts_.clear();
  }

  Session& s_;
  // What this unit of work has read or written, absent ones included.
  std::map<Key, std::optional<StoredRecord>> records_;
  std::map<ReceiptKey, std::optional<Receipt>> receipts_;
  std::map<Key, std::string> aliases_;
  Pending<Key, std::pair<std::string, StoredRecord>> pendingRecords_;
  Pending<ReceiptKey, PendingReceipt> pendingReceipts_;
  std::optional<int64_t> lastStamp_;  // the clock row as this unit has moved it
  bool clockBehind_ = false;          // lastStamp_ is not yet written
};

class SqlSyncStorage final : public SyncStorage {
 public:
  explicit SqlSyncStorage(db::Database& database) : db_(database) {}

  void write(const std::function<void(SyncTransaction&)>& fn) override {
    db_.transaction([&](Session& s) {
      SqlTransaction t(s);
      fn(t);
      t.flush();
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
