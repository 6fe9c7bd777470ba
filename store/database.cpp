#include "store/database.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/backup_files.h"
#include "store/checkpointer.h"
#include "store/migrations.h"
#include "store/preferences.h"
#include "store/restore_check.h"
#include "store/schema.h"
#include "store/tables.h"

namespace kelvane::store {
namespace {

// A WAL reset truncates the log back to this size instead of leaving the
// largest burst's file on disk.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit = 16777216;";

const char* synchronousValue(Durability durability) {
  return durability == Durability::Full ? "FULL" : "NORMAL";
}

bool isBusy(int resultCode) {
  int primary = resultCode & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string doubledQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string parentDirectory(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

Database::Database(platform::Platform ports, std::string path, DatabaseOptions options)
    : ports_(ports), path_(std::move(path)), options_(std::move(options)) {}

Database::~Database() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  stopCheckpointerLocked();
  conn_.reset();
}

bool Database::isOpen() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return conn_ != nullptr;
}

void Database::initDatabase() {
  std::lock_guard<std::mutex> opening(openMutex_);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (conn_) return;
  openLocked();
}

// The busy time-out comes first: every later statement, the journal-mode
// switch included, may meet another process's lock. Switching to WAL needs a
// moment with no other connection in the file, which SQLite does not wait
// for by itself, so the switch is retried until the time-out.
// REQUIRES: mutex_ held and conn_ open.
void Database::applyPragmasLocked() {
  sqlite3_busy_timeout(conn_->raw(), options_.busyTimeoutMs);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
  for (;;) {
    try {
      Json mode = conn_->select("PRAGMA journal_mode = WAL");
      if (!mode.empty() && mode[0]["journal_mode"] == "wal") break;
      log::warn("[DB] The database refused write-ahead logging; it stays in " +
                (mode.empty() ? std::string("its old mode") : mode[0]["journal_mode"].dump()));
      break;
    } catch (const SqliteError& e) {
      if (!isBusy(e.resultCode()) || std::chrono::steady_clock::now() >= deadline) {
        log::warn(std::string("[DB] Could not switch to write-ahead logging: ") + e.what());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  conn_->exec(std::string("PRAGMA synchronous = ") + synchronousValue(options_.durability));
  conn_->exec(kJournalSizeLimit);
  // A business day's writes and the report queries over months of sales do
  // not fit SQLite's default 2 MB page cache; 32 MB keeps them in memory.
  conn_->exec("PRAGMA cache_size = -32768;");
}

// REQUIRES: openMutex_ and mutex_ held.
void Database::openLocked() {
  stopCheckpointerLocked();
  try {
    fileLock_.acquireShared(path_);
    ports_.files.createDirectories(parentDirectory(path_));
    conn_ = Connection::open(path_, options_.vfs);
    applyPragmasLocked();
  } catch (const std::exception& e) {
    conn_.reset();
    log::error(std::string("[DB] Failed to open database: ") + e.what());
    throw Error(ErrorCode::Unavailable, e.what());
  }
  if (options_.backgroundCheckpoints) {
    try {
      CheckpointerOptions checkpoints;
      checkpoints.vfs = options_.vfs;
      checkpoints.synchronous = synchronousValue(options_.durability);
      checkpoints.busyFrames = options_.checkpointFrames;
      checkpoints.idle = std::chrono::milliseconds(options_.idleCheckpointMs);
      checkpointer_ = std::make_unique<Checkpointer>(path_, checkpoints);
      checkpointer_->attach(*conn_);
    } catch (const std::exception& e) {
      // SQLite's own auto-checkpoint stays on, so the WAL is still bounded.
      checkpointer_.reset();
      log::warn(std::string("[DB] Background checkpoints unavailable: ") + e.what());
    }
  }
  try {
    for (const std::string& statement : splitSchemaScript(SCHEMA_SQL)) conn_->run(statement);
  } catch (const std::exception& e) {
    log::error(std::string("[DB] Base schema script failed: ") + e.what());
    throw;
  }
  runSchemaMigrations(*this);
}

// REQUIRES: mutex_ held.
void Database::stopCheckpointerLocked() {
  if (!checkpointer_) return;
  if (conn_) Checkpointer::detach(*conn_);
  checkpointer_->stop();
  checkpointer_.reset();
}

int64_t Database::backgroundCheckpoints() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return checkpointer_ ? checkpointer_->checkpointsRun() : 0;
}

Connection& Database::connection() {
  if (!conn_) throw Error(ErrorCode::Unavailable, "Database not initialized");
  return *conn_;
}

// Opens the database for a single statement. Takes openMutex_ before mutex_
// (the order initDatabase uses), so it never waits for one while holding the
// other.
bool Database::ensureOpen(const char* failureLog) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (conn_) return true;
  }
  try {
    initDatabase();
  } catch (const std::exception& e) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (conn_) return true;  // opened, but the schema or migrations failed
    log::error(std::string(failureLog) + e.what());
    return false;
  }
  return true;
}

// Runs `fn` on the open connection, opening it first when needed; returns
// `closed` when it cannot be opened. The connection is looked for under the
// lock the statement takes anyway; only the open itself (ensureOpen) must run
// without mutex_ held.
template <class R, class Fn>
R Database::onConnection(const char* failureLog, R closed, Fn&& fn) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (conn_) return fn(*conn_);
  }
  if (!ensureOpen(failureLog)) return closed;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!conn_) return closed;
  return fn(*conn_);
}

Json Database::query(const std::string& sql, const Json& params, BindRules rules) {
  return onConnection("[DB] Query failed due to database init error: ", Json::array(),
                      [&](Connection& conn) { return conn.select(sql, params, rules); });
}

ExecResult Database::execute(const std::string& sql, const Json& params, BindRules rules) {
  return onConnection("[DB] Execute failed due to database init error: ", ExecResult{},
                      [&](Connection& conn) { return conn.run(sql, params, rules); });
}

ExecResult Database::executeValues(std::string_view sql, std::span<const SqlValue> params) {
  return onConnection("[DB] Execute failed due to database init error: ", ExecResult{},
                      [&](Connection& conn) { return conn.run(sql, params); });
}

bool Database::isInTransaction() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inTransaction_ && transactionOwner_ == std::this_thread::get_id();
}

void Database::awaitSettledTransactions() { std::lock_guard<std::recursive_mutex> lock(mutex_); }

Database::TransactionScope::TransactionScope(Database& db) : db_(db), lock_(db.mutex_) {
  if (db_.inTransaction_ && db_.transactionOwner_ == std::this_thread::get_id())
    throw Error(ErrorCode::Internal, "transaction() cannot be nested; use withinTransaction()");
  if (!db_.conn_) {
    lock_.unlock();
    db_.initDatabase();  // an opening failure reaches the caller
    lock_.lock();
  }
  // Going on without BEGIN would commit each statement on its own: a refused
  // write would leave the rows before it behind.
  try {
    db_.conn_->run("BEGIN IMMEDIATE");
  } catch (const SqliteError& e) {
    log::warn(std::string("[DB] Could not start a transaction: ") + e.what());
    throw Error(isBusy(e.resultCode()) ? ErrorCode::Unavailable : ErrorCode::Internal,
                std::string("Could not start a transaction: ") + e.what());
  }
  db_.inTransaction_ = true;
  db_.transactionOwner_ = std::this_thread::get_id();
  db_.changedTables_.clear();
}

void Database::TransactionScope::commit() {
  db_.conn_->run("COMMIT");
  committed_ = true;
}

Database::TransactionScope::~TransactionScope() {
  if (!committed_) {
    try {
      db_.conn_->run("ROLLBACK");
    } catch (const std::exception& e) {
      log::error(std::string("[DB] Rollback failed after transaction error: ") + e.what());
    }
  }
  db_.inTransaction_ = false;
  db_.transactionOwner_ = std::thread::id();
  std::vector<std::string> changed(db_.changedTables_.begin(), db_.changedTables_.end());
  db_.changedTables_.clear();
  lock_.unlock();
  if (!changed.empty()) db_.notify(changed);
}

void Database::registerInvalidateTablesFn(TablesFn fn) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  invalidateFn_ = std::move(fn);
}

void Database::queueTableInvalidation(const std::string& table) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (inTransaction_ && transactionOwner_ == std::this_thread::get_id()) {
      changedTables_.insert(table);
      return;
    }
  }
  notify({table});
}

std::function<void()> Database::addSyncQueueChangeListener(TablesFn fn) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  int id = nextListenerId_++;
  listeners_[id] = std::move(fn);
  return [this, id] {
    std::lock_guard<std::mutex> inner(listenersMutex_);
    listeners_.erase(id);
  };
}

void Database::notify(const std::vector<std::string>& tables) {
  TablesFn invalidate;
  std::vector<TablesFn> listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    invalidate = invalidateFn_;
    for (auto& [id, fn] : listeners_) listeners.push_back(fn);
  }
  if (invalidate) invalidate(tables);
  for (auto& fn : listeners) {
    try {
      fn(tables);
    } catch (const std::exception& e) {
      log::warn(std::string("[DB] Change listener failed: ") + e.what());
    }
  }
}

void Database::setCurrentUser(const Json& user) {
  std::lock_guard<std::mutex> lock(contextMutex_);
  currentUser_ = user.is_object() ? user : Json(nullptr);
}

Json Database::getCurrentUser() {
  std::lock_guard<std::mutex> lock(contextMutex_);
  return currentUser_;
}

std::optional<std::string> Database::getCurrentUserId() {
  std::lock_guard<std::mutex> lock(contextMutex_);
  if (currentUser_.is_object()) {
    auto it = currentUser_.find("id");
    if (it != currentUser_.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

void Database::setActiveStoreId(const std::optional<std::string>& storeId) {
  std::lock_guard<std::mutex> lock(contextMutex_);
  activeStoreId_ = storeId;
}

std::optional<std::string> Database::getActiveStoreId() {
  std::lock_guard<std::mutex> lock(contextMutex_);
  return activeStoreId_;
}

Json Database::getSystemConfig(const std::string& key) {
  Json rows = query("SELECT value FROM system_configs WHERE key = ?", Json::array({key}));
  if (rows.empty() || !rows[0]["value"].is_string()) return nullptr;
  Json value = Json::parse(rows[0]["value"].get<std::string>(), nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

void Database::setSystemConfig(const std::string& key, const Json& value) {
  std::string now = platform::toIsoUtc(ports_.clock.nowMs());
  execute(
      "INSERT INTO system_configs (key, value, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      Json::array({key, value.dump(), now}));
}

Json Database::backupDatabaseToFile(const std::string& targetPath) {
  initDatabase();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!conn_) throw Error(ErrorCode::Unavailable, "Database not initialized");
  if (inTransaction_) throw Error(ErrorCode::Conflict, "Cannot back up while a transaction is open");
  // VACUUM INTO refuses an existing file and can stop half-way; writing a
  // sibling first and renaming it keeps an older backup whole until the new
  // one is complete. The sibling is created 0600 (VACUUM INTO accepts an
  // empty file) so the copy is never readable by others, not even briefly.
  std::string partial = targetPath + ".partial";
  try {
    createPrivateEmptyFile(partial);
    conn_->run("VACUUM INTO '" + doubledQuotes(partial) + "'");
    syncFile(partial);
    renameDurably(partial, targetPath);
  } catch (const Error&) {
    std::remove(partial.c_str());
    throw;
  } catch (const std::exception& e) {
    log::error(std::string("[DB] Backup failed: ") + e.what());
    std::remove(partial.c_str());
    throw Error(ErrorCode::Internal, "Could not write the backup to " + targetPath);
  }
  return Json{{"success", true}, {"path", targetPath}};
}

Json Database::restoreDatabaseFromFile(const std::string& sourcePath) {
  static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::string head;
  try {
    head = ports_.files.read(sourcePath, 16);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::NotFound, e.what());
  }
  if (head.size() != 16 || head.compare(0, 16, std::string(kHeader, 16)) != 0)
    throw Error(ErrorCode::InvalidArgument, "This file doesn't look like a valid SQLite database.");

  std::lock_guard<std::mutex> opening(openMutex_);
  // What gets installed is a private copy, checked and migrated before the
  // live database is touched: the source (perhaps a safety copy) is only ever
  // read, and a file that cannot become a working database changes nothing.
  removeAbandonedRestoreCopies(path_);
  std::string incoming = restoreCopyPath(path_);
  auto dropIncoming = [&] { removeWithSiblings(incoming); };
  try {
    writePrivateCopy(sourcePath, incoming);
    prepareRestoreCopy(ports_, incoming);
    syncFile(incoming);
  } catch (const Error&) {
    dropIncoming();
    throw;
  } catch (const std::exception& e) {
    dropIncoming();
    throw Error(ErrorCode::Internal, std::string("Could not copy the backup beside the database: ") + e.what());
  }

  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (inTransaction_) {
    dropIncoming();
    throw Error(ErrorCode::Conflict, "Cannot restore while a transaction is open");
  }
  bool wasOpen = conn_ != nullptr;
  // The checkpointer's own connection must not touch the file while it is swapped.
  stopCheckpointerLocked();
  if (conn_) {
    try {
      conn_->exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const std::exception& e) {
      log::warn(std::string("[DB] Failed to checkpoint WAL before restore snapshot: ") + e.what());
    }
    if (!conn_->close()) {
      log::error("[DB] Failed to close database connection before restore: " + conn_->lastError());
      dropIncoming();
      throw Error(ErrorCode::Internal,
                  "Could not safely close the current database before restoring. Please restart the app and try "
                  "again.");
    }
    conn_.reset();
  }
  // Gives up with the live database untouched and open again as before.
  auto abandon = [&](const Error& why) -> Error {
    dropIncoming();
    fileLock_.release();
    if (wasOpen) {
      try {
        openLocked();
      } catch (const std::exception& e) {
        log::error(std::string("[DB] Reopening after a refused restore failed: ") + e.what());
      }
    }
    return why;
  };
  // Held until the restored file is in place: no other process may open the
  // database half-way, and none may have it open now, or its later writes
  // would go to the unlinked old file and be lost.
  if (!fileLock_.tryExclusive(path_))
    throw abandon(Error(ErrorCode::Conflict,
                        "The database is open in another Kelvane program. Close it, then try the restore again."));

  Json safetyCopy = nullptr;
  if (ports_.files.exists(path_)) {
    try {
      safetyCopy = keepSafetyCopy(path_, ports_.clock.nowMs());
    } catch (const std::exception& e) {
      log::error(std::string("[DB] Failed to keep a safety copy before restore: ") + e.what());
      throw abandon(Error(ErrorCode::Internal,
                          "Could not keep a copy of the current database, so nothing was restored: " +
                              std::string(e.what())));
    }
  }
  // The old database's logs must not be replayed onto the restored file;
  // the close above checkpointed them into the database and its safety copy.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ports_.files.remove(path_ + suffix);
  if (std::rename(incoming.c_str(), path_.c_str()) != 0) {
    log::error(std::string("[DB] Renaming the restored file into place failed: ") + std::strerror(errno));
    throw abandon(Error(ErrorCode::Internal, "Could not replace the database file with the backup"));
  }
  // From here the restore has happened; a directory that cannot be flushed
  // is still reported, after the restored database is open.
  std::string unsynced;
  try {
    syncDirectory(directoryOf(path_));
  } catch (const std::exception& e) {
    unsynced = e.what();
    log::error("[DB] " + unsynced);
  }
  fileLock_.release();
  openLocked();
  pruneSafetyCopies(path_, kSafetyCopiesKept, sourcePath);
  if (!unsynced.empty())
    throw Error(ErrorCode::Internal, "The backup was restored, but saving it to disk could not be confirmed: " +
                                         unsynced);
  return Json{{"success", true}, {"preRestoreBackupPath", safetyCopy}};
}

void Database::clearTables(const std::vector<std::string>& tables, const std::string& warningSuffix) {
  initDatabase();
  transaction([&] {
    for (const std::string& table : tables) {
      try {
        execute("DELETE FROM " + table);
      } catch (const std::exception& e) {
        log::warn("Failed to clear table " + table + warningSuffix + ": " + e.what());
      }
    }
  });
}

void Database::resetDatabase() {
  clearTables(clearListTables(), "");
  preferences::clearLastSyncTime(ports_.localStorage);
}

void Database::clearDatabaseForNewStore() {
  std::vector<std::string> tables = clearListTables();
  for (const std::string& table : storeScopedTables())
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
  tables.push_back("stores");
  tables.push_back("users");
  clearTables(tables, " during store transition");
  preferences::clearLastSyncTime(ports_.localStorage);
  preferences::clearRecentUsers(ports_.localStorage);
  for (const char* key : preferences::kStoreTransitionKeys) {
    try {
      ports_.localStorage.remove(key);
    } catch (const std::exception& e) {
      log::warn(std::string("Failed to clear ") + key + " during store transition");
    }
  }
}

void Database::close() {
  std::lock_guard<std::mutex> opening(openMutex_);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closeLocked();
}

void Database::closeLocked() {
  stopCheckpointerLocked();
  if (!conn_) return;
  try {
    conn_->exec("PRAGMA wal_checkpoint(TRUNCATE);");
  } catch (const std::exception& e) {
    log::warn(std::string("[DB] Checkpoint before close failed: ") + e.what());
  }
  conn_.reset();
  fileLock_.release();
}

// Bulk writes stamp every row within the same millisecond, and the text
// conversion costs more than the rest of the stamping; reuse it.
std::string isoNow(Database& db) {
  thread_local int64_t cachedMs = INT64_MIN;
  thread_local std::string cachedText;
  int64_t ms = db.ports().clock.nowMs();
  if (ms != cachedMs) {
    cachedText = platform::toIsoUtc(ms);
    cachedMs = ms;
  }
  return cachedText;
}

}  // namespace kelvane::store
