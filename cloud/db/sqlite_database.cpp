// The SQLite back end of the database port: one writing connection under one
// mutex, opened with WAL journalling, a 5000 ms busy time-out, synchronous
// NORMAL and foreign keys on, and for a file a second, read-only connection
// whose read transactions serve snapshot() without queueing behind writers.
#include <sqlite3.h>

#include <mutex>

#include "cloud/db/backends.h"
#include "cloud/db/migrations.h"
#include "store/sqlite.h"

namespace kelvane::cloud::db {
namespace {

using store::Connection;

SqlError translated(const store::SqliteError& e) {
  const std::string message = e.what();
  switch (e.resultCode()) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: {
      size_t colon = message.find(": ");
      return SqlError(SqlError::Kind::UniqueViolation, message, colon == std::string::npos ? "" : message.substr(colon + 2));
    }
    default:
      break;
  }
  int primary = e.resultCode() & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return SqlError(SqlError::Kind::Retryable, message);
  return SqlError(SqlError::Kind::Other, message);
}

class SqliteSession final : public Session {
 public:
  explicit SqliteSession(Connection& c) : c_(c) {}
  Dialect dialect() const override { return Dialect::Sqlite; }

  Json query(std::string_view sql, const Params& params) override {
    Json bound = Json::array();
    for (const Value& v : params) bound.push_back(asJson(v));
    try {
      return c_.select(std::string(sql), bound);
    } catch (const store::SqliteError& e) {
      throw translated(e);
    }
  }

  int64_t exec(std::string_view sql, const Params& params) override {
    std::vector<store::SqlValue> bound;
    bound.reserve(params.size());
    for (const Value& v : params) {
      switch (v.kind()) {
        case Value::Kind::Null: bound.emplace_back(nullptr); break;
        case Value::Kind::Integer: bound.emplace_back(v.integer()); break;
        case Value::Kind::Real: bound.emplace_back(v.real()); break;
        case Value::Kind::Text: bound.emplace_back(std::string_view(v.text())); break;
      }
    }
    try {
      return c_.run(sql, std::span<const store::SqlValue>(bound)).rowsAffected;
    } catch (const store::SqliteError& e) {
      throw translated(e);
    }
  }

 private:
  static Json asJson(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null: return nullptr;
      case Value::Kind::Integer: return v.integer();
      case Value::Kind::Real: return v.real();
      case Value::Kind::Text: return v.text();
    }
    return nullptr;
  }

  Connection& c_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::unique_ptr<Connection> conn, std::unique_ptr<Connection> reader)
      : conn_(std::move(conn)), reader_(std::move(reader)) {}

  Dialect dialect() const override { return Dialect::Sqlite; }

  int schemaVersion() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return conn_->select("PRAGMA user_version")[0]["user_version"].get<int>();
  }

 protected:
  void runUnit(Unit unit, const std::function<void(Session&)>& body) override {
    if (unit == Unit::Snapshot && reader_) {
      std::lock_guard<std::mutex> lock(readerMutex_);
      within(*reader_, "BEGIN", body);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (unit == Unit::Write) {
      within(*conn_, "BEGIN IMMEDIATE", body);
    } else {
      SqliteSession session(*conn_);
      body(session);
    }
  }

 private:
  // body between `begin` and COMMIT; rolled back when it throws.
  static void within(Connection& c, const char* begin, const std::function<void(Session&)>& body) {
    try {
      c.exec(begin);
    } catch (const store::SqliteError& e) {
      throw translated(e);
    }
    try {
      SqliteSession session(c);
      body(session);
      c.exec("COMMIT");
    } catch (const store::SqliteError& e) {
      rollbackQuietly(c);
      throw translated(e);
    } catch (...) {
      rollbackQuietly(c);
      throw;
    }
  }

  static void rollbackQuietly(Connection& c) {
    try {
      c.exec("ROLLBACK");
    } catch (const std::exception&) {
      // SQLite already rolled back (for example after SQLITE_FULL); nothing is left to undo.
    }
  }

  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;  // GUARDED_BY(mutex_)
  std::mutex readerMutex_;
  std::unique_ptr<Connection> reader_;  // GUARDED_BY(readerMutex_); null for ":memory:"
};

}  // namespace

std::unique_ptr<Database> openSqliteDatabase(const std::string& path) try {
  auto conn = Connection::open(path);
  // journal_mode answers with a row, so it goes through select().
  conn->select("PRAGMA journal_mode = WAL");
  conn->exec("PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
  migrate(*conn);
  std::unique_ptr<Connection> reader;
  if (path != ":memory:" && !path.empty()) {
    reader = Connection::open(path);
    reader->exec("PRAGMA busy_timeout = 5000; PRAGMA query_only = ON");
  }
  return std::make_unique<SqliteDatabase>(std::move(conn), std::move(reader));
} catch (const store::SqliteError& e) {
  throw translated(e);
}

}  // namespace kelvane::cloud::db
