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
#include <initializer_list>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// One parameter of the typed binding: null, an integer, a real or text.
// Text is viewed, not copied, so the bytes it points at must stay alive until
// the statement has run. The write path binds every value of every write this
// way; building a JSON array for them cost more than SQLite's own work.
class SqlValue {
 public:
  enum class Kind : uint8_t { Null, Integer, Real, Text };

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(int v) : kind_(Kind::Integer), integer_(v) {}
  SqlValue(int64_t v) : kind_(Kind::Integer), integer_(v) {}
  SqlValue(double v) : kind_(Kind::Real), real_(v) {}
  SqlValue(std::string_view v) : kind_(Kind::Text), text_(v.data()), size_(v.size()) {}
  SqlValue(const std::string& v) : SqlValue(std::string_view(v)) {}
  SqlValue(const char* v) : SqlValue(std::string_view(v)) {}
  SqlValue(bool) = delete;  // say 1 or 0: a boolean has no column type of its own

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isText() const { return kind_ == Kind::Text; }
  int64_t integer() const { return integer_; }
  double real() const { return real_; }
  std::string_view text() const { return {text_, size_}; }

  // The same value as JSON (text copied), for code that still speaks JSON.
  Json json() const;

 private:
  Kind kind_ = Kind::Null;
  union {
    int64_t integer_ = 0;
    double real_;
    const char* text_;
  };
  size_t size_ = 0;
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

  // run() with typed parameters (see SqlValue); the same errors.
  ExecResult run(std::string_view sql, std::span<const SqlValue> params);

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
  sqlite3_stmt* prepare(std::string_view sql);
  void bind(sqlite3_stmt* stmt, const Json& params, BindRules rules);
  void bind(sqlite3_stmt* stmt, std::span<const SqlValue> params);
  void requireCount(sqlite3_stmt* stmt, size_t given);
  bool step(sqlite3_stmt* stmt);  // true while a row is available
  [[noreturn]] void fail(int rc);

  sqlite3* db_;
  std::string path_;
  // Statement cache, most recently used first. Bounded so that statements
  // built from many table names cannot grow it without limit. Looked up by
  // view, so SQL given as a literal is not copied into a string per call.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Lru = std::list<std::pair<std::string, sqlite3_stmt*>>;
  Lru lru_;
  std::unordered_map<std::string, Lru::iterator, TextHash, std::equal_to<>> cache_;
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
