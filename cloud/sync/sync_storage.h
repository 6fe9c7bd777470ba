// The cloud's synchronised records behind one narrow interface, so the push
// and pull logic (and the routes above them) never see SQL. The one back
// end runs over the database port (SQLite or PostgreSQL); another store
// would implement the same two classes.
//
// Every operation runs inside an explicit unit of work: write() is one
// transaction (all of it or none of it), read() sees one consistent state.
// A back end must make writes of one account serial, or at least make
// nextStamp() and the record writes of a write() commit in stamp order:
// pulls page by stamp, and a record committed with a stamp below a cursor
// already handed out would never be pulled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::cloud::db {
class Database;
}

namespace kelvane::cloud::sync {

using Json = nlohmann::json;

// One synchronised row as the cloud keeps it.
struct StoredRecord {
  std::string table;
  std::string id;
  // The store the row belongs to; "" for account-wide tables (stores, users).
  std::string scope;
  int64_t version = 1;
  // Server-assigned, strictly increasing over the whole service: the row's
  // `updated_at` in milliseconds and its position in pull order.
  int64_t stamp = 0;
  bool deleted = false;
  // Trimmed, lower-cased name for the tables merged by name; "" otherwise.
  std::string nameKey;
  // The row's columns other than id, _version, _deleted and updated_at.
  Json data = Json::object();
};

// What one accepted or refused queue row of one device produced, kept so a
// resent push answers the same verdict and changes nothing.
struct Receipt {
  std::string digest;  // of table, record, operation and payload as sent
  std::string table;
  std::string recordId;
  std::string reason;  // "" when accepted
  int64_t version = 0;      // the record's version after acceptance
  int64_t baseVersion = 0;  // the version the change was made against
  std::string mappedId;     // the server's id when merged by name
  bool purged = false;      // a delete of a record the cloud does not keep
};

enum class StoreAccess { Own, Removed, Foreign };

// Where a pull page starts in one table: after `afterStamp` (the window),
// and after the cursor (stamp, id) when one is given.
struct PageQuery {
  std::string table;
  int64_t afterStamp = -1;
  std::optional<int64_t> cursorStamp;
  std::string cursorId;
  int limit = 500;
};

// What a unit of work is about to look up, so a back end may fetch it in a
// few statements instead of one a key.
struct PrefetchKeys {
  std::vector<std::pair<std::string, std::string>> records;  // table, record id
  std::vector<std::pair<std::string, std::string>> aliases;  // table, local id
  std::string deviceKey;
  std::vector<int64_t> queueIds;  // receipts of deviceKey
};

class SyncTransaction {
 public:
  virtual ~SyncTransaction() = default;

  // A hint: what findRecord, findAlias and findReceipt answer is the same
  // with it or without it.
  virtual void prefetch(const std::string& accountId, const PrefetchKeys& keys) = 0;

  // Whether `storeId` is a live store of the account, one it removed, or
  // neither (another account's, or unknown: the two are not told apart).
  virtual StoreAccess storeAccess(const std::string& accountId, const std::string& storeId) = 0;
  // The account's home store, or "" when it has none.
  virtual std::string homeStore(const std::string& accountId) = 0;
  // The account's stores (live and removed) as id, name, deleted_at.
  virtual std::vector<Json> accountStores(const std::string& accountId) = 0;

  virtual std::optional<StoredRecord> findRecord(const std::string& accountId, const std::string& table,
                                                 const std::string& id) = 0;
  // A live record of the table in the scope with that name key.
  virtual std::optional<StoredRecord> findByName(const std::string& accountId, const std::string& scope,
                                                 const std::string& table, const std::string& nameKey) = 0;
  // Inserts or replaces the record (account, table, id).
  virtual void putRecord(const std::string& accountId, const StoredRecord& record) = 0;

  // The next stamp: max(now, the last one + 1).
  virtual int64_t nextStamp(int64_t nowMs) = 0;
  // The time up to which every record this unit of work sees is committed:
  // no later nextStamp() returns a value at or below it. Reads only.
  virtual int64_t serverTime() = 0;

  virtual std::optional<Receipt> findReceipt(const std::string& accountId, const std::string& deviceKey,
                                             int64_t queueId) = 0;
  virtual void putReceipt(const std::string& accountId, const std::string& deviceKey, int64_t queueId,
                          const Receipt& receipt, int64_t nowMs) = 0;
  // Forgets receipts older than `beforeMs` (at most `limit` of them).
  virtual void pruneReceipts(int64_t beforeMs, int limit) = 0;

  // The id a name-merged row was folded into, or "".
  virtual std::string findAlias(const std::string& accountId, const std::string& table, const std::string& localId) = 0;
  virtual void putAlias(const std::string& accountId, const std::string& table, const std::string& localId,
                        const std::string& serverId) = 0;

  // Records of the scope in (stamp, id) order, at most query.limit.
  virtual std::vector<StoredRecord> page(const std::string& accountId, const std::string& scope,
                                         const PageQuery& query) = 0;
  // Live records of the table in the scope.
  virtual int64_t countLive(const std::string& accountId, const std::string& scope, const std::string& table) = 0;
};

class SyncStorage {
 public:
  virtual ~SyncStorage() = default;
  // Runs fn as one transaction: committed when fn returns, rolled back (and
  // the exception passed on) when it throws.
  virtual void write(const std::function<void(SyncTransaction&)>& fn) = 0;
  // Runs fn over one consistent state (a snapshot: it need not wait for
  // writers); fn must not write.
  virtual void read(const std::function<void(SyncTransaction&)>& fn) = 0;
};

// The back end over the service's own database, SQLite or PostgreSQL
// (tables of migration 2).
std::unique_ptr<SyncStorage> databaseSyncStorage(db::Database& database);

}  // namespace kelvane::cloud::sync
