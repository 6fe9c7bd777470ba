// Opening and configuring the service's database; see cloud_database.h.
#include "cloud/db/cloud_database.h"

#include "cloud/db/migrations.h"

namespace kelvane::cloud::db {

std::unique_ptr<CloudDatabase> CloudDatabase::open(const std::string& path) {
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
  return std::unique_ptr<CloudDatabase>(new CloudDatabase(std::move(conn), std::move(reader)));
}

int CloudDatabase::schemaVersion() {
  return read([](Connection& c) { return c.select("PRAGMA user_version")[0]["user_version"].get<int>(); });
}

void CloudDatabase::rollbackQuietly() {
  try {
    conn_->exec("ROLLBACK");
  } catch (const std::exception&) {
    // SQLite already rolled back (for example after SQLITE_FULL); nothing is left to undo.
  }
}

void CloudDatabase::endReadQuietly() {
  try {
    reader_->exec("ROLLBACK");
  } catch (const std::exception&) {
    // No transaction was left open.
  }
}

}  // namespace kelvane::cloud::db
