// Opening an existing current database: initDatabase (PRAGMAs, base schema
// script, the migration sequence, the checkpointer's start) on stores of 0,
// 400 000 and 2 000 000 sale lines, against the floor of opening the same
// file with bare SQLite and the same PRAGMAs.
//
// Each store holds one store row, 20 000 products with a batch each, and per
// sale line a sale_items row, a sale_item_batches row and a stock movement
// (two lines per sale). The files are written with bare prepared statements
// and kept between runs under $KELVANE_BENCH_DIR (default
// /var/tmp/kelvane-bench); a file is rebuilt when its name's layout version
// changes. Each file is opened once by the core after generation (statistics
// and backfill marks recorded), as on a device that has run this version.
//
// Counters: open_ms and floor_ms are medians over the iterations, run in
// alternation; ratio = open/floor, excess_ms = open - floor. The
// "first open" case drops the backfill marks before every open: the cost of
// the first start after an upgrade (and of every start before marks existed).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/sqlite.h"

namespace kelvane::store {
namespace {

constexpr int kProducts = 20000;
constexpr const char* kLayoutVersion = "v1";

std::string hexId(const char* prefix, int64_t n) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s-%08llx-0000-4000-8000-%012llx", prefix, static_cast<long long>(n),
                static_cast<long long>(n * 7919));
  return buffer;
}

std::string isoAt(int64_t secondsFromStart) {
  int64_t day = secondsFromStart / 86400;
  int64_t s = secondsFromStart % 86400;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "2025-%02d-%02dT%02d:%02d:%02d.000Z", static_cast<int>(1 + (day / 28) % 12),
                static_cast<int>(1 + day % 28), static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60),
                static_cast<int>(s % 60));
  return buffer;
}

std::string benchDir() {
  const char* dir = std::getenv("KELVANE_BENCH_DIR");
  return dir && *dir ? dir : "/var/tmp/kelvane-bench";
}

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// A prepared INSERT bound by position; text, integer or real per value.
struct Insert {
  sqlite3* db;
  sqlite3_stmt* stmt = nullptr;
  Insert(sqlite3* d, const char* sql) : db(d) { check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db); }
  ~Insert() { sqlite3_finalize(stmt); }
  int index = 0;
  Insert& text(const std::string& v) {
    sqlite3_bind_text(stmt, ++index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& integer(int64_t v) {
    sqlite3_bind_int64(stmt, ++index, v);
    return *this;
  }
  Insert& real(double v) {
    sqlite3_bind_double(stmt, ++index, v);
    return *this;
  }
  void run() {
    check(sqlite3_step(stmt), db);
    sqlite3_reset(stmt);
    index = 0;
  }
};

void fill(const std::string& path, int64_t lines) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db);
  check(sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr), db);
  const std::string storeId = "st-0001";
  Insert store(db, "INSERT INTO stores (id, name, store_slug, device_id, currency, created_at, updated_at) "
                   "VALUES (?, 'Main Pharmacy', 'main-pharmacy', 'KLV-ABCDEFGHI', 'NGN', ?, ?)");
  store.text(storeId).text(isoAt(0)).text(isoAt(0)).run();
  Insert product(db, "INSERT INTO products (id, name, generic_name, selling_price, barcode, base_unit, created_at, "
                     "updated_at, _synced, store_id) VALUES (?, ?, ?, ?, ?, 'Tablet', ?, ?, 1, ?)");
  Insert batch(db, "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                   "created_at, updated_at, _synced, selling_price, received_date, store_id) "
                   "VALUES (?, ?, ?, '2027-06-30', ?, ?, ?, ?, 1, ?, ?, ?)");
  for (int p = 0; p < kProducts; ++p) {
    std::string id = hexId("p", p), at = isoAt(p);
    product.text(id).text("product " + std::to_string(p)).text("generic " + std::to_string(p % 500))
        .real(100.0 + p % 900).text("615" + std::to_string(1000000 + p)).text(at).text(at).text(storeId).run();
    batch.text(hexId("b", p)).text(id).text("LOT" + std::to_string(p)).integer(50 + p % 200).real(60.0 + p % 500)
        .text(at).text(at).real(100.0 + p % 900).text(at).text(storeId).run();
  }
  Insert sale(db, "INSERT INTO sales (id, transaction_number, user_id, subtotal, tax_amount, total_amount, "
                  "amount_paid, change_given, payment_method, payment_status, transaction_date, created_at, "
                  "updated_at, _synced, cashier_id, store_id) "
                  "VALUES (?, ?, 'u-cashier', ?, 0, ?, ?, 0, ?, 'completed', ?, ?, ?, 1, 'u-cashier', ?)");
  Insert item(db, "INSERT INTO sale_items (id, sale_id, product_id, stock_batch_id, quantity, unit_price, "
                  "list_price, cost_price, total_price, created_at, updated_at, _synced, store_id) "
                  "VALUES (?, ?, ?, ?, 1, ?, ?, 60, ?, ?, ?, 1, ?)");
  Insert draw(db, "INSERT INTO sale_item_batches (id, sale_item_id, stock_batch_id, quantity, created_at, "
                  "updated_at, _synced, store_id) VALUES (?, ?, ?, 1, ?, ?, 1, ?)");
  Insert movement(db, "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, "
                      "reference_id, reference_type, performed_by, movement_date, created_at, updated_at, _synced, "
                      "store_id) VALUES (?, ?, ?, 'sale', -1, ?, 'sale', 'u-cashier', ?, ?, ?, 1, ?)");
  for (int64_t s = 0; s < lines / 2; ++s) {
    std::string id = hexId("s", s), at = isoAt(20000 + s * 97);
    double total = 250.0 + (s % 40) * 125.5;
    sale.text(id).text("TXN-" + std::to_string(100000000000LL + s)).real(total).real(total).real(total)
        .text(s % 3 == 0 ? "card" : "cash").text(at).text(at).text(at).text(storeId).run();
    for (int line = 0; line < 2; ++line) {
      int64_t n = s * 2 + line;
      int p = static_cast<int>(n % kProducts);
      std::string itemId = hexId("i", n);
      item.text(itemId).text(id).text(hexId("p", p)).text(hexId("b", p)).real(total / 2).real(total / 2)
          .real(total / 2).text(at).text(at).text(storeId).run();
      draw.text(hexId("k", n)).text(itemId).text(hexId("b", p)).text(at).text(at).text(storeId).run();
      movement.text(hexId("m", n)).text(hexId("b", p)).text(hexId("p", p)).text(id).text(at).text(at).text(at)
          .text(storeId).run();
    }
  }
  check(sqlite3_exec(db, "COMMIT; PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The cached file for `lines` sale lines, generated when missing.
std::string storeFor(int64_t lines) {
  static std::map<int64_t, std::string> paths;
  auto found = paths.find(lines);
  if (found != paths.end()) return found->second;
  std::filesystem::create_directories(benchDir());
  std::string path = benchDir() + "/open-" + std::to_string(lines) + "-" + kLayoutVersion + ".db";
  if (!std::filesystem::exists(path)) {
    std::string partial = path + ".partial";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(partial + suffix);
    platform::TestPlatform platform;
    platform::LogCapture quiet;
    auto start = std::chrono::steady_clock::now();
    {
      Database schema(platform.ports(), partial);
      schema.initDatabase();
      schema.close();
    }
    fill(partial, lines);
    {
      platform.localStorage.set("kelvane_cleared_legacy_v2", "true");
      Database first(platform.ports(), partial);  // statistics and backfill marks, as on a device
      first.initDatabase();
      first.close();
    }
    std::filesystem::rename(partial, path);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(partial + suffix);
    std::fprintf(stderr, "generated %s in %.1f s\n", path.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  paths[lines] = path;
  return path;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The floor: the same file opened with the same PRAGMAs and one read.
double bareOpen(const std::string& path) {
  auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(db,
               "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
               "PRAGMA foreign_keys = ON; SELECT COUNT(*) FROM sqlite_master;",
               nullptr, nullptr, nullptr);
  double ms = msSince(start);
  sqlite3_close(db);
  return ms;
}

// initDatabase on the existing file: what every start of the program pays.
// Argument 0: sale lines; argument 1: 1 to drop the backfill marks first.
void BM_InitDatabase(benchmark::State& state) {
  std::string path = storeFor(state.range(0));
  bool firstOpen = state.range(1) != 0;
  platform::TestPlatform platform;
  platform.localStorage.set("kelvane_cleared_legacy_v2", "true");
  std::vector<double> opens, floors;
  for (auto _ : state) {
    if (firstOpen) {
      auto conn = Connection::open(path);
      conn->run("DELETE FROM system_configs WHERE key = 'store_id_backfill_marks'");
    }
    floors.push_back(bareOpen(path));
    Database db(platform.ports(), path);
    auto start = Clock::now();
    db.initDatabase();
    double ms = msSince(start);
    state.SetIterationTime(ms / 1000);
    opens.push_back(ms);
    db.close();
  }
  double open = median(opens), floor = median(floors);
  state.counters["open_ms"] = open;
  state.counters["floor_ms"] = floor;
  state.counters["excess_ms"] = open - floor;
  state.counters["ratio"] = floor > 0 ? open / floor : 0;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t lines : {0, 400000, 2000000}) b->Args({lines, 0});
  for (int64_t lines : {400000, 2000000}) b->Args({lines, 1});
  b->ArgNames({"lines", "first_open"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
}

BENCHMARK(BM_InitDatabase)->Apply(Sizes);

}  // namespace
}  // namespace kelvane::store

BENCHMARK_MAIN();
