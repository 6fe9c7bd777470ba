#include "store/database.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fakes/fakes.h"

namespace kelvane::store {
namespace {

struct DatabaseTest : ::testing::Test {
  platform::TestPlatform platform;
  std::string dbPath = platform.dir.file("data/kelvane.db");
  Database db{platform.ports(), dbPath};
};

TEST_F(DatabaseTest, ConcurrentFirstCallsShareOneOpenAndHandle) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { db.initDatabase(); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.query("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(db.query("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

TEST_F(DatabaseTest, QueryBeforeOpenOpensAndAnswers) {
  db.execute("INSERT INTO system_configs (key, value) VALUES ('a', '1')");
  Database other(platform.ports(), dbPath);
  EXPECT_EQ(other.query("SELECT value FROM system_configs WHERE key = 'a'").size(), 1u);
}

TEST(DatabaseUnopenable, ReadsAreEmptyWritesAreDroppedTransactionsThrow) {
  platform::TestPlatform platform;
  // A directory where the file should be: SQLite cannot open it.
  std::string path = platform.dir.file("blocked");
  platform.files.createDirectories(path);
  Database db(platform.ports(), path);
  platform::LogCapture logs;
  EXPECT_TRUE(db.query("SELECT 1").empty());
  EXPECT_EQ(db.execute("INSERT INTO x VALUES (1)").rowsAffected, 0);
  EXPECT_TRUE(logs.contains("[DB] Query failed due to database init error:"));
  EXPECT_TRUE(logs.contains("[DB] Execute failed due to database init error:"));
  EXPECT_THROW(db.transaction([] {}), Error);
  EXPECT_FALSE(db.isOpen());
}

TEST_F(DatabaseTest, ThrowInsideTransactionLeavesNoRowAndReportsTablesOnce) {
  std::vector<std::vector<std::string>> notices;
  auto unsubscribe = db.addSyncQueueChangeListener([&](const std::vector<std::string>& t) { notices.push_back(t); });
  EXPECT_THROW(db.transaction([&] {
    db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
    db.queueTableInvalidation("products");
    db.queueTableInvalidation("products");
    db.queueTableInvalidation("system_configs");
    EXPECT_TRUE(notices.empty());
    throw std::runtime_error("boom");
  }), std::runtime_error);
  EXPECT_TRUE(db.query("SELECT * FROM products").empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (std::vector<std::string>{"products", "system_configs"}));
  db.queueTableInvalidation("products");  // outside a transaction: at once
  EXPECT_EQ(notices.size(), 2u);
  unsubscribe();
  db.queueTableInvalidation("products");
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(DatabaseTest, NestedTransactionIsRefusedInsteadOfDeadlocking) {
  db.transaction([&] {
    EXPECT_TRUE(db.isInTransaction());
    EXPECT_THROW(db.transaction([] {}), Error);
    db.withinTransaction([&] { db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')"); });
  });
  EXPECT_FALSE(db.isInTransaction());
  EXPECT_EQ(db.query("SELECT * FROM products").size(), 1u);
}

TEST_F(DatabaseTest, OtherThreadsWaitForTheOpenTransaction) {
  db.initDatabase();
  std::atomic<bool> inserted{false};
  std::thread other;
  EXPECT_THROW(db.transaction([&] {
    db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
    other = std::thread([&] {
      EXPECT_FALSE(db.isInTransaction());
      db.execute("INSERT INTO products (id, name) VALUES ('p2', 'b')");
      inserted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(inserted.load());
    throw std::runtime_error("roll back only my row");
  }), std::runtime_error);
  other.join();
  // The other thread's write waited for the rollback and is not part of it.
  Json rows = db.query("SELECT id FROM products");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], "p2");
}

TEST_F(DatabaseTest, SystemConfigRoundTripsJsonAndToleratesBadValues) {
  db.setSystemConfig("k", Json{{"a", 1}});
  EXPECT_EQ(db.getSystemConfig("k"), (Json{{"a", 1}}));
  db.setSystemConfig("k", 5);
  EXPECT_EQ(db.getSystemConfig("k"), 5);
  db.execute("INSERT INTO system_configs (key, value) VALUES ('bad', '{nope')");
  EXPECT_TRUE(db.getSystemConfig("bad").is_null());
  EXPECT_TRUE(db.getSystemConfig("absent").is_null());
}

TEST_F(DatabaseTest, BackupToPathWithApostropheAndRestoreIt) {
  db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
  std::string backup = platform.dir.file("o'brien's backup.klv");
  Json result = db.backupDatabaseToFile(backup);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["path"], backup);
  db.execute("DELETE FROM products");
  Json restored = db.restoreDatabaseFromFile(backup);
  EXPECT_EQ(db.query("SELECT id FROM products").size(), 1u);
  ASSERT_TRUE(restored["preRestoreBackupPath"].is_string());
  EXPECT_TRUE(platform.files.exists(restored["preRestoreBackupPath"]));
}

TEST_F(DatabaseTest, RestoreOfNonDatabaseChangesNothing) {
  db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
  std::string bogus = platform.dir.file("notes.klv");
  platform.files.writeAtomic(bogus, "SQLite format 2\0 and then some text");
  try {
    db.restoreDatabaseFromFile(bogus);
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "This file doesn't look like a valid SQLite database.");
  }
  EXPECT_TRUE(db.isOpen());
  EXPECT_FALSE(platform.files.exists(dbPath + ".pre-restore-backup"));
  EXPECT_EQ(db.query("SELECT id FROM products").size(), 1u);
}

}  // namespace
}  // namespace kelvane::store
