// The cost of a checkout-shaped commit (a 5-line sale through the write
// path: 63 to 84 rows with queue rows and activity entries, one transaction)
// per durability setting and checkpoint placement, on disk and on tmpfs, with
// its median and tail; and bulk insert throughput.
//
// Floor: after each core checkout its rows are read back (untimed) and the
// same rows are written into a copy of the same database with bare SQLite
// prepared statements in one transaction, with the same synchronous setting
// and SQLite's own auto-checkpoint. Core and floor alternate checkout by
// checkout, so both see the same machine.
//
// Usage: commit_bench [checkouts per configuration, default 1000]
//   KELVANE_BENCH_DIR  disk directory (default /var/tmp/kelvane-bench)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/testing/checkout_fixture.h"
#include "store/write_path.h"

namespace kelvane::store {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProducts = 200;
constexpr int kLines = 5;
// Tables whose new rows are read back after a checkout and inserted into the floor's copy in this
// same order. stock_batches is absent because a checkout changes its rows instead of adding to
// them; those changes travel in WrittenRows::batches.
const char* const kCheckoutTables[] = {"sales", "sale_items", "sale_item_batches", "stock_movements", "audit_logs",
                                       "_sync_queue"};

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Stats {
  double median = 0, p95 = 0, p99 = 0, max = 0;
};

// Sorts its own copy of the samples and picks by rank without interpolating: 1000 samples give
// indexes 500, 950 and 990, and 3 samples give index 1, the middle one. With 20 samples p95 and
// p99 both land on index 19, the maximum. The vector must not be empty.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
  return Stats{at(0.5), at(0.95), at(0.99), v.back()};
}

// Accepts the three codes that mean success for exec, prepare and step; anything else ends the
// whole process, so no timing from a failed write is ever printed.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The rows one checkout wrote, as (table, values) with the table's columns.
struct WrittenRows {
  // Values stand in the order of the table's entry in the columns map, which is also the order of
  // the INSERT's parameters.
  std::vector<std::pair<std::string, std::vector<Json>>> rows;
  std::vector<std::string> batches;  // batches whose quantity moved
};

// The bare-SQLite writer of the floor: one prepared INSERT per table.
class Floor {
 public:
  // WAL mode is stored in the database file, but synchronous belongs to the connection, so it has
  // to be set here to match the mode being measured.
  Floor(const std::string& path, const char* synchronous) {
    check(sqlite3_open(path.c_str(), &db_), db_);
    std::string pragmas = std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = ") + synchronous + ";";
    check(sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr), db_);
  }
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones. Finalizing a null update_ is harmless.
  ~Floor() {
    for (auto& [table, stmt] : inserts_) sqlite3_finalize(stmt);
    sqlite3_finalize(update_);
    sqlite3_close(db_);
  }
  // Replays one checkout as a single transaction. Statements are prepared on first use, so the
  // first timed call also pays for preparing them; later calls reuse them.
  void write(const WrittenRows& written, const std::map<std::string, std::vector<std::string>>& columns) {
    check(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db_);
    for (const auto& [table, values] : written.rows) {
      sqlite3_stmt* stmt = insertFor(table, columns.at(table));
      // SQLite numbers parameters from 1. Bindings survive sqlite3_reset, so each row must supply
      // a value for every column or it would inherit the previous row's.
      for (size_t i = 0; i < values.size(); ++i) bind(stmt, static_cast<int>(i + 1), values[i]);
      check(sqlite3_step(stmt), db_);
      sqlite3_reset(stmt);
    }
    if (!update_)
      check(sqlite3_prepare_v2(db_, "UPDATE stock_batches SET quantity = quantity - 1, updated_at = ? WHERE id = ?", -1,
                               &update_, nullptr),
            db_);
    // Takes 1 off whatever quantity the movement had, so the floor's stock figures need not match
    // the core's; what counts is the one-row update. A batch listed twice is updated twice.
    for (const std::string& batch : written.batches) {
      sqlite3_bind_text(update_, 1, "2025-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
      sqlite3_bind_text(update_, 2, batch.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(update_), db_);
      sqlite3_reset(update_);
    }
    check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), db_);
  }

 private:
  // Columns a and b of table t give "INSERT INTO t (a, b) VALUES (?, ?)". The cache is keyed by
  // table name alone, so a table must come with the same column list on every call.
  sqlite3_stmt* insertFor(const std::string& table, const std::vector<std::string>& columns) {
    auto found = inserts_.find(table);
    if (found != inserts_.end()) return found->second;
    std::string sql = "INSERT INTO " + table + " (", marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + columns[i];
      marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), db_);
    inserts_[table] = stmt;
    return stmt;
  }
  static void bind(sqlite3_stmt* stmt, int index, const Json& v) {
    // The integer test has to precede the general number test, which is true for integers as well
    // and would store them as doubles. Whatever is left must be a string, since get_ref throws on
    // any other type.
    if (v.is_null()) sqlite3_bind_null(stmt, index);
    else if (v.is_number_integer()) sqlite3_bind_int64(stmt, index, v.get<int64_t>());
    else if (v.is_number()) sqlite3_bind_double(stmt, index, v.get<double>());
    else sqlite3_bind_text(stmt, index, v.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> inserts_;
  sqlite3_stmt* update_ = nullptr;
};

struct Mode {
  const char* name;
  Durability durability;
  bool background;
};

struct Result {
  Stats core, floor;
  double rowsPerCheckout = 0;
};

// Measures one mode in one directory, wiping that directory first. The seeded file is copied
// before the measured connection opens, so core and floor start from the same catalogue.
Result runCheckouts(const std::string& dir, const Mode& mode, int checkouts) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  platform::TestPlatform platform;
  platform::LogCapture quiet;
  std::string corePath = dir + "/core.db", floorPath = dir + "/floor.db";
  {
    Database seed(platform.ports(), corePath);
    testing::seedCatalogue(seed, kProducts);
    // Only core.db itself is copied below, so the seed has to be closed first; rows still sitting
    // in a separate WAL file would be missing from the floor's copy.
    seed.close();
  }
  std::filesystem::copy_file(corePath, floorPath);

  DatabaseOptions options;
  options.durability = mode.durability;
  options.backgroundCheckpoints = mode.background;
  Database db(platform.ports(), corePath, options);
  db.initDatabase();
  db.setActiveStoreId(std::string(testing::kFixtureStore));
  Floor floor(floorPath, mode.durability == Durability::Full ? "FULL" : "NORMAL");

  std::map<std::string, std::vector<std::string>> columns;
  // Highest rowid already seen per table. It starts after seeding, so the rows both files share
  // are not copied again, and COALESCE turns an empty table into 0 so that its first row counts as
  // new.
  std::map<std::string, int64_t> marks;
  for (const char* table : kCheckoutTables) {
    for (const Json& row : db.query(std::string("SELECT name FROM pragma_table_info('") + table + "')"))
      columns[table].push_back(row["name"]);
    marks[table] = db.query(std::string("SELECT COALESCE(MAX(rowid), 0) AS r FROM ") + table)[0]["r"];
  }

  std::vector<double> core, bare;
  int64_t rows = 0;
  for (int n = 0; n < checkouts; ++n) {
    auto start = Clock::now();
    testing::writeCheckout(db, n, kLines, kProducts);
    // The sample is taken before the read-back, which therefore costs the core nothing.
    core.push_back(msSince(start));

    WrittenRows written;
    for (const char* table : kCheckoutTables) {
      // SELECT * leaves out an implicit rowid, so it is asked for by name. Ascending order makes
      // the last row seen the new mark.
      std::string select = "SELECT rowid AS _r, * FROM " + std::string(table) + " WHERE rowid > ? ORDER BY rowid";
      for (const Json& row : db.query(select, Json::array({marks[table]}))) {
        std::vector<Json> values;
        for (const std::string& column : columns[table]) values.push_back(row[column]);
        written.rows.emplace_back(table, std::move(values));
        // One entry per movement, matching the batch update that the write rules make for it.
        if (std::string(table) == "stock_movements") written.batches.push_back(row["stock_batch_id"]);
        marks[table] = row["_r"];
      }
    }
    // Batch updates count as rows too: 70 inserted rows with 5 stock movements among them make 75.
    rows += static_cast<int64_t>(written.rows.size() + written.batches.size());
    start = Clock::now();
    floor.write(written, columns);
    bare.push_back(msSince(start));
  }
  db.close();
  return Result{stats(core), stats(bare), static_cast<double>(rows) / checkouts};
}

// Products through the write path in one transaction, and the floor's bare
// prepared INSERT of the same columns; rows per second.
std::pair<double, double> bulkInsert(const std::string& dir, const Mode& mode, int rows) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  platform::TestPlatform platform;
  DatabaseOptions options;
  options.durability = mode.durability;
  options.backgroundCheckpoints = mode.background;
  Database db(platform.ports(), dir + "/bulk.db", options);
  db.initDatabase();
  WriteOptions inStore;
  inStore.storeId = testing::kFixtureStore;
  auto start = Clock::now();
  db.transaction([&] {
    for (int i = 0; i < rows; ++i)
      insert(db, "products", {{"name", "bulk " + std::to_string(i)}, {"selling_price", 100 + i % 50}}, inStore);
  });
  // Milliseconds become seconds first: 10000 rows in 250 ms is 40000 rows per second. Closing the
  // database falls outside the timing.
  double coreRate = rows / (msSince(start) / 1000);
  db.close();

  sqlite3* bare = nullptr;
  // Lets the store create the schema in a second file, then closes it so that the bare connection
  // works on it alone.
  Database schema(platform.ports(), dir + "/bulk-floor.db");
  schema.initDatabase();
  schema.close();
  check(sqlite3_open((dir + "/bulk-floor.db").c_str(), &bare), bare);
  std::string pragmas = std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = ") +
                        (mode.durability == Durability::Full ? "FULL" : "NORMAL");
  check(sqlite3_exec(bare, pragmas.c_str(), nullptr, nullptr, nullptr), bare);
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(bare, "INSERT INTO products (id, name, selling_price, store_id, created_at, updated_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr), bare);
  // The clock starts after the statement is prepared, so this floor covers only BEGIN, the inserts
  // and COMMIT.
  start = Clock::now();
  check(sqlite3_exec(bare, "BEGIN", nullptr, nullptr, nullptr), bare);
  for (int i = 0; i < rows; ++i) {
    std::string id = "bulk-" + std::to_string(i), name = "bulk " + std::to_string(i);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 3, 100 + i % 50);
    sqlite3_bind_text(stmt, 4, testing::kFixtureStore, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 5, "2025-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, "2025-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
    check(sqlite3_step(stmt), bare);
    sqlite3_reset(stmt);
  }
  check(sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr), bare);
  double floorRate = rows / (msSince(start) / 1000);
  sqlite3_finalize(stmt);
  sqlite3_close(bare);
  return {coreRate, floorRate};
}

}  // namespace
}  // namespace kelvane::store

int main(int argc, char** argv) {
  kelvane::inventory::registerWriteRules();  // stock movements move their batch, as in the program
  using namespace kelvane::store;
  // Anything below 20, including text that atoi reads as 0, becomes 20, so the sample vectors are
  // never empty.
  int checkouts = argc > 1 ? std::max(20, std::atoi(argv[1])) : 1000;
  const char* diskDir = std::getenv("KELVANE_BENCH_DIR");
  // An empty variable counts as unset. The added subdirectory matters because runs delete their
  // directory whole: with /mnt/x only /mnt/x/commit is wiped.
  std::string disk = std::string(diskDir && *diskDir ? diskDir : "/var/tmp/kelvane-bench") + "/commit";
  const std::pair<const char*, std::string> places[] = {{"disk", disk}, {"tmpfs", "/dev/shm/kelvane-bench-commit"}};
  // The bulk insert section picks entries 0 and 3 by position, so reordering this list changes
  // what it compares.
  const Mode modes[] = {
      {"NORMAL, auto-checkpoint (before)", Durability::Normal, false},
      {"NORMAL, background checkpoints", Durability::Normal, true},
      {"FULL, auto-checkpoint", Durability::Full, false},
      {"FULL, background checkpoints (now)", Durability::Full, true},
  };
  std::printf("checkout-shaped write, %d lines, %d checkouts per row; ms\n", kLines, checkouts);
  std::printf("%-6s %-36s %8s %8s %8s %8s %9s | %8s %8s | %9s %6s\n", "where", "mode", "median", "p95", "p99", "max",
              "p95/med", "floor md", "floor95", "core/flr", "rows");
  for (const auto& [place, dir] : places) {
    for (const Mode& mode : modes) {
      Result r = runCheckouts(dir, mode, checkouts);
      std::printf("%-6s %-36s %8.3f %8.3f %8.3f %8.2f %9.2f | %8.3f %8.3f | %9.2f %6.1f\n", place, mode.name,
                  r.core.median, r.core.p95, r.core.p99, r.core.max, r.core.p95 / r.core.median, r.floor.median,
                  r.floor.p95, r.core.median / r.floor.median, r.rowsPerCheckout);
      // Shows each row as soon as its configuration finishes, even when the output goes to a pipe
      // or file.
      std::fflush(stdout);
    }
  }
  std::printf("\nbulk insert, 10000 products in one transaction through the write path; rows/s, median of 3\n");
  for (const auto& [place, dir] : places) {
    for (const Mode& mode : {modes[0], modes[3]}) {
      std::vector<double> cores, floors;  // median of three runs
      for (int run = 0; run < 3; ++run) {
        auto [c, f] = bulkInsert(dir, mode, 10000);
        cores.push_back(c);
        floors.push_back(f);
      }
      // The two medians are taken separately and may come from different runs. These are rates, so
      // the ratio is floor over core: 200000 against 40000 prints 5.0, meaning the bare insert is
      // five times as fast.
      double core = stats(cores).median, floor = stats(floors).median;
      std::printf("%-6s %-36s core %9.0f  floor %9.0f  floor/core %.1f\n", place, mode.name, core, floor, floor / core);
    }
  }
  for (const auto& [place, dir] : places) std::filesystem::remove_all(dir);
  return 0;
}
