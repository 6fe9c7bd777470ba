#include "cloud/db/sql.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/db/backends.h"
#include "cloud/db/migrations.h"
#include "cloud/testing/test_database.h"

namespace kelvane::cloud::db {
namespace {

using testing::TestDatabase;

TEST(SqlPort, PlaceholdersAreNumberedOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* numbered;
    int count;
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"UPDATE t SET a = ?, b = ? WHERE id = ?", "UPDATE t SET a = $1, b = $2 WHERE id = $3", 3},
      {"SELECT '?' AS q, ? AS v", "SELECT '?' AS q, $1 AS v", 1},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
      {"SELECT \"odd?name\" FROM t WHERE x = ?", "SELECT \"odd?name\" FROM t WHERE x = $1", 1},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
      {"SELECT 'never closed ?", "SELECT 'never closed ?", 0},
  };
  for (const Case& c : cases) {
    NumberedStatement n = numberPlaceholders(c.sql);
    EXPECT_EQ(n.text, c.numbered) << c.sql;
    EXPECT_EQ(n.placeholders, c.count) << c.sql;
  }
}

TEST(SqlPort, MaskedUrlHidesEveryPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://kelvane:s3cret@db.internal:5432/cloud", "postgresql://kelvane:***@db.internal:5432/cloud"},
      {"postgres://kelvane:p@ss@10.0.0.5/cloud", "postgres://kelvane:***@10.0.0.5/cloud"},
      {"postgresql://kelvane@db/cloud", "postgresql://kelvane@db/cloud"},
      {"postgresql://db/cloud?password=s3cret&sslmode=require", "postgresql://db/cloud?password=***&sslmode=require"},
      {"postgresql://db/cloud?sslmode=require&password=s3cret", "postgresql://db/cloud?sslmode=require&password=***"},
      {"postgresql://u:x@[::1]:5432/cloud?password=y", "postgresql://u:***@[::1]:5432/cloud?password=***"},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(maskedUrl(url), masked) << url;
  EXPECT_TRUE(isPostgresUrl("postgresql://db/cloud"));
  EXPECT_TRUE(isPostgresUrl("postgres://db/cloud"));
  EXPECT_FALSE(isPostgresUrl("cloud.db"));
}

// The cases below run on SQLite, and on PostgreSQL as well when
// KELVANE_TEST_DATABASE_URL is set.
class SqlPortTest : public ::testing::Test {
 protected:
  TestDatabase testDatabase;
  std::unique_ptr<Database> db = testDatabase.open();

  int64_t configCount() {
    return db->read([](Session& s) { return s.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"].get<int64_t>(); });
  }
};

TEST_F(SqlPortTest, ValuesComeBackWithTheirOwnTypes) {
  Json row = db->read([](Session& s) {
    return *s.one(
        "SELECT CAST(? AS BIGINT) AS big, CAST(? AS BIGINT) AS small, CAST(? AS DOUBLE PRECISION) AS real,"
        " CAST(? AS TEXT) AS text, CAST(? AS TEXT) AS missing, CAST(? AS TEXT) AS digits",
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), -1.25e300,
         "Paracétamol 500 mg ✓ 'quoted'", nullptr, "0042"});
  });
  EXPECT_EQ(row["big"], std::numeric_limits<int64_t>::max());
  EXPECT_EQ(row["small"], std::numeric_limits<int64_t>::min());
  EXPECT_DOUBLE_EQ(row["real"].get<double>(), -1.25e300);
  EXPECT_EQ(row["text"], "Paracétamol 500 mg ✓ 'quoted'");
  EXPECT_TRUE(row["missing"].is_null());
  EXPECT_EQ(row["digits"], "0042");  // text that looks like a number stays text

  // A sum of integers is an integer on both (PostgreSQL answers numeric).
  db->transaction([](Session& s) {
    for (int i = 1; i <= 3; ++i)
      s.exec("INSERT INTO sync_receipts (account_id, device_key, queue_id, digest, table_name, record_id, reason,"
             " version, base_version, mapped_id, purged, created_ms) VALUES ('a', 'd', ?, '', 't', 'r', '', 1, 1, '', 0, ?)",
             {i, int64_t{4000000000} * i});
  });
  EXPECT_EQ(db->read([](Session& s) { return s.query("SELECT SUM(created_ms) AS total FROM sync_receipts")[0]["total"]; }),
            int64_t{24000000000});
}

TEST_F(SqlPortTest, ATransactionIsAllOrNothingAndNamesAUniqueViolation) {
  auto insert = [](Session& s, const char* key) {
    return s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES (?, '1', 'now')", {key});
  };
  EXPECT_EQ(db->transaction([&](Session& s) { return insert(s, "a"); }), 1);
  try {
    db->transaction([&](Session& s) {
      insert(s, "b");
      insert(s, "a");
    });
    FAIL() << "a second row with key a was accepted";
  } catch (const SqlError& e) {
    EXPECT_TRUE(e.uniqueViolation()) << e.what();
  }
  EXPECT_THROW(db->transaction([&](Session& s) {
    insert(s, "c");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(configCount(), 1);
  // The connection is usable after both failures.
  EXPECT_EQ(db->transaction([&](Session& s) { return insert(s, "d"); }), 1);
  EXPECT_EQ(configCount(), 2);
}

TEST_F(SqlPortTest, AParameterCountThatDoesNotMatchIsRefused) {
  try {
    db->read([](Session& s) { return s.query("SELECT ? AS a, ? AS b", {1}); });
    FAIL() << "ran with a missing parameter";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), "SQL statement expects 2 parameter(s) but 1 were given");
  }
}

// Below: PostgreSQL only.
class PostgresTest : public SqlPortTest {
 protected:
  void SetUp() override {
    if (!testDatabase.postgres()) GTEST_SKIP() << "KELVANE_TEST_DATABASE_URL is not set";
  }
  int64_t backendPid(Database& d) {
    return d.read([](Session& s) { return s.query("SELECT pg_backend_pid() AS pid")[0]["pid"].get<int64_t>(); });
  }
};

TEST_F(PostgresTest, AConnectionTheServerDroppedIsReplaced) {
  auto single = testDatabase.open(1);
  const int64_t first = backendPid(*single);
  // Waits until the backend is gone, as a connection idle for long would be.
  testDatabase.admin("SELECT pg_terminate_backend(" + std::to_string(first) + ", 5000)");
  // Idle when it was dropped: the next unit runs on a fresh connection.
  const int64_t second = backendPid(*single);
  EXPECT_NE(second, first);

  // Dropped in the middle of a transaction: the server rolled it back, so
  // the unit runs again on a fresh connection and commits exactly once.
  int runs = 0;
  single->transaction([&](Session& s) {
    ++runs;
    s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', '1', 'now')");
    if (runs == 1) testDatabase.admin("SELECT pg_terminate_backend(" + std::to_string(second) + ")");
    s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('l', '1', 'now')");
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(single->read([](Session& s) { return s.query("SELECT key FROM system_configs ORDER BY key"); }),
            (Json::array({{{"key", "k"}}, {{"key", "l"}}})));

  // Dropped while an autocommit statement runs: it may have run, so the
  // caller hears of it instead of the statement running twice.
  const int64_t third = backendPid(*single);
  try {
    single->read([&](Session& s) {
      s.query("SELECT pg_terminate_backend(?) AS gone, pg_sleep(0.2) AS waited", {third});
    });
    FAIL() << "a statement on a dropped connection succeeded";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::ConnectionLost) << e.what();
  }
  EXPECT_NE(backendPid(*single), third);
}

TEST_F(PostgresTest, InstancesStartingAtOnceMigrateOnce) {
  TestDatabase fresh;  // nothing migrated yet
  std::vector<std::thread> starting;
  std::atomic<int> opened{0};
  for (int i = 0; i < 6; ++i)
    starting.emplace_back([&] {
      if (fresh.open(1)) ++opened;
    });
  for (auto& t : starting) t.join();
  EXPECT_EQ(opened.load(), 6);
  auto d = fresh.open(1);
  Json applied = d->read([](Session& s) { return s.query("SELECT version FROM schema_migrations ORDER BY version"); });
  ASSERT_EQ(applied.size(), postgresMigrations().size());
  for (size_t i = 0; i < applied.size(); ++i) EXPECT_EQ(applied[i]["version"], static_cast<int64_t>(i + 1));
  EXPECT_EQ(d->schemaVersion(), latestSchemaVersion());
}

TEST_F(PostgresTest, RefusesASchemaFromANewerService) {
  db->read([](Session& s) { s.exec("INSERT INTO schema_migrations (version) VALUES (999)"); });
  try {
    testDatabase.open();
    FAIL() << "opened a schema from the future";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_EQ(std::string(e.what()), "The cloud database is at schema version 999, newer than this service (" +
                                         std::to_string(latestSchemaVersion()) + "). Run a newer kelvane-cloud.");
  }
}

TEST_F(PostgresTest, TextHoldingNulIsRefusedRatherThanCut) {
  try {
    db->transaction([](Session& s) {
      s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', ?, 'now')", {std::string("ab\0cd", 5)});
    });
    FAIL() << "stored text with a NUL";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), "A text value holds a NUL character, which PostgreSQL cannot store.");
  }
  EXPECT_EQ(configCount(), 0);
}

// Read, then write what was read plus one: under READ COMMITTED alone two
// instances would read the same value and lose an update; the write lock
// makes the transactions serial, so every increment counts.
TEST_F(PostgresTest, TransactionsOfSeparateInstancesAreSerial) {
  db->transaction([](Session& s) { s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('n', '0', 'now')"); });
  constexpr int kInstances = 6, kEach = 40;
  std::vector<std::thread> instances;
  for (int i = 0; i < kInstances; ++i)
    instances.emplace_back([&] {
      auto own = testDatabase.open(2);
      for (int k = 0; k < kEach; ++k)
        own->transaction([](Session& s) {
          int64_t n = std::stoll(s.query("SELECT value FROM system_configs WHERE key = 'n'")[0]["value"].get<std::string>());
          s.exec("UPDATE system_configs SET value = ? WHERE key = 'n'", {std::to_string(n + 1)});
        });
    });
  for (auto& t : instances) t.join();
  EXPECT_EQ(db->read([](Session& s) { return s.query("SELECT value FROM system_configs WHERE key = 'n'")[0]["value"]; }),
            std::to_string(kInstances * kEach));
}

// A snapshot neither waits for an open transaction nor sees what it has not
// committed.
TEST_F(PostgresTest, SnapshotsSeeCommittedStateWithoutWaiting) {
  auto count = [&] {
    return db->snapshot([](Session& s) { return s.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"].get<int64_t>(); });
  };
  db->transaction([&](Session& s) {
    s.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('k', '1', 'now')");
    EXPECT_EQ(count(), 0);
  });
  EXPECT_EQ(count(), 1);
  EXPECT_THROW(db->snapshot([](Session& s) { s.exec("DELETE FROM system_configs"); }), SqlError);
  EXPECT_EQ(count(), 1);
}

// Regression: write units queued on the write lock each held a pooled
// connection, so a burst of them took the whole pool and a snapshot (a pull)
// waited for a connection behind a lock it never needs.
TEST_F(PostgresTest, WritersQueuedOnTheLockLeaveConnectionsForSnapshots) {
  auto d = testDatabase.open(4);
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, done = false;
  std::thread holder([&] {
    d->transaction([&](Session&) {
      std::unique_lock<std::mutex> lock(mutex);
      holding = true;
      changed.notify_all();
      changed.wait(lock, [&] { return done; });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      try {
        d->transaction([](Session& s) { s.exec("DELETE FROM system_configs WHERE key = 'none'"); });
      } catch (const SqlError& e) {
        ADD_FAILURE() << e.what();
      }
    });
  // The fixture's own instance watches until a writer waits on the lock,
  // then gives the rest a moment to queue as well.
  while (db->read([](Session& s) {
    return s.query("SELECT COUNT(*) AS n FROM pg_locks WHERE locktype = 'advisory' AND NOT granted")[0]["n"].get<int64_t>();
  }) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  try {
    EXPECT_EQ(d->snapshot([](Session& s) { return s.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"]; }), 0);
  } catch (const SqlError& e) {
    ADD_FAILURE() << e.what();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  holder.join();
  for (auto& t : writers) t.join();
}

}  // namespace
}  // namespace kelvane::cloud::db
