// The bare-SQLite floor of a core write: the rows one operation wrote are
// read back from the core's database (by rowid past a marker per table) and
// written again into a copy of it with cached prepared statements inside
// BEGIN ... COMMIT, with the rows it updated written as plain UPDATEs. What
// is left of the core's time over this floor is what its rules, reads and
// bookkeeping cost on top of writing their rows.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"

namespace kelvane::bench {

// Inserted rows in write order, and rows changed in place: {table, id, the
// changed columns}.
struct CapturedRows {
  std::vector<std::pair<std::string, store::Json>> inserts;
  std::vector<std::pair<std::string, store::Json>> updates;
};

class RowReplay {
 public:
  // Opens `copyPath` with the production PRAGMAs (WAL, synchronous FULL).
  explicit RowReplay(const std::string& copyPath) {
    check(sqlite3_open(copyPath.c_str(), &db_));
    check(sqlite3_exec(db_,
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; "
                       "PRAGMA journal_size_limit = 16777216; PRAGMA cache_size = -32768;",
                       nullptr, nullptr, nullptr));
  }
  ~RowReplay() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  RowReplay(const RowReplay&) = delete;
  RowReplay& operator=(const RowReplay&) = delete;

  // The highest rowid of each table, before an operation.
  static std::map<std::string, int64_t> markers(store::Database& db, const std::vector<std::string>& tables) {
    std::map<std::string, int64_t> out;
    for (const std::string& table : tables)
      out[table] = db.query("SELECT COALESCE(MAX(rowid), 0) AS m FROM " + table)[0]["m"];
    return out;
  }

  // The rows inserted past the markers, table by table in `tables` order.
  static void readInserts(store::Database& db, const std::map<std::string, int64_t>& before, CapturedRows& out) {
    for (const auto& [table, mark] : before)
      for (store::Json& row : db.query("SELECT * FROM " + table + " WHERE rowid > ? ORDER BY rowid",
                                       store::Json::array({mark})))
        out.inserts.emplace_back(table, std::move(row));
  }

  // Writes the captured rows in one transaction.
  void write(const CapturedRows& rows) {
    check(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr));
    for (const auto& [table, row] : rows.inserts) {
      std::string columns, marks;
      for (auto it = row.begin(); it != row.end(); ++it) {
        columns += (columns.empty() ? "" : ", ") + it.key();
        marks += marks.empty() ? "?" : ", ?";
      }
      run(prepared("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")"), row, "");
    }
    for (const auto& [table, row] : rows.updates) {
      std::string sets;
      for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != "id") sets += (sets.empty() ? "" : ", ") + it.key() + " = ?";
      run(prepared("UPDATE " + table + " SET " + sets + " WHERE id = ?"), row, "id");
    }
    check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  sqlite3_stmt* prepared(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr));
    return statements_[sql] = stmt;
  }
  static void bind(sqlite3_stmt* stmt, int i, const store::Json& v) {
    if (v.is_null()) sqlite3_bind_null(stmt, i);
    else if (v.is_number_integer()) sqlite3_bind_int64(stmt, i, v.get<int64_t>());
    else if (v.is_number()) sqlite3_bind_double(stmt, i, v.get<double>());
    else {
      const std::string& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
  }
  // Binds the row's values in order (the `last` key, when named, at the end).
  void run(sqlite3_stmt* stmt, const store::Json& row, const std::string& last) {
    int i = 1;
    for (auto it = row.begin(); it != row.end(); ++it)
      if (it.key() != last) bind(stmt, i++, it.value());
    if (!last.empty()) bind(stmt, i, row[last]);
    check(sqlite3_step(stmt));
    sqlite3_reset(stmt);
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace kelvane::bench
