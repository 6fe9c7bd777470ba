// The catalogue's reads against the bare-SQLite floor, on the generated store
// (100 000 products, 200 000 batches, 1 000 000 movements) in a real file.
// The floor runs the very same SQL with a prepared statement and copies every
// column out as text, so the ratio is what the core adds: building the rows,
// display names, the permission test and the command table.
//
//   BM_ProductsWithStock_Core      getProductsWithStock (the till's list)
//   BM_ProductsWithStock_BareSql   the floor: productsWithStockSql()
//   BM_ProductsWithDetails_Core    getProductsWithDetails (every product with its figures)
//   BM_ProductsWithDetails_BareSql the floor: productsWithDetailsSql()
//   BM_CatalogPage_Command/<page>  inventory.getCatalogPage through the command
//                                  table as the page calls it: 50 rows newest
//                                  first at page 0 (the first page) and page
//                                  1000 (a flip deep into the list)
//   BM_CatalogPage_BareSql/<page>  the floor: the page, total and owed-count
//                                  statements of catalogPageSql()
//   BM_CatalogPageByStock_Command  a page sorted by stock, which needs every
//                                  product's figures before it can pick 50
//   BM_CatalogPageByStock_BareSql  its floor
//   BM_InventoryOverview_Core      getInventoryOverview: the cards, "Needs
//                                  attention" and "Fast movers"
//   BM_InventoryOverview_BareSql   the floor: the same aggregates as plain SQL
//                                  statements (kOverviewFloorSql), each stepped
//                                  bare with its columns read
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "inventory/overview.h"
#include "inventory/products_catalog.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/database.h"

namespace kelvane::inventory {
namespace {

struct Store {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  Store() {
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    registerWriteRules();
    bench::generateStore(*db);
  }
};

// One generated store for every case: writing it takes longer than the runs.
Store& generated() {
  static Store store;
  return store;
}

void copyColumns(sqlite3_stmt* stmt, std::vector<std::string>& out) {
  int n = sqlite3_column_count(stmt);
  out.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const unsigned char* text = sqlite3_column_text(stmt, i);
    out[static_cast<size_t>(i)].assign(text ? reinterpret_cast<const char*>(text) : "",
                                       static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
  }
}

void bindJson(sqlite3_stmt* stmt, const Json& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    int at = static_cast<int>(i + 1);
    if (params[i].is_number_integer()) sqlite3_bind_int64(stmt, at, params[i].get<int64_t>());
    else sqlite3_bind_text(stmt, at, params[i].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
  }
}

// Runs `sql` once bare: every row's columns copied out. Returns the rows read.
int64_t runBare(sqlite3* raw, const std::string& sql, const Json& params, std::vector<std::string>& columns) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr);
  bindJson(stmt, params);
  int64_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    copyColumns(stmt, columns);
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

template <class Read>
void core(benchmark::State& state, Read&& read) {
  Store& s = generated();
  for (auto _ : state) {
    Json rows = read(*s.db);
    benchmark::DoNotOptimize(rows);
  }
}

void bare(benchmark::State& state, const std::string& sql, const Json& params) {
  Store& s = generated();
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  std::vector<std::string> columns;
  for (auto _ : state) benchmark::DoNotOptimize(runBare(raw, sql, params, columns));
}

void BM_ProductsWithStock_Core(benchmark::State& state) { core(state, getProductsWithStock); }
void BM_ProductsWithStock_BareSql(benchmark::State& state) {
  bare(state, productsWithStockSql(), Json::array({bench::kGeneratedStoreId}));
}
void BM_ProductsWithDetails_Core(benchmark::State& state) { core(state, getProductsWithDetails); }
void BM_ProductsWithDetails_BareSql(benchmark::State& state) {
  bare(state, productsWithDetailsSql(), Json::array({bench::kGeneratedStoreId}));
}

CatalogQuery pageQuery(int64_t page, const std::string& sort = "created_at") {
  return CatalogQuery{.sort = sort, .offset = page * 50, .limit = 50, .canSeeCost = true, .canSeeStock = true};
}

void commandPage(benchmark::State& state, const Json& args) {
  Store& s = generated();
  api::CommandTable table = api::buildCommandTable();
  api::CallContext ctx{*s.db, api::Caller::Page};
  for (auto _ : state) {
    Json answer = table.call(ctx, "inventory.getCatalogPage", args);
    if (api::CommandTable::isError(answer)) state.SkipWithError(answer.dump().c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void barePage(benchmark::State& state, const CatalogQuery& query) {
  Store& s = generated();
  CatalogPageSql sql = catalogPageSql(query, bench::kGeneratedStoreId);
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  std::vector<std::string> columns;
  for (auto _ : state) {
    benchmark::DoNotOptimize(runBare(raw, sql.pageSql, sql.pageParams, columns));
    benchmark::DoNotOptimize(runBare(raw, sql.countSql, sql.countParams, columns));
    benchmark::DoNotOptimize(runBare(raw, sql.owedCountSql, sql.owedCountParams, columns));
  }
}

void BM_CatalogPage_Command(benchmark::State& state) {
  commandPage(state, Json{{"offset", state.range(0) * 50}, {"limit", 50}});
}
void BM_CatalogPage_BareSql(benchmark::State& state) { barePage(state, pageQuery(state.range(0))); }
void BM_CatalogPageByStock_Command(benchmark::State& state) {
  commandPage(state, Json{{"sort", "stock_quantity"}, {"limit", 50}});
}
void BM_CatalogPageByStock_BareSql(benchmark::State& state) { barePage(state, pageQuery(0, "stock_quantity")); }

// The overview's figures written as plain SQL, one statement per figure
// set, grouping the batches once per product. Parameters: the store, the
// expiry window, the month's start.
const char* const kOverviewFloorSql[] = {
    // products: total, active, low, critical, categories (unexpired active stock per product)
    "SELECT COUNT(*), SUM(active), SUM(active AND reorder_level > 0 AND q > 0 AND q <= reorder_level), "
    "SUM(active AND reorder_level > 0 AND q <= 0), COUNT(DISTINCT category_id) FROM (SELECT "
    "COALESCE(p.is_active, 1) = 1 AS active, p.reorder_level, p.category_id, COALESCE(s.q, 0) AS q FROM products p "
    "LEFT JOIN (SELECT b.product_id, SUM(b.quantity) AS q FROM stock_batches b WHERE (b.store_id = ?1 OR b.store_id "
    "IS NULL) AND COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 AND NOT (b.expiry_date IS NOT NULL "
    "AND b.expiry_date <> '' AND date(b.expiry_date) <= date('now')) GROUP BY b.product_id) s ON s.product_id = p.id "
    "WHERE COALESCE(p._deleted, 0) = 0 AND (p.store_id = ?1 OR p.store_id IS NULL))",
    // batches: expiring, expired, missing expiry, value
    "SELECT SUM(b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) > date('now') AND "
    "date(b.expiry_date) <= date('now', ?2)), SUM(b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND "
    "date(b.expiry_date) <= date('now')), SUM((b.expiry_date IS NULL OR b.expiry_date = '') AND b.quantity > 0), "
    "SUM(b.quantity * COALESCE(b.cost_price, 0)) FROM stock_batches b JOIN products p ON p.id = b.product_id AND "
    "COALESCE(p._deleted, 0) = 0 AND (p.store_id = ?1 OR p.store_id IS NULL) WHERE (b.store_id = ?1 OR b.store_id "
    "IS NULL) AND COALESCE(b._deleted, 0) = 0",
    // the month's change: value now, added and removed since the month's start
    "SELECT SUM(b.quantity * COALESCE(b.cost_price, 0)) FROM stock_batches b WHERE (b.store_id = ?1 OR b.store_id "
    "IS NULL) AND COALESCE(b._deleted, 0) = 0",
    "SELECT SUM(CASE WHEN m.movement_type IN ('purchase', 'return', 'transfer_in') OR (m.movement_type = "
    "'adjustment' AND m.quantity > 0) THEN abs(m.quantity) * COALESCE(m.unit_cost, 0) ELSE 0 END), SUM(CASE WHEN "
    "m.quantity < 0 AND m.movement_type IN ('sale', 'adjustment', 'transfer_out') THEN abs(m.quantity) * "
    "COALESCE(m.unit_cost, 0) ELSE 0 END) FROM stock_movements m WHERE (m.store_id = ?1 OR m.store_id IS NULL) AND "
    "COALESCE(m._deleted, 0) = 0 AND m.created_at >= ?3",
    // the 50 lowest-stocked active products
    "SELECT p.id, p.name, p.reorder_level, p.base_unit, COALESCE(s.q, 0) AS q FROM products p LEFT JOIN (SELECT "
    "b.product_id, SUM(b.quantity) AS q FROM stock_batches b WHERE (b.store_id = ?1 OR b.store_id IS NULL) AND "
    "COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 GROUP BY b.product_id) s ON s.product_id = p.id "
    "WHERE COALESCE(p._deleted, 0) = 0 AND (p.store_id = ?1 OR p.store_id IS NULL) AND COALESCE(p.is_active, 1) = 1 "
    "ORDER BY q, p.name LIMIT 50",
    // the expiring batches: their count and the first five
    "SELECT COUNT(*) FROM stock_batches b JOIN products p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 "
    "WHERE (b.store_id = ?1 OR b.store_id IS NULL) AND COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 "
    "AND b.quantity > 0 AND b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) <= "
    "date('now', ?2)",
    "SELECT b.id, b.batch_number, b.product_id, p.name, b.quantity, b.expiry_date FROM stock_batches b JOIN products "
    "p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 WHERE (b.store_id = ?1 OR b.store_id IS NULL) AND "
    "COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 AND b.quantity > 0 AND b.expiry_date IS NOT NULL "
    "AND b.expiry_date <> '' AND date(b.expiry_date) <= date('now', ?2) ORDER BY b.expiry_date, b.id LIMIT 5",
};

void BM_InventoryOverview_Core(benchmark::State& state) {
  Store& s = generated();
  for (auto _ : state) benchmark::DoNotOptimize(getInventoryOverview(*s.db, bench::kGeneratedStoreId, true));
}
void BM_InventoryOverview_BareSql(benchmark::State& state) {
  Store& s = generated();
  std::string monthStart = platform::toIsoUtc(s.platform.ports().clock.nowMs() - 30LL * 86400000);
  Json params = Json::array({bench::kGeneratedStoreId, "+90 days", monthStart});
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  std::vector<std::string> columns;
  for (auto _ : state)
    for (const char* sql : kOverviewFloorSql) benchmark::DoNotOptimize(runBare(raw, sql, params, columns));
}

BENCHMARK(BM_ProductsWithStock_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithStock_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithDetails_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithDetails_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPage_Command)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPage_BareSql)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPageByStock_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPageByStock_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryOverview_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryOverview_BareSql)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane::inventory

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv,
      {{"BM_ProductsWithStock_Core", "BM_ProductsWithStock_BareSql"},
       {"BM_ProductsWithDetails_Core", "BM_ProductsWithDetails_BareSql"},
       {"BM_CatalogPage_Command/0", "BM_CatalogPage_BareSql/0"},
       {"BM_CatalogPage_Command/1000", "BM_CatalogPage_BareSql/1000"},
       {"BM_CatalogPageByStock_Command", "BM_CatalogPageByStock_BareSql"},
       {"BM_InventoryOverview_Core", "BM_InventoryOverview_BareSql"}});
}
