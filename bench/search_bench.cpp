// Product search on a generated store of 100 000 products: per keystroke
// in the core and through the command table, the index build and its
// memory, the update after one product edit, the first keystrokes after a
// sale or a rename, and the code lookup, each
// beside its floor in the same run (the same rows read with bare
// statements, the same query as plain SQL).
//
// Per-keystroke figures: every iteration types the same 70 keystrokes of a
// dozen queries (prefixes, several words, a barcode, misspellings that take
// the fuzzy pass); the counters give the median and 95th percentile of one
// keystroke in microseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "pos/search/product_index.h"
#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// What a cashier types, one query after another.
const char* const kQueries[] = {"paracetamol", "amox 500", "vitc",  "kavo",     "metfromin", "cipro",
                                "artem lum",   "6150000",  "lorat", "ibuprofn", "zinc sul",  "omeprazol"};

std::vector<std::string> keystrokes() {
  std::vector<std::string> out;
  for (const char* query : kQueries) {
    std::string typed;
    for (const char* c = query; *c != '\0'; ++c) out.push_back(typed += *c);
  }
  out.resize(std::min<size_t>(out.size(), 70));
  return out;
}

struct Store {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  bench::GeneratedStore generated;

  Store() {
    inventory::registerWriteRules();
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    bench::GeneratedStoreOptions options;
    options.movements = options.batches;  // the ledger is not read here
    generated = bench::generateStore(*db, options);
  }
};

Store& sharedStore() {
  static Store store;
  return store;
}

void reportKeystrokes(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
  state.counters["keystrokes"] = static_cast<double>(keystrokes().size());
}

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_Keystrokes_Core(benchmark::State& state) {
  Store& s = sharedStore();
  ProductIndex index(*s.db);
  index.search(s.generated.storeId, "", std::nullopt, 0, 50);  // built before timing
  const auto typed = keystrokes();
  std::vector<double> micros;
  for (auto _ : state)
    for (const std::string& term : typed) {
      auto start = Clock::now();
      SearchPage page = index.search(s.generated.storeId, term, std::nullopt, 0, 50);
      benchmark::DoNotOptimize(page);
      micros.push_back(since(start));
    }
  reportKeystrokes(state, micros);
}
BENCHMARK(BM_Keystrokes_Core)->Unit(benchmark::kMillisecond)->Iterations(5);

// The page's path without the window: arguments and answer as JSON through the command table.
void BM_Keystrokes_Command(benchmark::State& state) {
  Store& s = sharedStore();
  api::CommandTable table = api::buildCommandTable();
  api::CallContext ctx{*s.db, api::Caller::Page};
  table.call(ctx, "pos.searchProducts", {{"term", ""}});
  const auto typed = keystrokes();
  std::vector<double> micros;
  for (auto _ : state)
    for (const std::string& term : typed) {
      auto start = Clock::now();
      std::string answer = table.call(ctx, "pos.searchProducts", {{"term", term}, {"limit", 50}}).dump();
      benchmark::DoNotOptimize(answer);
      micros.push_back(since(start));
    }
  reportKeystrokes(state, micros);
}
BENCHMARK(BM_Keystrokes_Command)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same keystrokes as the plain SQL a first version would run,
// a LIKE over name, generic name and barcode, ordered by name, one page.
void BM_Keystrokes_PlainSql(benchmark::State& state) {
  Store& s = sharedStore();
  const auto typed = keystrokes();
  std::vector<double> micros;
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT id, name, generic_name, barcode FROM products WHERE store_id = ?1 AND _deleted = 0 AND "
                     "(name LIKE ?2 OR generic_name LIKE ?2 OR barcode LIKE ?2) ORDER BY name LIMIT 50",
                     -1, &stmt, nullptr);
  for (auto _ : state)
    for (const std::string& term : typed) {
      auto start = Clock::now();
      std::string pattern = "%" + term + "%";
      sqlite3_bind_text(stmt, 1, s.generated.storeId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
      int rows = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
      sqlite3_reset(stmt);
      benchmark::DoNotOptimize(rows);
      micros.push_back(since(start));
    }
  sqlite3_finalize(stmt);
  reportKeystrokes(state, micros);
}
BENCHMARK(BM_Keystrokes_PlainSql)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IndexBuild(benchmark::State& state) {
  Store& s = sharedStore();
  size_t bytes = 0, withPairs = 0;
  for (auto _ : state) {
    auto index = std::make_unique<ProductIndex>(*s.db);
    benchmark::DoNotOptimize(index->search(s.generated.storeId, "x", std::nullopt, 0, 1));
    state.PauseTiming();  // measuring and freeing the index are not part of a build
    bytes = index->approximateBytes(s.generated.storeId);
    // The pair postings come with the first term of two characters.
    index->search(s.generated.storeId, "xy", std::nullopt, 0, 1);
    withPairs = index->approximateBytes(s.generated.storeId);
    index.reset();
    state.ResumeTiming();
  }
  state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["bytes_per_product"] = static_cast<double>(bytes) / s.generated.products;
  state.counters["with_pairs_per_product"] = static_cast<double>(withPairs) / s.generated.products;
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of a build: the build's own statements stepped with bare
// SQLite, each column read where it lies and nothing copied or built.
void BM_IndexBuild_BareReads(benchmark::State& state) {
  Store& s = sharedStore();
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& [sql, parameters] : ProductIndex::buildStatements()) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr);
      if (parameters == 1) sqlite3_bind_text(stmt, 1, s.generated.storeId.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
          if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
            sqlite3_column_text(stmt, i);
            bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, i));
          }
      sqlite3_finalize(stmt);
    }
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_IndexBuild_BareReads)->Unit(benchmark::kMillisecond)->Iterations(5);

// One product renamed, then the next read applying it: the rename is made
// with plain SQL (timing paused), which sends no notice, so the timed
// refresh() does the whole apply (read the change log, re-read the product
// and its batches, replace its forms and code entries).
void BM_UpdateAfterEdit(benchmark::State& state) {
  Store& s = sharedStore();
  ProductIndex& index = productIndexFor(*s.db);
  index.search(s.generated.storeId, "", std::nullopt, 0, 1);
  const size_t buildsBefore = index.builds();
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = bench::generatedProductId(n % 1000);
    s.db->execute("UPDATE products SET name = ? WHERE id = ?",
                  Json::array({"renamed product " + std::to_string(n++), id}));
    state.ResumeTiming();
    auto start = Clock::now();
    index.refresh();
    micros.push_back(since(start));
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["rebuilds"] = static_cast<double>(index.builds() - buildsBefore);
}
BENCHMARK(BM_UpdateAfterEdit)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The floor of an update: reading that one product and its batches back with bare statements.
void BM_UpdateAfterEdit_BareRead(benchmark::State& state) {
  Store& s = sharedStore();
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* batches = nullptr;
  sqlite3_prepare_v2(raw, "SELECT id, name, generic_name, barcode, category_id FROM products WHERE id = ?", -1,
                     &product, nullptr);
  sqlite3_prepare_v2(raw, "SELECT batch_number, quantity, cost_price FROM stock_batches WHERE product_id = ?", -1,
                     &batches, nullptr);
  int n = 0;
  for (auto _ : state) {
    std::string id = bench::generatedProductId(n++ % 1000);
    for (sqlite3_stmt* stmt : {product, batches}) {
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
      sqlite3_reset(stmt);
    }
  }
  sqlite3_finalize(product);
  sqlite3_finalize(batches);
}
BENCHMARK(BM_UpdateAfterEdit_BareRead)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The first two keystrokes of the next query after a write, the write made
// and applied untimed (as the commit's notice applies it): every sale
// changes batches, and a cashier starts typing while the next customer waits.
enum class Write { Nothing, SaleBatches, Rename };

// The writes of one sale of three lines (each line takes from its product's
// batches), or one product renamed; `n` picks the products.
void writeOnce(Store& s, Write write, int n) {
  if (write == Write::Nothing) return;
  if (write == Write::SaleBatches) {
    for (int line = 0; line < 3; ++line)
      s.db->execute("UPDATE stock_batches SET quantity = quantity - 1 WHERE product_id = ? AND quantity > 0",
                    Json::array({bench::generatedProductId((n * 3 + line) % 1000)}));
  } else {
    s.db->execute("UPDATE products SET name = ? WHERE id = ?",
                  Json::array({"renamed product " + std::to_string(n), bench::generatedProductId(n % 1000)}));
  }
}

// The first two keystrokes of each query in turn.
std::string firstKeys(int n, size_t keys) {
  return std::string(kQueries[static_cast<size_t>(n) % std::size(kQueries)]).substr(0, keys);
}

void reportFirstKeystrokes(benchmark::State& state, std::vector<double>& first, std::vector<double>& second) {
  for (auto* micros : {&first, &second}) std::sort(micros->begin(), micros->end());
  if (first.empty()) return;
  auto at = [](const std::vector<double>& m, size_t percent) {
    return m[std::min(m.size() - 1, m.size() * percent / 100)];
  };
  state.counters["median_us"] = at(first, 50);
  state.counters["p95_us"] = at(first, 95);
  state.counters["second_median_us"] = at(second, 50);
  state.counters["second_p95_us"] = at(second, 95);
}

void firstKeystrokesAfter(benchmark::State& state, Write write) {
  Store& s = sharedStore();
  ProductIndex& index = productIndexFor(*s.db);
  index.search(s.generated.storeId, "xy", std::nullopt, 0, 50);  // built, pair postings made
  const size_t buildsBefore = index.builds();
  std::vector<double> first, second;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeOnce(s, write, n);
    index.refresh();
    state.ResumeTiming();
    for (size_t keys = 1; keys <= 2; ++keys) {
      auto start = Clock::now();
      SearchPage page = index.search(s.generated.storeId, firstKeys(n, keys), std::nullopt, 0, 50);
      benchmark::DoNotOptimize(page);
      (keys == 1 ? first : second).push_back(since(start));
    }
    ++n;
  }
  reportFirstKeystrokes(state, first, second);
  state.counters["rebuilds"] = static_cast<double>(index.builds() - buildsBefore);
}

// The same keystrokes with no write before them, for what a write adds.
void BM_FirstKeystrokesAfterNoWrite(benchmark::State& state) { firstKeystrokesAfter(state, Write::Nothing); }
BENCHMARK(BM_FirstKeystrokesAfterNoWrite)->Unit(benchmark::kMicrosecond)->Iterations(60);
void BM_FirstKeystrokesAfterSale(benchmark::State& state) { firstKeystrokesAfter(state, Write::SaleBatches); }
BENCHMARK(BM_FirstKeystrokesAfterSale)->Unit(benchmark::kMicrosecond)->Iterations(60);
void BM_FirstKeystrokesAfterRename(benchmark::State& state) { firstKeystrokesAfter(state, Write::Rename); }
BENCHMARK(BM_FirstKeystrokesAfterRename)->Unit(benchmark::kMicrosecond)->Iterations(60);

// The floor: the same writes, then the same two keystrokes as the plain SQL of BM_Keystrokes_PlainSql.
void BM_FirstKeystrokes_PlainSql(benchmark::State& state) {
  Store& s = sharedStore();
  std::vector<double> first, second;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeOnce(s, Write::SaleBatches, n);
    auto lock = s.db->lock();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(s.db->connection().raw(),
                       "SELECT id, name, generic_name, barcode FROM products WHERE store_id = ?1 AND _deleted = 0 AND "
                       "(name LIKE ?2 OR generic_name LIKE ?2 OR barcode LIKE ?2) ORDER BY name LIMIT 50",
                       -1, &stmt, nullptr);
    state.ResumeTiming();
    for (size_t keys = 1; keys <= 2; ++keys) {
      auto start = Clock::now();
      std::string pattern = "%" + firstKeys(n, keys) + "%";
      sqlite3_bind_text(stmt, 1, s.generated.storeId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
      int rows = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
      sqlite3_reset(stmt);
      benchmark::DoNotOptimize(rows);
      (keys == 1 ? first : second).push_back(since(start));
    }
    state.PauseTiming();
    sqlite3_finalize(stmt);
    state.ResumeTiming();
    ++n;
  }
  reportFirstKeystrokes(state, first, second);
}
BENCHMARK(BM_FirstKeystrokes_PlainSql)->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_LookupCode(benchmark::State& state) {
  Store& s = sharedStore();
  ProductIndex index(*s.db);
  index.search(s.generated.storeId, "", std::nullopt, 0, 1);
  int n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(index.lookupCode(s.generated.storeId, bench::generatedBarcode(n++ % 100000)));
}
BENCHMARK(BM_LookupCode)->Unit(benchmark::kMicrosecond);

// The floor: the same lookup as plain SQL (the schema has no index on barcodes).
void BM_LookupCode_PlainSql(benchmark::State& state) {
  Store& s = sharedStore();
  auto lock = s.db->lock();
  sqlite3* raw = s.db->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT id FROM products WHERE store_id = ? AND _deleted = 0 AND lower(barcode) = ? LIMIT 1",
                     -1, &stmt, nullptr);
  int n = 0;
  for (auto _ : state) {
    std::string code = bench::generatedBarcode(n++ % 100000);
    sqlite3_bind_text(stmt, 1, s.generated.storeId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}
BENCHMARK(BM_LookupCode_PlainSql)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane::pos

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv,
      {{"BM_Keystrokes_Core/iterations:5", "BM_Keystrokes_PlainSql/iterations:5"},
       {"BM_Keystrokes_Command/iterations:5", "BM_Keystrokes_PlainSql/iterations:5"},
       {"BM_IndexBuild/iterations:5", "BM_IndexBuild_BareReads/iterations:5"},
       {"BM_UpdateAfterEdit/iterations:200", "BM_UpdateAfterEdit_BareRead/iterations:200"},
       {"BM_FirstKeystrokesAfterNoWrite/iterations:60", "BM_FirstKeystrokes_PlainSql/iterations:60"},
       {"BM_FirstKeystrokesAfterSale/iterations:60", "BM_FirstKeystrokes_PlainSql/iterations:60"},
       {"BM_FirstKeystrokesAfterRename/iterations:60", "BM_FirstKeystrokes_PlainSql/iterations:60"},
       {"BM_LookupCode", "BM_LookupCode_PlainSql"}});
}
