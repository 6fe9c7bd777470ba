// recordSaleItemStock drawing one sale line from three batches (first
// expiry first), inside one transaction, against the bare-SQLite floor of
// the same row writes, on the generated store (bench/generated_store.h:
// 100 000 products, 200 000 batches, 1 000 000 movements).
//
//   BM_SaleLine_Core       one transaction holding recordSaleItemStock for 5
//                          units of a product whose batches hold 2, 2 and 50
//                          (expiring in 30, 60 and 90 days): the sale item,
//                          three batch links, three sale movements, the three
//                          batch quantities, with their queue rows and
//                          activity entries, and every read the rules make
//   BM_SaleLine_BareFloor  the same rows (read back after each core line)
//                          written into a copy of the same database with
//                          cached prepared statements in BEGIN ... COMMIT
//
// Both databases use the production PRAGMAs (WAL, synchronous FULL, the
// same page cache) on the same disk, so commit costs are the real ones; the
// floor has no reads at all, so the ratio is what the rules cost on top of
// writing their rows. Each case runs a fixed number of lines, one product per
// line, so both write into tables of the same size.
//
//   KELVANE_BENCH_DIR  directory of the two database files (default /var/tmp/kelvane-bench)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/floor_copy.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "inventory/fefo.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;

// Lines per case; KELVANE_FEFO_LINES raises it for profiling.
const int kLines = [] {
  const char* env = std::getenv("KELVANE_FEFO_LINES");
  return env && std::atoi(env) > 0 ? std::atoi(env) : 300;
}();
const char* const kWrittenTables[] = {"sale_items", "sale_item_batches", "stock_movements", "audit_logs", "_sync_queue"};

std::string benchProduct(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "prod-bench-%05d", i);
  return buf;
}

// The rows one core line wrote: inserts per table, and the batch rows it changed.
struct LineRows {
  std::vector<std::pair<std::string, Json>> inserts;
  std::vector<Json> batches;
};

struct World {
  platform::TestPlatform platform;
  CoreAndFloor files{platform.ports(), "fefo", [this](store::Database& core) {
                       GeneratedStore store = generateStore(core);
                       addBenchProducts(core);
                       std::printf("generated store: %d products, %d batches, %lld movements (+%d bench products of "
                                   "3 batches)\n",
                                   store.products, store.batches, static_cast<long long>(store.movements), kLines);
                     }};
  store::Database* db = files.db.get();
  BareSqlite* floor = files.floor.get();
  std::vector<LineRows> captured;

  // Products whose line draws three batches: 2 and 2 units run out, the third covers the rest.
  void addBenchProducts(store::Database& core) {
    core.transaction([&] {
      for (int i = 0; i < kLines; ++i) {
        std::string id = benchProduct(i);
        core.execute("INSERT INTO products (id, name, generic_name, selling_price, reorder_level, base_unit, store_id, "
                    "created_at, updated_at, _synced) VALUES (?, ?, 'paracetamol', 350, 10, 'tablet', ?, "
                    "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 1)",
                    Json::array({id, "bench paracetamol 500mg tablet " + std::to_string(i), kGeneratedStoreId}));
        int n = 0;
        for (auto [units, days] : {std::pair{2, 30}, std::pair{2, 60}, std::pair{50, 90}}) {
          std::string batch = id + "-b" + std::to_string(n++);
          core.execute("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                      "store_id, created_at, updated_at, _synced) VALUES (?, ?, ?, date('now', ?), ?, 120, ?, "
                      "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 1)",
                      Json::array({batch, id, "LOT-" + batch, "+" + std::to_string(days) + " days", units,
                                   kGeneratedStoreId}));
          core.execute("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, "
                      "unit_cost, total_cost, reference_type, store_id, created_at, updated_at, _synced) "
                      "VALUES (?, ?, ?, 'purchase', ?, 120, ?, 'purchase_order', ?, '2026-01-01T00:00:00.000Z', "
                      "'2026-01-01T00:00:00.000Z', 1)",
                      Json::array({batch + "-in", batch, id, units, units * 120, kGeneratedStoreId}));
        }
      }
    });
  }

  std::map<std::string, int64_t> markers() {
    std::map<std::string, int64_t> out;
    for (const char* table : kWrittenTables)
      out[table] = db->query(std::string("SELECT COALESCE(MAX(rowid), 0) AS m FROM ") + table)[0]["m"];
    return out;
  }

  LineRows readBack(const std::map<std::string, int64_t>& before, const std::string& productId) {
    LineRows rows;
    for (const char* table : kWrittenTables)
      for (Json& row : db->query(std::string("SELECT * FROM ") + table + " WHERE rowid > ? ORDER BY rowid",
                                 Json::array({before.at(table)})))
        rows.inserts.emplace_back(table, std::move(row));
    rows.batches = db->query("SELECT id, quantity, updated_at, _version, _synced FROM stock_batches WHERE product_id = ?",
                             Json::array({productId}));
    return rows;
  }

  // The floor of one line: its rows, bare, in one transaction.
  void writeFloor(const LineRows& line) {
    floor->exec("BEGIN");
    for (const auto& [table, row] : line.inserts) {
      std::string columns, marks;
      for (auto it = row.begin(); it != row.end(); ++it) {
        columns += (columns.empty() ? "" : ", ") + it.key();
        marks += marks.empty() ? "?" : ", ?";
      }
      sqlite3_stmt* stmt = floor->prepared("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
      int i = 1;
      for (auto it = row.begin(); it != row.end(); ++it) BareSqlite::bind(stmt, i++, it.value());
      floor->step(stmt);
    }
    sqlite3_stmt* update =
        floor->prepared("UPDATE stock_batches SET quantity = ?, updated_at = ?, _version = ?, _synced = ? WHERE id = ?");
    for (const Json& b : line.batches) {
      BareSqlite::bind(update, 1, b["quantity"]);
      BareSqlite::bind(update, 2, b["updated_at"]);
      BareSqlite::bind(update, 3, b["_version"]);
      BareSqlite::bind(update, 4, b["_synced"]);
      BareSqlite::bind(update, 5, b["id"]);
      floor->step(update);
    }
    floor->exec("COMMIT");
  }
};

World& world() {
  static World w;
  return w;
}

void BM_SaleLine_Core(benchmark::State& state) {
  World& w = world();
  w.captured.clear();
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto before = w.markers();
    inventory::SaleLine line;
    line.saleId = "bench-sale-" + std::to_string(i);
    line.productId = benchProduct(i);
    line.quantity = 5;
    line.unitPrice = 350;
    line.costPrice = 120;
    line.subtotal = 1750;
    line.cashierId = kGeneratedUserId;
    line.correlationId = "bench-corr-" + std::to_string(i);
    state.ResumeTiming();

    w.db->transaction([&] {
      inventory::recordSaleItemStock(*w.db, kGeneratedStoreId, line);
    });

    state.PauseTiming();
    w.captured.push_back(w.readBack(before, line.productId));
    ++i;
    state.ResumeTiming();
  }
  size_t rows = 0;
  for (const LineRows& l : w.captured) rows += l.inserts.size() + l.batches.size();
  state.counters["rows_per_line"] = w.captured.empty() ? 0 : static_cast<double>(rows) / w.captured.size();
}

void BM_SaleLine_BareFloor(benchmark::State& state) {
  World& w = world();
  if (w.captured.size() < static_cast<size_t>(kLines)) {
    state.SkipWithError("the floor replays the core's lines: run BM_SaleLine_Core first");
    return;
  }
  size_t i = 0;
  for (auto _ : state) w.writeFloor(w.captured[i++]);
  Json drawn = w.db->query("SELECT COUNT(*) AS n FROM sale_item_batches WHERE stock_batch_id LIKE 'prod-bench-%'");
  state.counters["batches_drawn"] = drawn[0]["n"].get<double>() / kLines;
}

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  using namespace kelvane::bench;
  benchmark::RegisterBenchmark("BM_SaleLine_Core", BM_SaleLine_Core)->Iterations(kLines)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_SaleLine_BareFloor", BM_SaleLine_BareFloor)
      ->Iterations(kLines)
      ->Unit(benchmark::kMicrosecond);
  std::string suffix = "/iterations:" + std::to_string(kLines);
  return runWithFloorRatios(argc, argv, {{"BM_SaleLine_Core" + suffix, "BM_SaleLine_BareFloor" + suffix}});
}
