// The daily close of a busy day: 3 000 sales (three lines each, every
// payment method, splits and two card accounts) in a store holding 1 000 000
// sale lines over 112 days.
//
//   BM_DailyClose_Core     reports::getDailyClose of the busy day, margins
//                          included: the reads, the payment arithmetic over
//                          every sale's details and the answer's JSON
//   BM_DailyClose_BareSql  the same five statements (the day's sales, cost of
//                          goods, top products, the accounts, the store) run
//                          with prepared statements on a second connection,
//                          every column of every row read, nothing parsed
//
//   KELVANE_BENCH_DIR  directory of the database file (default /var/tmp/kelvane-bench)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/floor_ratio.h"
#include "platform/fakes/fakes.h"
#include "reports/daily_close.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;

// Builds one SQLite store and times the close of the same day on it twice, through the reporting
// code and through plain statements. A short-lived store::Database creates the schema, fill adds
// the rows over a connection of its own, and the two measured connections open after that, so both
// start from finished data. The benchmarks share this single World, built before the first timed
// loop. Each iteration compares its number of sales with kSalesPerDay, so a fixture and a date
// that drift apart give an error instead of a time.
constexpr const char* kStore = "st-bench";
constexpr const char* kDay = "2026-06-15";
// fill writes 28 days per month from March, so kDay is day index 98: 98 / 28 = 3 gives June and 98
// % 28 = 14 gives the 15th. With fewer than 99 days kDay would have no sales, and above 280 days
// the month number would pass 12.
constexpr int kDays = 112;
constexpr int kSalesPerDay = 3000;
constexpr int kLinesPerSale = 3;
constexpr int kProducts = 1000;

// SQLITE_ROW and SQLITE_DONE pass as well as SQLITE_OK, so one helper serves open, exec, prepare
// and step. Any other code prints SQLite's message and aborts; no destructor runs then, and the
// database files stay until World deletes them at the next start.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

std::string benchDir() {
  const char* dir = std::getenv("KELVANE_BENCH_DIR");
  return dir ? dir : "/var/tmp/kelvane-bench";
}

// The rows, written bare in one transaction: this is the fixture, not the measurement.
void fill(const std::string& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  // Without an explicit transaction each of the 1.3 million inserts would commit by itself, and
  // the fixture would take far longer than the benchmarks.
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_exec(db,
               "INSERT INTO stores (id, name, currency) VALUES ('st-bench', 'Bench Pharmacy', 'NGN');"
               "INSERT INTO payment_accounts (id, store_id, name, account_type) VALUES "
               "('acc-1', 'st-bench', 'Moniepoint POS', 'pos_terminal'), "
               "('acc-2', 'st-bench', 'Opay POS', 'pos_terminal'), ('acc-3', 'st-bench', 'GTB Current', 'bank');",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *product, *sale, *line;
  sqlite3_prepare_v2(db, "INSERT INTO products (id, name, store_id, is_active) VALUES (?, ?, 'st-bench', 1)", -1,
                     &product, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO sales (id, transaction_number, subtotal, total_amount, tax_amount, payment_method, "
                     "payment_details, transaction_date, created_at, store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "'st-bench')",
                     -1, &sale, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, cost_price, total_price, "
                     "store_id) VALUES (?, ?, ?, ?, ?, ?, ?, 'st-bench')",
                     -1, &line, nullptr);
  for (int p = 0; p < kProducts; ++p) {
    std::string id = "p-" + std::to_string(p), name = "Bench product " + std::to_string(p);
    // SQLITE_TRANSIENT makes SQLite copy the text. The strings die with this loop pass, while a
    // binding outlives sqlite3_reset.
    sqlite3_bind_text(product, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(product, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(product), db, "product");
    sqlite3_reset(product);
  }
  // methods and details are parallel arrays indexed by n % 6, so an entry added to one needs its
  // partner in the other and a new divisor. The busy day starts at n = 294000, a multiple of 6,
  // and gets 500 sales of each entry: 1000 by card, split evenly between two accounts. The mixed
  // splits add up to the sale total, 600 + 300 = 900.
  static const char* methods[] = {"cash", "card", "transfer", "credit", "mixed", "card"};
  static const char* details[] = {
      "{}", R"({"accountId":"acc-1"})", R"({"accountId":"acc-3"})", "{}",
      R"({"splits":[{"method":"cash","amount":600},{"method":"card","amount":300,"accountId":"acc-2"}]})",
      R"({"accountId":"acc-2"})"};
  int64_t n = 0;
  for (int d = 0; d < kDays; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2026-%02d-%02d", 3 + d / 28, 1 + d % 28);
    for (int s = 0; s < kSalesPerDay; ++s, ++n) {
      char when[32], id[32];
      // Five sales share a minute and 300 an hour, so a day runs from 07:00:00 (s = 0) to 16:59:59
      // (s = 2999) and stays within one date. The fixed-width format lets the date range be
      // compared as text.
      std::snprintf(when, sizeof when, "%sT%02d:%02d:%02d.000Z", day, 7 + s / 300, (s / 5) % 60, s % 60);
      std::snprintf(id, sizeof id, "sale-%07lld", static_cast<long long>(n));
      int m = static_cast<int>(n % 6);
      sqlite3_bind_text(sale, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(sale, 2, (std::string("T-") + id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(sale, 3, 900);
      sqlite3_bind_double(sale, 4, 900);
      sqlite3_bind_double(sale, 5, 45);
      sqlite3_bind_text(sale, 6, methods[m], -1, SQLITE_STATIC);
      sqlite3_bind_text(sale, 7, details[m], -1, SQLITE_STATIC);
      sqlite3_bind_text(sale, 8, when, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(sale, 9, when, -1, SQLITE_TRANSIENT);
      check(sqlite3_step(sale), db, "sale");
      sqlite3_reset(sale);
      for (int l = 0; l < kLinesPerSale; ++l) {
        std::string lineId = std::string(id) + "-" + std::to_string(l);
        // 7 and 1000 share no factor, so any 1000 consecutive sales reach every product once per
        // line position. On the busy day each product therefore sells 3 × (1 + 2 + 3) = 18 units
        // for 2700, and the top-products order is decided by the product id.
        std::string productId = "p-" + std::to_string((n * 7 + l * 131) % kProducts);
        sqlite3_bind_text(line, 1, lineId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 2, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 3, productId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(line, 4, 1 + l);
        sqlite3_bind_double(line, 5, 300.0 / (1 + l));
        sqlite3_bind_double(line, 6, 180.0 / (1 + l));
        sqlite3_bind_double(line, 7, 300);
        check(sqlite3_step(line), db, "line");
        sqlite3_reset(line);
      }
    }
  }
  // Statements must be finalized before sqlite3_close, which otherwise refuses with SQLITE_BUSY
  // and leaves the connection open.
  sqlite3_finalize(product);
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  // ANALYZE runs once the rows are in, so its statistics describe the full tables; the measured
  // connections open later and plan their queries with them.
  check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  std::printf("bench store: %lld sales, %lld sale lines, %d on %s\n", static_cast<long long>(n),
              static_cast<long long>(n * kLinesPerSale), kSalesPerDay, kDay);
}

struct World {
  // Declared before db, so it is constructed first and destroyed last.
  platform::TestPlatform platform;
  std::string path;
  std::unique_ptr<store::Database> db;
  sqlite3* floor = nullptr;

  World() {
    std::filesystem::create_directories(benchDir());
    path = benchDir() + "/daily_close.db";
    // A leftover -wal or -shm file must not meet a new database of the same name. remove just
    // returns false where there is no file.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    {
      // The inner scope ends this Database before fill opens the same file.
      store::Database schema(platform.ports(), path);
      schema.initDatabase();
    }
    fill(path);
    db = std::make_unique<store::Database>(platform.ports(), path);
    db->initDatabase();
    check(sqlite3_open_v2(path.c_str(), &floor, SQLITE_OPEN_READONLY, nullptr), floor, "open floor");
  }
  // Both connections go before the files are deleted. Closing floor relies on
  // BM_DailyClose_BareSql having finalized its statements.
  ~World() {
    sqlite3_close(floor);
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
};

// Built on the first call, which both benchmarks make ahead of their timed loop, so filling the
// store is not measured. Later calls, including the library's repeated runs to find an iteration
// count, reuse it.
World& world() {
  static World w;
  return w;
}

void BM_DailyClose_Core(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    Json close = reports::getDailyClose(*w.db, kStore, kDay, {});
    if (close["salesCount"] != kSalesPerDay) state.SkipWithError("wrong day");
    benchmark::DoNotOptimize(close);
  }
}

void BM_DailyClose_BareSql(benchmark::State& state) {
  World& w = world();
  const char* const statements[] = {
      "SELECT id, total_amount, tax_amount, payment_method, payment_details, is_reseller_sale, "
      "reseller_commission_redeemed, reseller_commission_redeemed_amount, reseller_commission_owed_back "
      "FROM sales WHERE store_id = ?1 AND COALESCE(_deleted, 0) = 0 AND deleted_at IS NULL "
      "AND transaction_date BETWEEN ?2 AND ?3",
      "SELECT COALESCE(SUM(COALESCE(i.cost_price, 0) * i.quantity), 0) FROM sale_items i "
      "JOIN sales s ON s.id = i.sale_id WHERE s.store_id = ?1 AND COALESCE(s._deleted, 0) = 0 "
      "AND s.deleted_at IS NULL AND s.transaction_date BETWEEN ?2 AND ?3 AND COALESCE(i._deleted, 0) = 0",
      "SELECT i.product_id, COALESCE(p.name, ''), SUM(i.quantity) AS quantity, SUM(i.total_price) AS revenue "
      "FROM sale_items i JOIN sales s ON s.id = i.sale_id LEFT JOIN products p ON p.id = i.product_id "
      "WHERE s.store_id = ?1 AND COALESCE(s._deleted, 0) = 0 AND s.deleted_at IS NULL "
      "AND s.transaction_date BETWEEN ?2 AND ?3 AND COALESCE(i._deleted, 0) = 0 "
      "GROUP BY i.product_id ORDER BY quantity DESC, revenue DESC, i.product_id LIMIT 5",
      "SELECT id, name FROM payment_accounts WHERE COALESCE(_deleted, 0) = 0 AND (store_id = ?1 OR store_id IS NULL)",
      "SELECT name, currency FROM stores WHERE id = ?1"};
  // Preparing happens outside the timed loop, so the floor holds no SQL parsing or planning.
  std::vector<sqlite3_stmt*> prepared;
  for (const char* sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(w.floor, sql, -1, &stmt, nullptr), w.floor, sql);
    prepared.push_back(stmt);
  }
  // BETWEEN includes both ends, and the bounds share the stored format down to the milliseconds.
  // The strings are bound with SQLITE_STATIC, so they must outlive every step below.
  const std::string from = std::string(kDay) + "T00:00:00.000Z", to = std::string(kDay) + "T23:59:59.999Z";
  for (auto _ : state) {
    int64_t sales = 0;
    for (sqlite3_stmt* stmt : prepared) {
      sqlite3_bind_text(stmt, 1, kStore, -1, SQLITE_STATIC);
      // The count is the highest parameter number: 3 for the sales statements, 1 for the accounts
      // and the store, which take no dates.
      if (sqlite3_bind_parameter_count(stmt) >= 3) {
        sqlite3_bind_text(stmt, 2, from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, to.c_str(), -1, SQLITE_STATIC);
      }
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Reading each column as text makes SQLite fetch and convert it, and DoNotOptimize keeps
        // the unused result from being dropped.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        // The sales query must stay first in statements, since this counts its rows for the check
        // below.
        if (stmt == prepared[0]) ++sales;
      }
      // Rewinds the statement for the next iteration and ends its read.
      sqlite3_reset(stmt);
    }
    if (sales != kSalesPerDay) state.SkipWithError("wrong day");
  }
  for (sqlite3_stmt* stmt : prepared) sqlite3_finalize(stmt);
}

BENCHMARK(BM_DailyClose_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyClose_BareSql)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  // The names must match the registered ones, core first and floor second. No fixed iteration
  // count is set, so they carry no suffix.
  return kelvane::bench::runWithFloorRatios(argc, argv, {{"BM_DailyClose_Core", "BM_DailyClose_BareSql"}});
}
