// A thin RAII layer over one SQLite connection: prepared statements kept in a
// small cache, JSON parameters bound to "?" placeholders, and result rows read
// back as JSON objects keyed by column name.
//
// Two binding rule sets exist. The core binds JSON values by their type
// (integers as INTEGER, other numbers as REAL, booleans as 1 and 0, arrays and
// objects as their JSON text). The page's SQL bridge binds as the page's
// driver always has: every number as a REAL (column affinity then stores an
// integral value in an INTEGER column as an integer) and every boolean, array
// or object as its JSON text.
//
// A Connection is not thread-safe; store::Database guards it with its lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvane::store {

using Json = nlohmann::json;

enum class BindRules { Core, Bridge };

struct ExecResult {
  int64_t rowsAffected = 0;
  int64_t lastInsertId = 0;
};

// A failing SQLite call. The message is SQLite's own text.
class SqliteError : public Error {
 public:
  SqliteError(int resultCode, const std::string& message)
      : Error(ErrorCode::Internal, message), resultCode_(resultCode) {}
  int resultCode() const { return resultCode_; }

 private:
  int resultCode_;
};

class Connection {
 public:
  // Opens (creating when missing) the database file at `path` with foreign
  // keys enforced, through the SQLite VFS named `vfs` (the default one when
  // empty). Throws SqliteError when the file cannot be opened.
  static std::unique_ptr<Connection> open(const std::string& path, const std::string& vfs = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement and returns its rows (an array of objects; INTEGER and
  // REAL as numbers, TEXT as strings, BLOB as an array of byte values, NULL as
  // null). Throws SqliteError, or Error(invalid_argument) for a parameter
  // count that does not match the placeholders.
  Json select(const std::string& sql, const Json& params = Json::array(), BindRules rules = BindRules::Core);

  // Runs one statement, discarding rows.
  ExecResult run(const std::string& sql, const Json& params = Json::array(), BindRules rules = BindRules::Core);

  // Runs a script of statements without parameters (sqlite3_exec).
  void exec(const std::string& script);

  // Calls `onRow` for each row without building the whole result; faster for
  // large reads. `onRow` receives the statement positioned on the row.
  template <class OnRow>
  void each(const std::string& sql, const Json& params, OnRow&& onRow);

  // Drops every cached statement (needed before closing or after a schema
  // change that SQLite cannot re-prepare on its own).
  void clearStatementCache();

  // Closes now; false (still open, message in lastError()) when SQLite
  // refuses, for example because a statement is still running.
  bool close();
  std::string lastError() const;

  sqlite3* raw() const { return db_; }
  const std::string& path() const { return path_; }

  // Column helpers for `each` callbacks.
  static Json columnValue(sqlite3_stmt* stmt, int column);
  static Json rowObject(sqlite3_stmt* stmt);

 private:
  Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  sqlite3_stmt* prepare(const std::string& sql);
  void bind(sqlite3_stmt* stmt, const Json& params, BindRules rules);
  bool step(sqlite3_stmt* stmt);  // true while a row is available
  [[noreturn]] void fail(int rc);

  sqlite3* db_;
  std::string path_;
  // Statement cache, most recently used first. Bounded so that statements
  // built from many table names cannot grow it without limit.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cache_;
};

// Resets a statement when it leaves scope, so a cached statement never holds
// a read transaction open.
class StatementReset {
 public:
  explicit StatementReset(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementReset();

 private:
  sqlite3_stmt* stmt_;
};

template <class OnRow>
void Connection::each(const std::string& sql, const Json& params, OnRow&& onRow) {
  sqlite3_stmt* stmt = prepare(sql);
  StatementReset reset(stmt);
  bind(stmt, params, BindRules::Core);
  while (step(stmt)) onRow(stmt);
}

}  // namespace kelvane::store
