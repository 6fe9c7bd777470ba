#include "store/restore_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/log.h"
#include "platform/text.h"
#include "store/database.h"
#include "store/backup_files.h"
#include "store/error.h"
#include "store/migrations.h"
#include "store/schema.h"

namespace kelvane::store {
namespace {

// The tables every version of the program has had; a file without them is
// some other program's database.
const char* const kCoreTables[] = {"users", "stores", "products", "sales"};

const char kDamaged[] = "This backup file is damaged and can't be restored.";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using OwnedDb = std::unique_ptr<sqlite3, CloseDb>;

// Rows of the first column of `sql` as text; throws the SQLite message.
std::vector<std::string> firstColumn(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  std::vector<std::string> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  std::string message = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error(message);
  return rows;
}

// Per schema table, the columns no earlier version lacked and our writes
// cannot do without: the key, the columns the base script demands a value
// for, and those the column pass adds (which it has just run). Older layouts
// may lack other columns of the script; the program has always lived with
// that.
std::map<std::string, std::set<std::string>> columnsEveryWriteNeeds() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  OwnedDb scratch(raw);
  for (const std::string& statement : splitSchemaScript(SCHEMA_SQL))
    sqlite3_exec(scratch.get(), statement.c_str(), nullptr, nullptr, nullptr);
  std::map<std::string, std::set<std::string>> out;
  for (const std::string& table : schemaTables()) {
    std::string sql = "SELECT name FROM pragma_table_info('" + table + "') WHERE \"notnull\" = 1 OR pk > 0";
    for (const std::string& column : firstColumn(scratch.get(), sql.c_str())) out[table].insert(platform::toLowerAscii(column));
  }
  for (const ColumnPassEntry& entry : columnPass())
    for (const std::string& definition : entry.definitions)
      out[entry.table].insert(platform::toLowerAscii(definitionColumn(definition)));
  return out;
}

[[noreturn]] void refuseUpToDate(const std::string& why) {
  throw Error(ErrorCode::InvalidArgument, "This backup can't be brought up to date: " + why + ".");
}

}  // namespace

void checkRestoreSource(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  OwnedDb db(raw);
  std::vector<std::string> tables;
  try {
    if (rc != SQLITE_OK) throw std::runtime_error(raw ? sqlite3_errmsg(raw) : "out of memory");
    std::vector<std::string> findings = firstColumn(db.get(), "PRAGMA integrity_check");
    if (findings.size() != 1 || findings[0] != "ok")
      throw std::runtime_error(findings.empty() ? "no answer" : findings[0]);
    tables = firstColumn(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'");
  } catch (const std::exception& e) {
    log::error(std::string("[DB] Refused a damaged backup: ") + e.what());
    throw Error(ErrorCode::InvalidArgument, kDamaged);
  }
  std::vector<std::string> missing;
  for (const char* table : kCoreTables)
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) missing.push_back(table);
  if (missing.empty()) return;
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  throw Error(ErrorCode::InvalidArgument, std::string("This file doesn't look like a Kelvane backup (missing table") +
                                              (missing.size() > 1 ? "s" : "") + ": " + names + ").");
}

void checkUpToDate(Database& db) {
  static const std::map<std::string, std::set<std::string>> required = columnsEveryWriteNeeds();
  for (const std::string& table : schemaTables()) {
    if (!tableExists(db, table)) refuseUpToDate("it has no " + table + " table");
    Json columns = db.query("SELECT name, \"notnull\" AS required, dflt_value, pk FROM pragma_table_info(?)",
                            Json::array({table}));
    std::set<std::string> present;
    for (const Json& row : columns) {
      std::string name = platform::toLowerAscii(row["name"].get<std::string>());
      present.insert(name);
      // Every write names only known columns, so an unknown column that
      // demands a value fails every insert into the table.
      if (row["required"] == 1 && row["dflt_value"].is_null() && row["pk"] == 0 && !isSchemaColumn(table, name))
        refuseUpToDate("column " + table + "." + row["name"].get<std::string>() +
                       " requires values Kelvane doesn't write");
    }
    auto it = required.find(table);
    if (it == required.end()) continue;
    for (const std::string& column : it->second)
      if (!present.count(column)) refuseUpToDate("table " + table + " lacks the column " + column);
  }
}

void prepareRestoreCopy(platform::Platform ports, const std::string& copyPath) {
  checkRestoreSource(copyPath);
  {
    Database copy(ports, copyPath);
    try {
      copy.initDatabase();
    } catch (const std::exception& e) {
      auto* error = dynamic_cast<const Error*>(&e);
      if (error && error->code() == ErrorCode::Unavailable) throw;
      log::error(std::string("[DB] Migrating a backup failed: ") + e.what());
      refuseUpToDate(e.what());
    }
    checkUpToDate(copy);
    copy.close();
  }
  removeSiblings(copyPath);
}

}  // namespace kelvane::store
