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
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "inventory/products_catalog.h"
#include "platform/fakes/fakes.h"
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

BENCHMARK(BM_ProductsWithStock_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithStock_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithDetails_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductsWithDetails_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPage_Command)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPage_BareSql)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPageByStock_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPageByStock_BareSql)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane::inventory

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv,
      {{"BM_ProductsWithStock_Core", "BM_ProductsWithStock_BareSql"},
       {"BM_ProductsWithDetails_Core", "BM_ProductsWithDetails_BareSql"},
       {"BM_CatalogPage_Command/0", "BM_CatalogPage_BareSql/0"},
       {"BM_CatalogPage_Command/1000", "BM_CatalogPage_BareSql/1000"},
       {"BM_CatalogPageByStock_Command", "BM_CatalogPageByStock_BareSql"}});
}
