// Opening an existing current database: initDatabase (PRAGMAs, base schema
// script, the migration sequence) on a store of realistic size, against the
// bare-SQLite floor of opening the same file and setting the same PRAGMAs.
//
// The store is generated once per run into a temporary file: one store,
// 20 000 products with a batch each, and the given number of sales (200 000
// by default) with two lines, a batch draw and a stock movement per sale when
// the "full" variant asks for them. The file is analysed once, so the
// statistics rule of the migrations does not fire while measuring.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/migrations.h"
#include "store/schema.h"
#include "store/sqlite.h"

namespace kelvane::store {
namespace {

constexpr int kProducts = 20000;

std::string hexId(const char* prefix, int n) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s-%08x-0000-4000-8000-%012x", prefix, n, n * 7919);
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

// One generated store file per (sales, full) shape, kept for the whole run.
struct GeneratedStore {
  platform::TestPlatform platform;
  std::string path = platform.dir.file("kelvane.db");
};

void generate(GeneratedStore& store, int sales, bool full) {
  Database db(store.platform.ports(), store.path);
  db.initDatabase();
  auto lock = db.lock();
  Connection& conn = db.connection();
  const std::string storeId = "st-0001";
  conn.run("BEGIN");
  conn.run("INSERT INTO stores (id, name, store_slug, device_id, currency, created_at, updated_at) "
           "VALUES (?, 'Main Pharmacy', 'main-pharmacy', 'KLV-ABCDEFGHI', 'NGN', ?, ?)",
           Json::array({storeId, isoAt(0), isoAt(0)}));
  for (int p = 0; p < kProducts; ++p) {
    std::string id = hexId("p", p);
    conn.run("INSERT INTO products (id, name, generic_name, category_id, selling_price, barcode, base_unit, "
             "created_at, updated_at, _synced, store_id) VALUES (?, ?, ?, NULL, ?, ?, 'Tablet', ?, ?, 1, ?)",
             Json::array({id, "product " + std::to_string(p), "generic " + std::to_string(p % 500),
                          100.0 + p % 900, "615" + std::to_string(1000000 + p), isoAt(p), isoAt(p), storeId}));
    conn.run("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
             "created_at, updated_at, _synced, selling_price, received_date, store_id) "
             "VALUES (?, ?, ?, '2027-06-30', ?, ?, ?, ?, 1, ?, ?, ?)",
             Json::array({hexId("b", p), id, "LOT" + std::to_string(p), 50 + p % 200, 60.0 + p % 500, isoAt(p),
                          isoAt(p), 100.0 + p % 900, isoAt(p), storeId}));
  }
  for (int s = 0; s < sales; ++s) {
    std::string id = hexId("s", s);
    std::string at = isoAt(20000 + static_cast<int64_t>(s) * 97);
    double total = 250.0 + (s % 40) * 125.5;
    conn.run("INSERT INTO sales (id, transaction_number, customer_id, user_id, subtotal, tax_amount, total_amount, "
             "amount_paid, change_given, payment_method, payment_status, transaction_date, created_at, updated_at, "
             "_synced, _synced_at, cashier_id, store_id) "
             "VALUES (?, ?, ?, 'u-cashier', ?, 0, ?, ?, 0, ?, 'completed', ?, ?, ?, 1, ?, 'u-cashier', ?)",
             Json::array({id, "TXN-" + std::to_string(100000000000LL + s),
                          s % 5 == 0 ? Json(hexId("c", s % 3000)) : Json(nullptr), total, total, total,
                          s % 3 == 0 ? "card" : "cash", at, at, at, at, storeId}));
    if (!full) continue;
    for (int line = 0; line < 2; ++line) {
      int product = (s * 2 + line) % kProducts;
      std::string itemId = hexId(line ? "j" : "i", s);
      conn.run("INSERT INTO sale_items (id, sale_id, product_id, stock_batch_id, quantity, unit_price, list_price, "
               "cost_price, total_price, created_at, updated_at, _synced, store_id) "
               "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1, ?)",
               Json::array({itemId, id, hexId("p", product), hexId("b", product), total / 2, total / 2, 60.0,
                            total / 2, at, at, storeId}));
      conn.run("INSERT INTO sale_item_batches (id, sale_item_id, stock_batch_id, quantity, created_at, updated_at, "
               "_synced, store_id) VALUES (?, ?, ?, 1, ?, ?, 1, ?)",
               Json::array({hexId(line ? "l" : "k", s), itemId, hexId("b", product), at, at, storeId}));
      conn.run("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, reference_id, "
               "reference_type, performed_by, movement_date, created_at, updated_at, _synced, store_id) "
               "VALUES (?, ?, ?, 'sale', -1, ?, 'sale', 'u-cashier', ?, ?, ?, 1, ?)",
               Json::array({hexId(line ? "n" : "m", s), hexId("b", product), hexId("p", product), id, at, at, at,
                            storeId}));
    }
  }
  conn.run("COMMIT");
  conn.run("ANALYZE");
}

GeneratedStore& storeFor(int sales, bool full) {
  static std::map<std::pair<int, bool>, std::unique_ptr<GeneratedStore>> stores;
  auto& slot = stores[{sales, full}];
  if (!slot) {
    slot = std::make_unique<GeneratedStore>();
    platform::LogCapture quiet;
    generate(*slot, sales, full);
  }
  return *slot;
}

using Clock = std::chrono::steady_clock;

void setSeconds(benchmark::State& state, Clock::time_point start) {
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

// initDatabase on the existing file: what every start of the program pays.
void BM_InitDatabase(benchmark::State& state) {
  GeneratedStore& store = storeFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  store.platform.localStorage.set("kelvane_cleared_legacy_v2", "true");
  for (auto _ : state) {
    Database db(store.platform.ports(), store.path);
    auto start = Clock::now();
    db.initDatabase();
    setSeconds(state, start);
  }
}

// The floor: the same file opened with the same PRAGMAs and one read.
void BM_BareSqliteOpen(benchmark::State& state) {
  GeneratedStore& store = storeFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto start = Clock::now();
    auto conn = Connection::open(store.path);
    conn->exec("PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL;");
    benchmark::DoNotOptimize(conn->select("SELECT COUNT(*) AS n FROM sqlite_master"));
    setSeconds(state, start);
  }
}

// The migration sequence alone, on an open connection.
void BM_MigrationsOnly(benchmark::State& state) {
  GeneratedStore& store = storeFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  store.platform.localStorage.set("kelvane_cleared_legacy_v2", "true");
  Database db(store.platform.ports(), store.path);
  db.initDatabase();
  for (auto _ : state) {
    auto start = Clock::now();
    runSchemaMigrations(db);
    setSeconds(state, start);
  }
}

// Arguments: number of sales, and 1 for two lines, batch draws and movements per sale.
void Shapes(benchmark::internal::Benchmark* b) {
  b->Args({200000, 0})->Args({200000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BareSqliteOpen)->Apply(Shapes);
BENCHMARK(BM_InitDatabase)->Apply(Shapes);
BENCHMARK(BM_MigrationsOnly)->Apply(Shapes);

}  // namespace
}  // namespace kelvane::store

BENCHMARK_MAIN();
