// The bare-SQLite side of a benchmark: a second connection to a copy of the
// measured database, opened with the production PRAGMAs, that writes rows
// with cached prepared statements and nothing else, so a case's time over
// it is what the core's rules cost on top of writing their rows.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::bench {

class BareSqlite {
 public:
  // Opens `path` with WAL, synchronous FULL and the core's cache size; exits on failure.
  explicit BareSqlite(const std::string& path) {
    check(sqlite3_open(path.c_str(), &db_));
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; "
         "PRAGMA journal_size_limit = 16777216; PRAGMA cache_size = -32768;");
  }
  ~BareSqlite() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  BareSqlite(const BareSqlite&) = delete;
  BareSqlite& operator=(const BareSqlite&) = delete;

  sqlite3* handle() { return db_; }

  // Exits with SQLite's message unless `rc` is OK, DONE or ROW: a floor that
  // fails measures nothing.
  void check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

  // The statement of `sql`, prepared once.
  sqlite3_stmt* prepared(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr));
    return statements_[sql] = stmt;
  }
  // Binds a JSON value as the core stores it; text is bound without a copy,
  // so `v` must outlive the step.
  static void bind(sqlite3_stmt* stmt, int i, const nlohmann::json& v) {
    if (v.is_null()) sqlite3_bind_null(stmt, i);
    else if (v.is_number_integer()) sqlite3_bind_int64(stmt, i, v.get<int64_t>());
    else if (v.is_number()) sqlite3_bind_double(stmt, i, v.get<double>());
    else {
      const std::string& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
  }
  void step(sqlite3_stmt* stmt) {
    check(sqlite3_step(stmt));
    sqlite3_reset(stmt);
  }

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace kelvane::bench
