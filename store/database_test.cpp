/*
 * Drives Database against SQLite files in a test platform's directory and checks what callers can
 * observe: returned rows, thrown errors, log lines, change notices, file sizes and the process's
 * thread count. Tests set up a platform first and build the Database on its ports and a path below
 * its directory, so the Database is destroyed before what it refers to. Contention is produced
 * with a second thread or a second connection that holds the write lock. The checkpoint tests
 * depend on timing: they stop writing, wait for the background thread's counter to move, and only
 * then compare sizes.
 */
#include "store/database.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/fakes/fakes.h"
#include "store/testing/expect_error.h"
#include "store/write_path.h"

namespace kelvane::store {
namespace {

// Member order matters: dbPath and db are initialised from platform, and destruction runs in
// reverse, so db goes away while the ports and the directory still exist. The fixture does not
// call initDatabase(), which leaves each test to choose what triggers the open.
struct DatabaseTest : ::testing::Test {
  platform::TestPlatform platform;
  std::string dbPath = platform.dir.file("data/kelvane.db");
  Database db{platform.ports(), dbPath};
};

// Four threads race into initDatabase() on an unopened Database. An exception escaping one of them
// would terminate the process, so reaching the joins already shows that no call threw. SQLite
// keeps foreign_keys per connection rather than in the file, so that query also shows the handle
// in use was configured.
TEST_F(DatabaseTest, ConcurrentFirstCallsShareOneOpenAndHandle) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { db.initDatabase(); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.query("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(db.query("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

// The execute() is the first call on db, so it has to open the file and create the schema before
// inserting. The second Database reads the row through its own open of the same path while the
// first is still alive.
TEST_F(DatabaseTest, QueryBeforeOpenOpensAndAnswers) {
  db.execute("INSERT INTO system_configs (key, value) VALUES ('a', '1')");
  Database other(platform.ports(), dbPath);
  EXPECT_EQ(other.query("SELECT value FROM system_configs WHERE key = 'a'").size(), 1u);
}

// Rows are built from column names made once per statement: every row gets
// every column with its own value and type, and a name given twice keeps its
// last column.
TEST_F(DatabaseTest, QueryRowsNameEveryColumnAndALaterSameNameWins) {
  // A UNION ALL takes its column names from the first SELECT, so the second row's 'a' and 'b' both
  // belong to "twice" and 'b' remains. The comparison ignores key order but not types: 2.5 and 7
  // must arrive as numbers and the NULL as a JSON null.
  Json rows = db.query(
      "SELECT 'z' AS zeta, 1 AS alpha, 'first' AS twice, NULL AS gap, 'last' AS twice UNION ALL "
      "SELECT 'y', 2.5, 'a', 7, 'b'");
  EXPECT_EQ(rows, Json::parse(R"([{"alpha":1,"gap":null,"twice":"last","zeta":"z"},
                                  {"alpha":2.5,"gap":7,"twice":"b","zeta":"y"}])"));
  // No rows means an empty array, not null, so callers can iterate or take the size without a
  // check.
  EXPECT_EQ(db.query("SELECT 1 AS n WHERE 0"), Json::array());
}

// The failed open surfaces differently by call: query() and execute() log it and return an empty
// result or zero rows, while transaction() throws, so its caller cannot take a skipped body for a
// commit.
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

// Table names queued inside a transaction are held back until it ends, then delivered in one
// notice with duplicates removed: products, products, system_configs becomes two names. The notice
// is sent after a rollback too, so a listener must not read it as proof that rows changed.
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

// The inner EXPECT_THROW catches the refusal inside the outer body, so the outer transaction
// carries on and commits. withinTransaction() joins the transaction already open on this thread,
// which is why its row is there afterwards.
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
  // Declared outside the body because it can only be joined after the transaction ends: the
  // thread's insert waits for that end, so a join inside the body would deadlock.
  std::thread other;
  EXPECT_THROW(db.transaction([&] {
    db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
    other = std::thread([&] {
      // The answer is per thread: false here although the main thread has a transaction open on
      // the same Database.
      EXPECT_FALSE(db.isInTransaction());
      db.execute("INSERT INTO products (id, name) VALUES ('p2', 'b')");
      inserted = true;
    });
    // Gives the other thread time to reach its insert. If it starts late the next check still
    // passes, so a slow machine cannot cause a false failure.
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
  // Written with plain SQL because setSystemConfig() stores valid JSON. Reading it back gives
  // null, the same answer as for an absent key, so callers cannot tell the two apart.
  db.execute("INSERT INTO system_configs (key, value) VALUES ('bad', '{nope')");
  EXPECT_TRUE(db.getSystemConfig("bad").is_null());
  EXPECT_TRUE(db.getSystemConfig("absent").is_null());
}

TEST_F(DatabaseTest, BackupToPathWithApostropheAndRestoreIt) {
  db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
  // The apostrophes would end a single-quoted SQL literal early if the path were pasted into a
  // statement unescaped.
  std::string backup = platform.dir.file("o'brien's backup.klv");
  Json result = db.backupDatabaseToFile(backup);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["path"], backup);
  // Deleting after the backup means the row found later can only have come from the backup file.
  db.execute("DELETE FROM products");
  Json restored = db.restoreDatabaseFromFile(backup);
  EXPECT_EQ(db.query("SELECT id FROM products").size(), 1u);
  ASSERT_TRUE(restored["preRestoreBackupPath"].is_string());
  EXPECT_TRUE(platform.files.exists(restored["preRestoreBackupPath"]));
}

TEST_F(DatabaseTest, RestoreOfNonDatabaseChangesNothing) {
  db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
  std::string bogus = platform.dir.file("notes.klv");
  // The text differs from the "SQLite format 3" that opens a real database file by one digit, so a
  // check of the first few letters alone would accept it.
  platform.files.writeAtomic(bogus, "SQLite format 2\0 and then some text");
  try {
    db.restoreDatabaseFromFile(bogus);
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "This file doesn't look like a valid SQLite database.");
  }
  EXPECT_TRUE(db.isOpen());
  // No safety copy exists, so the refusal came before the restore touched the current database.
  EXPECT_FALSE(platform.files.exists(dbPath + ".pre-restore-backup"));
  EXPECT_EQ(db.query("SELECT id FROM products").size(), 1u);
}

// Regression: when BEGIN failed (another process held the write lock past the
// busy time-out) the write ran anyway, statement by statement, so a refused
// write could still leave its row, queue row and activity entry behind.
TEST(DatabaseLocked, BeginFailureThrowsAndWritesNothing) {
  platform::TestPlatform platform;
  std::string path = platform.dir.file("kelvane.db");
  DatabaseOptions shortWait;
  shortWait.busyTimeoutMs = 50;
  Database db(platform.ports(), path, shortWait);
  // Opening must come before the holder takes the write lock, since creating the schema needs that
  // lock itself.
  db.initDatabase();
  auto holder = Connection::open(path);
  // BEGIN IMMEDIATE takes the write lock at once, without writing anything, and keeps it until the
  // ROLLBACK below.
  holder->run("BEGIN IMMEDIATE");
  bool ran = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt ? "write path" : "bare transaction");
    try {
      if (attempt == 0)
        db.transaction([&] { ran = true; });
      else
        insert(db, "products", {{"id", "p1"}, {"name", "a"}}, WriteOptions{{}, std::string("s1"), {}, nullptr});
      FAIL() << "expected a refusal";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::Unavailable);
      EXPECT_STREQ(e.what(), "Could not start a transaction: database is locked");
    }
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(db.isInTransaction());
  holder->run("ROLLBACK");
  for (const char* table : {"products", "_sync_queue", "audit_logs"})
    EXPECT_EQ(db.query(std::string("SELECT COUNT(*) AS n FROM ") + table)[0]["n"], 0) << table;
  // The lock is free again and the same write goes through.
  insert(db, "products", {{"id", "p1"}, {"name", "a"}}, WriteOptions{{}, std::string("s1"), {}, nullptr});
  // Exactly one queue row: the refused attempt left none and the retry added one.
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'products'")[0]["n"], 1);
}

TEST(DatabaseSettings, ConnectionPragmasFollowTheOptions) {
  struct Case {
    Durability durability;
    int synchronous;  // PRAGMA synchronous: 1 NORMAL, 2 FULL
  };
  for (Case c : {Case{Durability::Full, 2}, Case{Durability::Normal, 1}}) {
    SCOPED_TRACE(c.synchronous);
    platform::TestPlatform platform;
    DatabaseOptions options;
    options.durability = c.durability;
    options.busyTimeoutMs = 1234;
    Database db(platform.ports(), platform.dir.file("kelvane.db"), options);
    EXPECT_EQ(db.query("PRAGMA synchronous")[0]["synchronous"], c.synchronous);
    EXPECT_EQ(db.query("PRAGMA busy_timeout")[0]["timeout"], 1234);
    EXPECT_EQ(db.query("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  }
}

// A missing file counts as 0 bytes, so a WAL that does not exist reads as an empty one.
int64_t fileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// Waits for the checkpoint the background thread runs once writes pause.
void awaitIdleCheckpoint(Database& db, int64_t before) {
  // Running out of time is not reported here; the wait just ends after ten seconds and the
  // caller's size checks have to show the missing checkpoint.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (db.backgroundCheckpoints() <= before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Commits never checkpoint (the writer's auto-checkpoint is off), yet the WAL
// does not grow round after round: the background thread copies it into the
// database file and the next writer starts the log over.
TEST(BackgroundCheckpoints, MoveTheWalIntoTheFileAndKeepItBounded) {
  platform::TestPlatform platform;
  std::string path = platform.dir.file("kelvane.db");
  DatabaseOptions options;
  // Only idle checkpoints, and rounds quick enough (no sync per commit) that
  // none pauses long enough for one mid-round: the rounds stay comparable.
  options.checkpointFrames = 100000;
  options.idleCheckpointMs = 150;
  options.durability = Durability::Normal;
  Database db(platform.ports(), path, options);
  db.initDatabase();
  // Lets the pages written by the open itself reach the file first, so the growth measured from
  // fileBefore comes from the rounds.
  awaitIdleCheckpoint(db, db.backgroundCheckpoints());
  std::vector<int64_t> walAfterRound;
  int64_t fileBefore = fileSize(path);
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 200; ++i)
      db.transaction([&] {
        db.execute("INSERT INTO system_configs (key, value) VALUES (?, ?)",
                   Json::array({std::to_string(round) + "-" + std::to_string(i), std::string(300, 'x')}));
      });
    walAfterRound.push_back(fileSize(path + "-wal"));
    awaitIdleCheckpoint(db, db.backgroundCheckpoints());
  }
  EXPECT_GT(fileSize(path), fileBefore);  // pages reached the database file
  // With 4096-byte pages each commit appends at least one page plus a frame header, so 200 commits
  // must exceed 819200 bytes. This shows that no commit in the round restarted the log.
  EXPECT_GT(walAfterRound[0], 200 * 4096);
  // SQLite reuses a restarted WAL from its beginning without shrinking the file, so the size stays
  // near the first round's. Without the restart the second round would reach about twice that and
  // break the limit of one and a half.
  for (size_t r = 1; r < walAfterRound.size(); ++r) EXPECT_LE(walAfterRound[r], walAfterRound[0] * 3 / 2) << r;
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"], 800);
}

// Linux lists one directory entry per live thread here; names starting with a dot are the
// directory links.
size_t threadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

TEST(BackgroundCheckpoints, CloseAndDestructionJoinTheThread) {
  platform::TestPlatform platform;
  size_t before = threadCount();
  for (int i = 0; i < 30; ++i) {
    // Three files are used in turn, so db0.db is opened for i = 0, 3, ... 27 and collects the ten
    // rows counted at the end.
    Database db(platform.ports(), platform.dir.file("db" + std::to_string(i % 3) + ".db"));
    db.execute("INSERT INTO system_configs (key, value) VALUES (?, '1')", Json::array({std::to_string(i)}));
    if (i % 2) db.close();  // the other half only goes out of scope
  }
  EXPECT_EQ(threadCount(), before);
  Database reopened(platform.ports(), platform.dir.file("db0.db"));
  reopened.close();
  reopened.initDatabase();  // opening again starts a new thread
  EXPECT_EQ(threadCount(), before + 1);
  EXPECT_EQ(reopened.query("SELECT COUNT(*) AS n FROM system_configs")[0]["n"], 10);
}

// Typed parameters are bound as views; each kind must land as its own
// storage class, and empty text (even from a view with no buffer) must stay
// text rather than becoming NULL.
TEST_F(DatabaseTest, TypedParametersStoreEachKindAsGiven) {
  // Column v has no declared type, so SQLite stores values unconverted. A TEXT column would turn
  // -1 into '-1' and hide a wrong binding.
  db.execute("CREATE TABLE kinds (n INTEGER PRIMARY KEY, v)");
  // The explicit length keeps the bytes after the NUL; built from the bare literal, the string
  // would end at "a". It is declared before the cases so that it outlives any view of it.
  const std::string withNul("a\0b", 3);
  struct Case {
    SqlValue value;
    const char* type;
    Json expected;
  };
  const std::vector<Case> cases = {
      {nullptr, "null", nullptr},
      {int64_t{9223372036854775807}, "integer", int64_t{9223372036854775807}},
      {-1, "integer", -1},
      {0.1, "real", 0.1},
      {std::string_view(), "text", ""},
      {"", "text", ""},
      {withNul, "text", withNul},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ExecResult result = db.executeValues("INSERT INTO kinds (n, v) VALUES (?, ?)",
                                         {static_cast<int64_t>(i), cases[i].value});
    EXPECT_EQ(result.rowsAffected, 1);
    Json got = db.query("SELECT typeof(v) AS t, v FROM kinds WHERE n = ?", Json::array({i}))[0];
    EXPECT_EQ(got["t"], cases[i].type) << i;
    EXPECT_EQ(got["v"], cases[i].expected) << i;
    EXPECT_EQ(cases[i].value.json(), cases[i].expected) << i;
  }
}

TEST_F(DatabaseTest, TypedParametersOfTheWrongCountWriteNothing) {
  db.execute("CREATE TABLE pairs (a, b)");
  // SQLite treats an unbound parameter as NULL, so without the count check this would insert (1,
  // NULL) instead of failing.
  store::testing::expectError([&] { db.executeValues("INSERT INTO pairs (a, b) VALUES (?, ?)", {1}); },
                              ErrorCode::InvalidArgument, "SQL statement expects 2 parameter(s) but 1 were given");
  store::testing::expectError([&] { db.executeValues("INSERT INTO pairs (a, b) VALUES (?, ?)", {1, 2, 3}); },
                              ErrorCode::InvalidArgument, "SQL statement expects 2 parameter(s) but 3 were given");
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM pairs")[0]["n"], 0);
  // The statement stays usable once the count is right.
  db.executeValues("INSERT INTO pairs (a, b) VALUES (?, ?)", {1, "x"});
  EXPECT_EQ(db.query("SELECT a, b FROM pairs")[0], (Json{{"a", 1}, {"b", "x"}}));
}

}  // namespace
}  // namespace kelvane::store
