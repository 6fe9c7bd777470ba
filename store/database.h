// The database core: the one open SQLite database of a running program and
// the only way to it. It opens the file (PRAGMAs, base schema script,
// migrations), runs reads, writes and transactions under one lock, announces
// changed tables once a transaction ends, holds the user context the write
// path stamps rows with, and performs whole-database operations (backup,
// restore, reset).
//
// Design notes
//  1. One connection, one lock. `lock_` (recursive) guards the connection and
//     every statement; transaction() holds it for the whole function, so
//     statements from other threads wait until COMMIT or ROLLBACK, and calls
//     made from inside the function (on the same thread) join the
//     transaction.
//  2. No nesting. transaction() on a thread that already holds an open
//     transaction throws; code that may run either way calls
//     withinTransaction(), which joins an open transaction or opens one.
//  3. Change notices. queueTableInvalidation() inside an open transaction
//     collects the table; when the transaction ends (COMMIT or ROLLBACK) the
//     invalidation function and every listener receive the collected tables
//     once each, after the lock is released. Outside a transaction the notice
//     goes out at once.
//  4. Opening is shared and not memoised on failure: concurrent first callers
//     wait for one open; a failed open leaves no handle and the next call
//     tries again. Once a handle exists it stays even when the schema script
//     or the migrations failed.
//  5. Durable answers. With Durability::Full (the default) COMMIT returns
//     only once the WAL is synced, so whatever a caller was told is done
//     survives a power cut. A transaction that cannot begin throws and runs
//     nothing; there is no unprotected fallback.
//  6. Checkpoints run on the Checkpointer's thread and connection
//     (store/checkpointer.h), never inside a commit; close() stops that
//     thread before the connection goes.
//
// States:  closed --initDatabase()--> open --close()/restore--> closed
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports.h"
#include "store/database_lock.h"
#include "store/sqlite.h"

namespace kelvane::store {

class Checkpointer;

using TablesFn = std::function<void(const std::vector<std::string>& tables)>;

// When a COMMIT is on stable storage.
enum class Durability {
  Full,    // synchronous = FULL: the WAL is synced at every commit
  Normal,  // synchronous = NORMAL: synced only at checkpoints; a power cut may lose recent commits
};

struct DatabaseOptions {
  // SQLite VFS the connections open the file with; empty for SQLite's
  // default. Tests name a fault-injecting VFS here.
  std::string vfs;
  // How long a statement waits for another connection's lock.
  int busyTimeoutMs = 5000;
  Durability durability = Durability::Full;
  // Checkpoints on a background thread (note 6); false leaves SQLite's
  // auto-checkpoint on the writing connection.
  bool backgroundCheckpoints = true;
  // WAL frames at which the background thread checkpoints without waiting
  // for the writes to pause.
  int checkpointFrames = 1000;
  // Quiet time after the last commit before an idle checkpoint.
  int idleCheckpointMs = 200;
};

class Database {
 public:
  // `path` is the database file (created with its directory when missing).
  // The ports must outlive the Database.
  Database(platform::Platform ports, std::string path, DatabaseOptions options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the database on first call (PRAGMAs, schema script, migrations);
  // later calls return at once. Throws Error(unavailable) when the file cannot
  // be opened; that failure is not remembered.
  void initDatabase();
  bool isOpen();
  const std::string& path() const { return path_; }
  platform::Platform& ports() { return ports_; }

  // Rows of one statement as an array of objects. Never throws for a database
  // that cannot be opened (logs and returns []); throws SqliteError for a
  // failing statement.
  Json query(const std::string& sql, const Json& params = Json::array(), BindRules rules = BindRules::Core);

  // Runs one statement. Returns {0,0} without writing when the database cannot
  // be opened (logged); throws SqliteError when the statement fails.
  ExecResult execute(const std::string& sql, const Json& params = Json::array(),
                     BindRules rules = BindRules::Core);
  // execute() with typed parameters (see SqlValue in store/sqlite.h), for
  // statements run once per row of a bulk write; the same results and errors.
  ExecResult executeValues(std::string_view sql, std::span<const SqlValue> params);
  ExecResult executeValues(std::string_view sql, std::initializer_list<SqlValue> params) {
    return executeValues(sql, std::span<const SqlValue>(params.begin(), params.size()));
  }

  // Runs `fn` inside BEGIN ... COMMIT and returns its result. A throw from
  // `fn` (or from COMMIT) rolls back and is rethrown. Throws Error(internal)
  // when called on a thread whose transaction is already open (see note 2),
  // the opening error when the database cannot be opened, and, without
  // calling `fn`, Error(unavailable, "Could not start a transaction: <SQLite
  // message>") when BEGIN fails (another process held the lock past the busy
  // time-out).
  template <class Fn>
  auto transaction(Fn&& fn) -> decltype(fn());

  // Joins the calling thread's open transaction, or opens one.
  template <class Fn>
  auto withinTransaction(Fn&& fn) -> decltype(fn()) {
    if (isInTransaction()) return fn();
    return transaction(std::forward<Fn>(fn));
  }

  // True on the thread that holds the open transaction.
  bool isInTransaction();

  // Returns once every transaction begun before the call has ended.
  void awaitSettledTransactions();

  // Direct access for code that needs raw SQLite (streaming reads, benches).
  // REQUIRES: the caller holds lock() and the database is open.
  Connection& connection();
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }

  // --- change notices (note 3) ---
  void registerInvalidateTablesFn(TablesFn fn);
  void queueTableInvalidation(const std::string& table);
  // Returns the function that unsubscribes.
  std::function<void()> addSyncQueueChangeListener(TablesFn fn);

  // --- user context stamped on writes ---
  void setCurrentUser(const Json& user);  // an object with at least "id", or null
  Json getCurrentUser();
  std::optional<std::string> getCurrentUserId();
  void setActiveStoreId(const std::optional<std::string>& storeId);
  std::optional<std::string> getActiveStoreId();

  // --- service-wide configuration values (never queued for sync) ---
  // The JSON-decoded value of `key`, or null when absent or not valid JSON.
  Json getSystemConfig(const std::string& key);
  void setSystemConfig(const std::string& key, const Json& value);

  // --- whole-database operations ---
  // Writes a compacted copy to `targetPath` ("VACUUM INTO" a 0600
  // "<target>.partial", flushed, then renamed over the target and the
  // directory flushed), so an existing file is replaced only by a complete
  // copy that survives a power loss. Returns {success, path}.
  Json backupDatabaseToFile(const std::string& targetPath);
  // Replaces the database with the file at `sourcePath`. The file is first
  // copied beside the database, checked (integrity, Kelvane tables) and
  // migrated there; a file that fails is refused with Error(invalid_argument)
  // and nothing else changes. Refuses with Error(conflict) while another
  // process or Database has the database open (see store/database_lock.h).
  // The replaced database is kept as a new timestamped safety copy (see
  // store/backup_files.h); the source file is never written. The swap is
  // flushed to disk before it answers, and the database reopened. Returns {success, preRestoreBackupPath} (null when there was
  // no database to keep).
  Json restoreDatabaseFromFile(const std::string& sourcePath);
  // Empties the business tables (see store/tables.h) and forgets the last
  // sync time. Needs an open database.
  void resetDatabase();
  // resetDatabase's tables plus every store-scoped table, stores and users;
  // also forgets the device keys tied to the old store.
  void clearDatabaseForNewStore();
  // Stops the background checkpointer, checkpoints the WAL and closes the
  // connection. The next call opens again.
  void close();

  // Completed background checkpoint calls since the last open (0 without a
  // checkpointer), for tests and diagnostics.
  int64_t backgroundCheckpoints();

 private:
  class TransactionScope;
  void openLocked();
  // close() without taking the locks. REQUIRES: openMutex_ and mutex_ held.
  void closeLocked();
  void stopCheckpointerLocked();
  void applyPragmasLocked();
  bool ensureOpen(const char* failureLog);
  template <class R, class Fn>
  R onConnection(const char* failureLog, R closed, Fn&& fn);
  void notify(const std::vector<std::string>& tables);
  void clearTables(const std::vector<std::string>& tables, const std::string& warningSuffix);

  platform::Platform ports_;
  std::string path_;
  DatabaseOptions options_;

  std::recursive_mutex mutex_;             // guards conn_ and every statement
  std::mutex openMutex_;                   // one open operation at a time
  std::unique_ptr<Connection> conn_;       // GUARDED_BY(mutex_)
  DatabaseLock fileLock_;                  // GUARDED_BY(mutex_); shared from open to close()
  std::unique_ptr<Checkpointer> checkpointer_;  // GUARDED_BY(mutex_); started and stopped with conn_
  std::thread::id transactionOwner_;       // GUARDED_BY(mutex_)
  bool inTransaction_ = false;             // GUARDED_BY(mutex_)
  std::set<std::string> changedTables_;    // GUARDED_BY(mutex_)

  std::mutex contextMutex_;
  Json currentUser_ = nullptr;                 // GUARDED_BY(contextMutex_)
  std::optional<std::string> activeStoreId_;  // GUARDED_BY(contextMutex_)

  std::mutex listenersMutex_;
  TablesFn invalidateFn_;               // GUARDED_BY(listenersMutex_)
  std::map<int, TablesFn> listeners_;   // GUARDED_BY(listenersMutex_)
  int nextListenerId_ = 0;              // GUARDED_BY(listenersMutex_)
};

// The time now on the database's clock, as stored times are written
// ("2026-12-20T21:01:27.123Z").
std::string isoNow(Database& db);

// One open transaction of Database::transaction: takes the lock, begins, and
// on destruction ends it (rolling back unless committed), releases the lock
// and sends the change notices.
class Database::TransactionScope {
 public:
  // Throws (holding nothing) when BEGIN fails.
  explicit TransactionScope(Database& db);
  ~TransactionScope();
  void commit();

 private:
  Database& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool committed_ = false;
};

template <class Fn>
auto Database::transaction(Fn&& fn) -> decltype(fn()) {
  TransactionScope scope(*this);
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    scope.commit();
  } else {
    auto result = fn();
    scope.commit();
    return result;
  }
}

}  // namespace kelvane::store
