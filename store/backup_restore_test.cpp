// Backup and restore against real files: what a restore refuses, the safety
// copies it keeps, a second process holding the database, file modes, and a
// restore killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/fakes/fakes.h"
#include "store/backup_files.h"
#include "store/database.h"
#include "store/legacy_fixtures.h"
#include "store/testing/expect_error.h"

namespace kelvane::store {
namespace {

using testing::expectError;

// Reads the bytes unchanged, so two results can be compared exactly. A file that can't be opened
// gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Keeps only the permission bits. A path that can't be examined gives -1, which equals no mode, so
// a missing file fails the comparison.
int modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}


// Members are built in this order: dbPath comes from platform's directory, and db takes both. The
// Database constructor opens nothing; the first statement or initDatabase does, and some tests
// rely on db staying closed until then.
struct RestoreTest : ::testing::Test {
  platform::TestPlatform platform;
  std::string dbPath = platform.dir.file("data/kelvane.db");
  Database db{platform.ports(), dbPath};

  void addProduct(const std::string& id) {
    db.execute("INSERT INTO products (id, name) VALUES (?, ?)", Json::array({id, "name " + id}));
  }
  // The ids come back in text order, so expected lists must be written sorted: "new1" before
  // "old1", whatever the order of insertion.
  std::vector<std::string> productIds() {
    std::vector<std::string> ids;
    for (const Json& row : db.query("SELECT id FROM products ORDER BY id")) ids.push_back(row["id"]);
    return ids;
  }
  // A backup holding exactly `ids`, taken through the live database, which
  // is left holding `ids` too.
  std::string backupOf(const std::vector<std::string>& ids, const std::string& name) {
    db.execute("DELETE FROM products");
    for (const std::string& id : ids) addProduct(id);
    std::string path = platform.dir.file(name);
    // The copy is made through db's own connection, so writes still in the write-ahead log are
    // included. Reusing a name replaces the earlier backup.
    db.backupDatabaseToFile(path);
    return path;
  }
  // Looks only in the database's own directory, where a restore puts its incoming copy and an
  // unfinished safety copy. Matching part of the name also catches siblings such as the incoming
  // copy's -wal.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform.dir.file("data"))) {
      std::string name = entry.path().filename().string();
      if (name.find("restore-incoming") != std::string::npos || name.find(".partial") != std::string::npos)
        names.push_back(name);
    }
    return names;
  }
};

// Every candidate must get past the 16-byte header check, so that it is the check of the private
// copy that refuses it. That check runs before the live connection is closed or a safety copy is
// made, which is why the live state can be compared after each refusal.
TEST_F(RestoreTest, FilesThatCannotBecomeAWorkingDatabaseAreRefusedBeforeAnythingChanges) {
  std::string good = backupOf({"g1"}, "good.klv");
  std::string bytes = slurp(good);
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::string message;
  };
  // The returned writer runs later, in the loop, when this parameter is gone, so it captures the
  // statements by value.
  auto raw = [](std::vector<std::string> statements) {
    return [statements](const std::string& path) { legacy::writeDatabase(path, statements); };
  };
  // These tables have just enough to pass the check for missing tables, so a case that uses all
  // three is refused for its products table instead.
  const std::string kMinimalUsers = "CREATE TABLE users (id TEXT PRIMARY KEY)";
  const std::string kMinimalStores = "CREATE TABLE stores (id TEXT PRIMARY KEY)";
  const std::string kMinimalSales = "CREATE TABLE sales (id TEXT PRIMARY KEY)";
  std::vector<Case> cases = {
      {"truncated to half (the header survives)",
       [&](const std::string& path) { platform.files.writeAtomic(path, bytes.substr(0, bytes.size() / 2)); },
       "This backup file is damaged and can't be restored."},
      {"a page overwritten with garbage",
       [&](const std::string& path) {
         std::string damaged = bytes;
         // Overwrites offsets 4196 to 12287. With 4096-byte pages that is most of page 2 and all
         // of page 3, while page 1 with the file header stays intact. The size test stops the loop
         // at the end of a shorter file.
         for (size_t i = 4096 + 100; i < 4096 * 3 && i < damaged.size(); ++i) damaged[i] = char(0xA5);
         platform.files.writeAtomic(path, damaged);
       },
       "This backup file is damaged and can't be restored."},
      {"another program's database", raw({"CREATE TABLE products (sku INTEGER PRIMARY KEY, label TEXT)"}),
       "This file doesn't look like a Kelvane backup (missing tables: users, stores, sales)."},
      {"one core table missing", raw({kMinimalUsers, kMinimalStores, "CREATE TABLE products (id TEXT PRIMARY KEY)"}),
       "This file doesn't look like a Kelvane backup (missing table: sales)."},
      {"another program's tables under our names",
       raw({kMinimalUsers, kMinimalStores, kMinimalSales, "CREATE TABLE products (sku INTEGER PRIMARY KEY, label TEXT)"}),
       "This backup can't be brought up to date: table products lacks the column id."},
      {"a products table demanding a column Kelvane never writes",
       raw({kMinimalUsers, kMinimalStores, kMinimalSales,
            "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT, title TEXT NOT NULL)"}),
       "This backup can't be brought up to date: column products.title requires values Kelvane doesn't write."},
  };
  // The live row must differ from the "g1" in the good backup, or a restore that wrongly went
  // ahead could pass unnoticed.
  db.execute("DELETE FROM products");
  addProduct("live");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = platform.dir.file("candidate.klv");
    // Each case starts without a file, so no table of the previous candidate can carry over into
    // this one.
    std::filesystem::remove(path);
    c.write(path);
    std::string before = slurp(path);
    expectError([&] { db.restoreDatabaseFromFile(path); }, ErrorCode::InvalidArgument, c.message);
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(productIds(), std::vector<std::string>{"live"});
    // A safety copy is made only once the candidate has passed its checks, so a refusal must not
    // leave one.
    EXPECT_TRUE(safetyCopies(dbPath).empty());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(slurp(path), before) << "the source must only be read";
  }
  // Still writable, and a good backup restores after all the refusals.
  addProduct("live2");
  db.restoreDatabaseFromFile(good);
  // A restore replaces the whole database and merges nothing: "live" and "live2" are both gone.
  EXPECT_EQ(productIds(), std::vector<std::string>{"g1"});
}

// The private copy is migrated before it is installed, and the reopening then runs the schema
// script and migrations again on the installed file.
TEST_F(RestoreTest, DatabaseOfTheOldestLayoutRestoresAndIsMigrated) {
  std::string old = platform.dir.file("old.klv");
  std::vector<std::string> statements = legacy::oldestLayout();
  statements.push_back("INSERT INTO products (id, name) VALUES ('old1', 'Old')");
  legacy::writeDatabase(old, statements);
  addProduct("live");
  Json answer = db.restoreDatabaseFromFile(old);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(productIds(), std::vector<std::string>{"old1"});
  addProduct("new1");  // the migrated file takes today's writes
  EXPECT_EQ(productIds(), (std::vector<std::string>{"new1", "old1"}));
}

TEST_F(RestoreTest, WrongBackupThenTheSafetyCopyGetsTheOriginalBack) {
  std::string wrong = backupOf({"w1"}, "wrong.klv");
  db.execute("DELETE FROM products");
  addProduct("original");

  Json first = db.restoreDatabaseFromFile(wrong);
  ASSERT_TRUE(first["preRestoreBackupPath"].is_string());
  // This safety copy was taken just before the swap, so it holds the row "original". Its bytes are
  // kept to show that later restores leave it alone.
  std::string original = first["preRestoreBackupPath"];
  std::string originalBytes = slurp(original);
  EXPECT_EQ(productIds(), std::vector<std::string>{"w1"});

  // Two mistakes in a row still leave the original, in its own file.
  Json second = db.restoreDatabaseFromFile(wrong);
  EXPECT_NE(second["preRestoreBackupPath"], first["preRestoreBackupPath"]);
  // Newest first: the second copy holds "w1", the content live at the second restore, and the
  // first still holds "original".
  EXPECT_EQ(safetyCopies(dbPath), (std::vector<std::string>{second["preRestoreBackupPath"], original}));

  // Here the source is itself one of the safety copies. It is copied to the incoming file and that
  // copy is renamed into place, so the source keeps its name and bytes.
  Json back = db.restoreDatabaseFromFile(original);
  EXPECT_EQ(back["success"], true);
  EXPECT_EQ(productIds(), std::vector<std::string>{"original"});
  EXPECT_EQ(slurp(original), originalBytes);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RestoreTest, SafetyCopyOfAnEarlierVersionIsRestoredAndKept) {
  // Earlier versions kept one copy under this fixed name, overwritten by
  // every restore; restoring it must neither overwrite nor remove it.
  std::string legacyCopy = dbPath + ".pre-restore-backup";
  // Called only to leave "kept" in the live database; the file it writes is not used again.
  backupOf({"kept"}, "unused.klv");
  db.backupDatabaseToFile(legacyCopy);
  db.execute("DELETE FROM products");
  addProduct("current");
  std::string bytes = slurp(legacyCopy);
  db.restoreDatabaseFromFile(legacyCopy);
  EXPECT_EQ(productIds(), std::vector<std::string>{"kept"});
  EXPECT_EQ(slurp(legacyCopy), bytes);
}

TEST_F(RestoreTest, OldSafetyCopiesArePrunedButNeverTheFileBeingRestored) {
  std::string wrong = backupOf({"w1"}, "wrong.klv");
  // Six restores make six safety copies, and each restore prunes down to five, so the copy from
  // the first one is gone afterwards.
  for (size_t i = 0; i < kSafetyCopiesKept + 1; ++i) db.restoreDatabaseFromFile(wrong);
  std::vector<std::string> copies = safetyCopies(dbPath);
  ASSERT_EQ(copies.size(), kSafetyCopiesKept);

  std::string oldest = copies.back();
  // This restore adds a sixth copy, and pruning would now drop the oldest. That is the file being
  // restored, so it is spared and six remain.
  db.restoreDatabaseFromFile(oldest);
  copies = safetyCopies(dbPath);
  EXPECT_EQ(copies.size(), kSafetyCopiesKept + 1);
  EXPECT_EQ(copies.back(), oldest);
  // The source is now another file, so nothing protects the oldest copy any longer. The new copy
  // makes seven, and pruning removes two.
  db.restoreDatabaseFromFile(wrong);
  EXPECT_EQ(safetyCopies(dbPath).size(), kSafetyCopiesKept);
}

TEST(SafetyCopyNames, StayUniqueAndOrderedWhenTheClockStandsStillOrStepsBack) {
  platform::TempDir dir;
  std::string dbPath = dir.file("kelvane.db");
  // Kept newest first, the order safetyCopies returns, by inserting each new path at the front.
  std::vector<std::string> made;
  for (int64_t now : {2'000'000'000'000LL, 2'000'000'000'000LL, 2'000'000'000'000LL, 1'000'000'000'000LL,
                      3'000'000'000'000LL}) {
    std::string path = newSafetyCopyPath(dbPath, now);
    // The file has to exist before the next name is asked for, because a new name is chosen to
    // differ from, and sort after, the copies already there. The fourth time lies before the first
    // three and must still sort after them.
    createPrivateEmptyFile(path);
    made.insert(made.begin(), path);
  }
  EXPECT_EQ(safetyCopies(dbPath), made);
  // 2'000'000'000'000 ms after the Unix epoch is 2033-05-18 03:33:20 UTC. The first copy gets the
  // plain time, with hyphens in place of the colons.
  EXPECT_EQ(made.back(), dbPath + ".pre-restore-backup.2033-05-18T03-33-20.000Z");
}

// A restore must not pull the file from under another process: that process
// would go on writing into the unlinked old file and its writes would vanish.
TEST_F(RestoreTest, RestoreIsRefusedWhileAnotherProcessHasTheDatabaseOpen) {
  std::string backup = platform.dir.file("backup.klv");
  {
    // A separate object in its own scope makes the backup, so its connection is closed before the
    // fork. The fixture's db has not been opened yet either: a SQLite connection must not be
    // carried across a fork.
    Database maker(platform.ports(), dbPath);
    maker.execute("INSERT INTO products (id, name) VALUES ('b1', 'b')");
    maker.backupDatabaseToFile(backup);
    maker.execute("DELETE FROM products");
  }
  // The child writes to `opened` once its first row is committed; the parent writes to `proceed`
  // after the refused restore. The child therefore has the database open during the whole attempt.
  int opened[2], proceed[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(proceed), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reported through _exit, which skips the destructors of the inherited fixture, so the child
    // doesn't clean up the parent's directory. 2 means the pipe exchange failed, 3 that the second
    // insert did not add its row.
    int status = 0;
    {
      platform::TestPlatform childPlatform;
      Database other(childPlatform.ports(), dbPath);
      other.execute("INSERT INTO products (id, name) VALUES ('before', 'x')");
      char go = 0;
      if (::write(opened[1], "o", 1) != 1 || ::read(proceed[0], &go, 1) != 1) status = 2;
      if (other.execute("INSERT INTO products (id, name) VALUES ('after', 'x')").rowsAffected != 1) status = 3;
      other.close();
    }
    ::_exit(status);
  }
  char signal = 0;
  ASSERT_EQ(::read(opened[0], &signal, 1), 1);
  db.initDatabase();

  expectError([&] { db.restoreDatabaseFromFile(backup); }, ErrorCode::Conflict,
              "The database is open in another Kelvane program. Close it, then try the restore again.");
  // The refusal comes after db has closed its own connection, so being open here shows that it was
  // reopened.
  EXPECT_TRUE(db.isOpen());
  // The exclusive lock is tried before the safety copy is made, so a refusal at the lock leaves
  // none.
  EXPECT_TRUE(safetyCopies(dbPath).empty());
  EXPECT_TRUE(leftovers().empty());

  ASSERT_EQ(::write(proceed[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The other program's writes, made after the refusal, are all there.
  EXPECT_EQ(productIds(), (std::vector<std::string>{"after", "before"}));

  // Once it has gone, the restore proceeds.
  db.restoreDatabaseFromFile(backup);
  EXPECT_EQ(productIds(), std::vector<std::string>{"b1"});
}

TEST(DatabaseFileModes, DatabaseItsLogsBackupsAndOwnDataDirectoryArePrivate) {
  // With this mask, files and directories created with the usual modes would be readable by
  // others, so the private modes below must come from the program. The mask belongs to the whole
  // process and is put back at the end.
  mode_t previous = ::umask(022);
  platform::TestPlatform platform;
  std::string dataDir = platform.dir.file("home/.local/share/com.kelvane.app");
  std::string dbPath = dataDir + "/kelvane.db";
  {
    Database db(platform.ports(), dbPath);
    db.execute("INSERT INTO products (id, name) VALUES ('p1', 'a')");
    EXPECT_EQ(modeOf(dataDir), 0700);
    EXPECT_EQ(modeOf(platform.dir.file("home/.local")), 0700) << "created by the program for its database";
    // Checked while the connection is open, because SQLite normally removes -wal and -shm when the
    // last connection closes.
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) EXPECT_EQ(modeOf(dbPath + suffix), 0600) << suffix;

    // A backup saved where the user chose, in a folder others may read.
    std::string shared = platform.dir.file("shared");
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 0755);
    db.backupDatabaseToFile(shared + "/copy.klv");
    EXPECT_EQ(modeOf(shared + "/copy.klv"), 0600);
    EXPECT_EQ(modeOf(shared), 0755) << "a folder the user chose keeps its mode";
    Json answer = db.restoreDatabaseFromFile(shared + "/copy.klv");
    EXPECT_EQ(modeOf(answer["preRestoreBackupPath"]), 0600);
    EXPECT_EQ(modeOf(dbPath), 0600);
    db.close();
  }
  // What earlier versions left readable by everyone is tightened on open.
  ::chmod(dataDir.c_str(), 0755);
  for (const std::string& path : {dbPath, dbPath + ".pre-restore-backup", safetyCopies(dbPath).front()}) {
    // Nothing above created the fixed-name copy, so an empty file stands for it; the other two
    // exist already.
    if (!std::filesystem::exists(path)) std::ofstream(path) << "";
    ::chmod(path.c_str(), 0644);
  }
  {
    Database db(platform.ports(), dbPath);
    db.initDatabase();
    EXPECT_EQ(modeOf(dataDir), 0700);
    EXPECT_EQ(modeOf(dbPath), 0600);
    EXPECT_EQ(modeOf(dbPath + ".pre-restore-backup"), 0600);
    EXPECT_EQ(modeOf(safetyCopies(dbPath).front()), 0600);
  }
  // The database alone in a folder the user chose: the folder is left alone.
  std::string chosen = platform.dir.file("chosen");
  std::filesystem::create_directories(chosen);
  ::chmod(chosen.c_str(), 0755);
  {
    Database db(platform.ports(), chosen + "/kelvane.db");
    db.initDatabase();
    // This folder existed with mode 0755 before the open, as dataDir did above, but here the mode
    // must stay.
    EXPECT_EQ(modeOf(chosen), 0755);
    EXPECT_EQ(modeOf(chosen + "/kelvane.db"), 0600);
  }
  ::umask(previous);
}

TEST_F(RestoreTest, BackupReplacesAnOlderBackupOnlyWithACompleteOneAndReportsFailure) {
  std::string target = backupOf({"old"}, "backup.klv");
  backupOf({"new"}, "backup.klv");
  Database check(platform.ports(), target);
  EXPECT_EQ(check.query("SELECT id FROM products")[0]["id"], "new");
  check.close();
  EXPECT_TRUE(leftovers().empty());
  // The backup does not create the folder, so its ".partial" sibling can't be written. The error
  // names the path the caller asked for, not the sibling.
  std::string nowhere = platform.dir.file("missing-folder/backup.klv");
  expectError([&] { db.backupDatabaseToFile(nowhere); }, ErrorCode::Internal,
              "Could not write the backup to " + nowhere);
  EXPECT_FALSE(std::filesystem::exists(nowhere + ".partial"));
}

// A restore killed at any moment leaves the old or the new database whole,
// never a mixture and never a file that fails to open.
TEST(RestoreKilled, LeavesEitherTheOldOrTheNewDatabaseWhole) {
  platform::TestPlatform platform;
  std::string dbPath = platform.dir.file("kelvane.db");
  std::string a = platform.dir.file("a.klv"), b = platform.dir.file("b.klv");
  {
    Database maker(platform.ports(), dbPath);
    // The two states differ in size, 2000 rows against 1, so a row count tells them apart and any
    // other count reveals a mixture.
    for (int i = 0; i < 2000; ++i)
      maker.execute("INSERT INTO products (id, name) VALUES (?, 'a')", Json::array({"a" + std::to_string(i)}));
    maker.backupDatabaseToFile(a);
    maker.execute("DELETE FROM products");
    maker.execute("INSERT INTO products (id, name) VALUES ('b', 'b')");
    maker.backupDatabaseToFile(b);
  }
  // The fixed seed repeats the same delays in each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delayUs(0, 40'000);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::TestPlatform childPlatform;
      Database db(childPlatform.ports(), dbPath);
      // Restores b, then a, and so on until killed, so successive swaps go in both directions.
      for (int i = 0;; ++i) db.restoreDatabaseFromFile(i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(child, SIGKILL);
    // Waiting for the child to end makes sure it no longer runs or holds locks when the parent
    // opens the database.
    int status = 0;
    ::waitpid(child, &status, 0);

    Database db(platform.ports(), dbPath);
    Json check = db.query("PRAGMA integrity_check");
    ASSERT_EQ(check[0]["integrity_check"], "ok") << "round " << round;
    int64_t products = db.query("SELECT COUNT(*) AS n FROM products")[0]["n"];
    // One row is also right when the kill came before the first swap of round 0, since the
    // database starts out with the content of b.
    EXPECT_TRUE(products == 2000 || products == 1) << "round " << round << ": " << products;
    // Closed before the next round, so the next child does not inherit an open connection.
    db.close();
  }
  // The next restore clears what the killed ones left behind.
  Database db(platform.ports(), dbPath);
  // A restore first removes the incoming copies of processes that no longer run, which by now
  // covers every killed child.
  db.restoreDatabaseFromFile(b);
  for (const auto& entry : std::filesystem::directory_iterator(platform.dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("restore-incoming"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kelvane::store
