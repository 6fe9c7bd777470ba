/*
 * Runs SQL on one SQLite connection and turns rows into JSON. A query or typed write goes through
 * the same path: prepare() finds or compiles the statement, a StatementReset guard is set up,
 * bind() checks the parameter count and attaches the values, and step() is called until SQLite
 * reports the end or an error is thrown. Compiled statements belong to the cache, so callers only
 * reset them and never finalize them. exec() bypasses that path and hands a whole script to
 * SQLite.
 */
#include "store/sqlite.h"

#include <algorithm>

#include <sqlite3.h>

namespace kelvane::store {
namespace {

constexpr size_t kStatementCacheSize = 256;

}  // namespace

Json SqlValue::json() const {
  switch (kind_) {
    case Kind::Integer: return integer_;
    case Kind::Real: return real_;
    case Kind::Text: return std::string(text_, size_);
    case Kind::Null: break;
  }
  return nullptr;
}

// sqlite3_reset leaves bindings in place, so they are cleared separately. The reset's result is
// ignored because it only repeats the error of the last step, which step() has already thrown.
StatementReset::~StatementReset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::unique_ptr<Connection> Connection::open(const std::string& path, const std::string& vfs) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           vfs.empty() ? nullptr : vfs.c_str());
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // SQLite usually hands back a handle even when opening fails, and it must still be closed. The
    // message is copied first because its text belongs to that handle.
    sqlite3_close_v2(db);
    throw SqliteError(rc, "unable to open database file " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<Connection> conn(new Connection(db, path));
  conn->exec("PRAGMA foreign_keys = ON");
  return conn;
}

Connection::~Connection() {
  clearStatementCache();
  if (db_) sqlite3_close_v2(db_);
}

bool Connection::close() {
  clearStatementCache();
  // Unlike sqlite3_close_v2, this call refuses while statements are unfinalized, which is why the
  // cache is emptied first. On refusal db_ stays set, so lastError() can still read the message.
  if (sqlite3_close(db_) != SQLITE_OK) return false;
  db_ = nullptr;
  return true;
}

std::string Connection::lastError() const { return db_ ? sqlite3_errmsg(db_) : "closed"; }

void Connection::clearStatementCache() {
  for (auto& entry : lru_) sqlite3_finalize(entry.second);
  lru_.clear();
  cache_.clear();
}

void Connection::fail(int rc) { throw SqliteError(rc, sqlite3_errmsg(db_)); }

sqlite3_stmt* Connection::prepare(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found != cache_.end()) {
    // Splicing moves the list node without invalidating iterators, so the one stored in cache_
    // stays correct.
    lru_.splice(lru_.begin(), lru_, found->second);
    return found->second->second;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The length is passed explicitly because a string_view need not end in a NUL.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) fail(rc);
  // SQL holding only blanks or comments compiles successfully to no statement at all.
  if (!stmt) throw SqliteError(SQLITE_MISUSE, "empty statement");
  lru_.emplace_front(std::string(sql), stmt);
  cache_.emplace(lru_.front().first, lru_.begin());
  // Adding a 257th statement drops the one at the back. Its map entry is erased before the list
  // node is popped, since the key is read from that node.
  if (lru_.size() > kStatementCacheSize) {
    sqlite3_finalize(lru_.back().second);
    cache_.erase(lru_.back().first);
    lru_.pop_back();
  }
  return stmt;
}

void Connection::requireCount(sqlite3_stmt* stmt, size_t given) {
  // SQLite reports the highest parameter index, not the number of marks: SQL using ?1 twice and ?2
  // twice expects 2 values. Without this check, unbound parameters would silently be NULL.
  int expected = sqlite3_bind_parameter_count(stmt);
  if (given != static_cast<size_t>(expected))
    throw Error(ErrorCode::InvalidArgument, "SQL statement expects " + std::to_string(expected) +
                                                " parameter(s) but " + std::to_string(given) + " were given");
}

// Text is bound SQLITE_STATIC wherever its bytes outlive the statement's run:
// the caller's parameters do, and StatementReset clears the bindings before
// the call returns, so SQLite never keeps a pointer past them.
void Connection::bind(sqlite3_stmt* stmt, const Json& params, BindRules rules) {
  if (params.is_null()) {
    requireCount(stmt, 0);
    return;
  }
  if (!params.is_array()) throw Error(ErrorCode::InvalidArgument, "SQL parameters must be a JSON array");
  const Json& list = params;
  requireCount(stmt, list.size());
  const int expected = static_cast<int>(list.size());
  for (int i = 0; i < expected; ++i) {
    const Json& v = list[static_cast<size_t>(i)];
    int index = i + 1;
    int rc = SQLITE_OK;
    if (v.is_null()) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    } else if (v.is_number_integer() && rules == BindRules::Core) {
      rc = sqlite3_bind_int64(stmt, index, v.get<int64_t>());
    } else if (v.is_number()) {
      rc = sqlite3_bind_double(stmt, index, v.get<double>());
    } else if (v.is_boolean() && rules == BindRules::Core) {
      rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
    } else {
      std::string text = v.dump();
      // The dumped text dies at the end of this branch, so SQLite must take its own copy.
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(rc);
  }
}

void Connection::bind(sqlite3_stmt* stmt, std::span<const SqlValue> params) {
  requireCount(stmt, params.size());
  int index = 0;
  for (const SqlValue& v : params) {
    ++index;
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case SqlValue::Kind::Null: rc = sqlite3_bind_null(stmt, index); break;
      case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(stmt, index, v.integer()); break;
      case SqlValue::Kind::Real: rc = sqlite3_bind_double(stmt, index, v.real()); break;
      case SqlValue::Kind::Text: {
        // A null pointer would bind NULL, and empty text is not NULL.
        std::string_view text = v.text();
        rc = sqlite3_bind_text64(stmt, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) fail(rc);
  }
}

bool Connection::step(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

Json Connection::columnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count describes the UTF-8 form just
      // returned.
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      int size = sqlite3_column_bytes(stmt, column);
      Json out = Json::array();
      // A blob x'01FF' becomes [1, 255]; an empty one gives an empty array, as the loop never
      // runs.
      for (int i = 0; i < size; ++i) out.push_back(bytes[i]);
      return out;
    }
    default: return nullptr;
  }
}

Json Connection::rowObject(sqlite3_stmt* stmt) {
  Json row = Json::object();
  int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt, c)] = columnValue(stmt, c);
  return row;
}

Json Connection::select(const std::string& sql, const Json& params, BindRules rules) {
  sqlite3_stmt* stmt = prepare(sql);
  // The guard exists before bind(), so a failed binding also leaves the cached statement reset.
  StatementReset reset(stmt);
  bind(stmt, params, rules);
  Json rows = Json::array();
  // Every row has the same columns: their names are made once, in key order,
  // so each row's object is built by appending instead of a lookup and a
  // new name per value (most of the time of a read of many wide rows). A
  // name given twice keeps its last column, as rowObject does.
  std::vector<std::pair<std::string, int>> keys;
  bool named = false;
  auto& list = rows.get_ref<Json::array_t&>();
  while (step(stmt)) {
    // Names are read after the first step, because SQLite may recompile a statement there after a
    // schema change.
    if (!named) {
      named = true;
      int columns = sqlite3_column_count(stmt);
      for (int c = 0; c < columns; ++c) keys.emplace_back(sqlite3_column_name(stmt, c), c);
      // Stability keeps equal names in column order. Columns b, a, b sort to a(1), b(0), b(2), and
      // the loop below keeps a(1), b(2).
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::pair<std::string, int>> last;
      for (auto& key : keys) {
        if (!last.empty() && last.back().first == key.first) last.back() = std::move(key);
        else last.push_back(std::move(key));
      }
      keys.swap(last);
    }
    Json row = Json::object();
    auto& object = row.get_ref<Json::object_t&>();
    // Keys arrive sorted and unique, so the end is the right hint for each insertion.
    for (const auto& [name, column] : keys) object.emplace_hint(object.end(), name, columnValue(stmt, column));
    list.push_back(std::move(row));
  }
  return rows;
}

ExecResult Connection::run(const std::string& sql, const Json& params, BindRules rules) {
  sqlite3_stmt* stmt = prepare(sql);
  StatementReset reset(stmt);
  bind(stmt, params, rules);
  while (step(stmt)) {
  }
  // Both numbers are connection-wide, and statements other than writes leave them unchanged.
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

ExecResult Connection::run(std::string_view sql, std::span<const SqlValue> params) {
  sqlite3_stmt* stmt = prepare(sql);
  StatementReset reset(stmt);
  bind(stmt, params);
  // Stepping continues to the end even if rows appear, since the statement is finished only then.
  while (step(stmt)) {
  }
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

void Connection::exec(const std::string& script) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is copied before it is freed, and the free comes before the throw, which would
    // otherwise leak SQLite's buffer.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError(rc, text);
  }
}

}  // namespace kelvane::store
