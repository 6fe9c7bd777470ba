/*
 * Drives the SQLite database through its public units of work and checks what opening, migrating,
 * committing and failing leave behind. Tests that need a file each use a fresh temporary
 * directory; the rollback test runs in memory. Where the file must be prepared or inspected
 * without migration, a plain store connection bypasses Database::open.
 */
#include "cloud/db/migrations.h"

#include <gtest/gtest.h>

#include "cloud/db/sql.h"
#include "store/sqlite.h"
#include "platform/fakes/fakes.h"

namespace kelvane::cloud::db {
namespace {

// Pull pages read on the second connection: an open write must neither hold
// them up (here the read runs on the writing thread itself, which would
// deadlock on one connection's lock) nor show them what is not committed.
TEST(SqliteDatabase, SnapshotsReadCommittedStateWithoutWaitingForTheWriter) {
  platform::TempDir dir;
  auto db = Database::open(dir.file("cloud.db"));
  // Each call opens a new snapshot, so successive counts can differ once a write commits.
  auto count = [&] {
    return db->snapshot([](Session& c) { return c.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"].get<int>(); });
  };
  db->transaction([&](Session& c) {
    c.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', '1', 'now')");
    // Runs while the insert above is still uncommitted, hence 0; the same count after the
    // transaction returns gives 1.
    EXPECT_EQ(count(), 0);
  });
  EXPECT_EQ(count(), 1);
  // Snapshots refuse writes, and the count that follows shows the row survived.
  EXPECT_THROW(db->snapshot([](Session& c) { c.exec("DELETE FROM system_configs"); }), std::exception);
  EXPECT_EQ(count(), 1);
}

TEST(SqliteDatabase, NewFileIsCreatedMigratedAndConfigured) {
  platform::TempDir dir;
  auto db = Database::open(dir.file("cloud.db"));
  EXPECT_EQ(db->schemaVersion(), latestSchemaVersion());
  db->read([](Session& c) {
    EXPECT_EQ(c.query("PRAGMA journal_mode")[0]["journal_mode"], "wal");
    EXPECT_EQ(c.query("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
    EXPECT_EQ(c.query("PRAGMA busy_timeout")[0]["timeout"], 5000);
    // These are the tables of the first migration; later ones are covered here only through the
    // version number.
    for (const char* table : {"accounts", "stores", "devices", "sessions", "relink_codes", "handoff_codes",
                              "system_configs", "client_errors"})
      EXPECT_EQ(c.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).size(), 1u)
          << table;
  });
}

TEST(SqliteDatabase, ReopeningKeepsRowsAndDoesNotMigrateAgain) {
  platform::TempDir dir;
  {
    auto db = Database::open(dir.file("cloud.db"));
    db->transaction([](Session& c) {
      c.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', '1', 'now')");
    });
  }
  // The first database is closed by the end of its block. Running the first script again would
  // fail on its CREATE TABLE, so a successful open also shows that migration was skipped.
  auto again = Database::open(dir.file("cloud.db"));
  EXPECT_EQ(again->schemaVersion(), latestSchemaVersion());
  EXPECT_EQ(again->read([](Session& c) { return c.query("SELECT value FROM system_configs")[0]["value"]; }), "1");
}

TEST(SqliteDatabase, RefusesAFileFromANewerServiceAndLeavesItAlone) {
  platform::TempDir dir;
  {
    auto conn = store::Connection::open(dir.file("cloud.db"));
    // Only the version number is set; the file has no tables, so any table found later would come
    // from a migration.
    conn->exec("PRAGMA user_version = 999");
  }
  try {
    Database::open(dir.file("cloud.db"));
    FAIL() << "opened a database from the future";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_EQ(std::string(e.what()), "The cloud database is at schema version 999, newer than this service (" +
                                         std::to_string(latestSchemaVersion()) + "). Run a newer kelvane-cloud.");
  }
  auto conn = store::Connection::open(dir.file("cloud.db"));
  EXPECT_EQ(conn->select("PRAGMA user_version")[0]["user_version"], 999);
  EXPECT_TRUE(conn->select("SELECT 1 FROM sqlite_master WHERE name = 'accounts'").empty());
}

TEST(SqliteDatabase, ThrowInsideTransactionLeavesNothingWritten) {
  auto db = Database::open(":memory:");
  // The exception must reach the caller with its own type, after the insert has been undone.
  EXPECT_THROW(db->transaction([](Session& c) {
    c.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', '1', 'now')");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_TRUE(db->read([](Session& c) { return c.query("SELECT * FROM system_configs"); }).empty());
}

}  // namespace
}  // namespace kelvane::cloud::db
