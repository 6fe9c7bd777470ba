// Adding a product to a cart through the command table, on the generated
// store of 100 000 products and 200 000 batches, against its floor.
//
//   BM_AddToCart_Core   pos.addToCart from the page onto a stored cart of
//                       four lines: the command table's permission check,
//                       the stored cart read and parsed, the store settings,
//                       every line's product re-read for repricing, the new
//                       product's read and stock check, the cart saved and the
//                       answer built
//   BM_AddToCart_Floor  the same reads as bare SQL on the same connection:
//                       the settings row and the five sale-screen product
//                       rows, each with its prepared statement stepped and
//                       its columns read
//
//   BM_CartSave_Store   the cart record alone saved through the device
//                       storage the desktop uses
//   BM_CartSave_Floor   the same bytes written over a file with one bare
//                       pwrite(2), the least a save that survives the
//                       process can cost
//
// Device storage is the desktop's own preferences file in a temporary
// directory, set up as the host sets it up, so the add pays what a cashier's
// scan pays for keeping the cart. Before each iteration (untimed) the
// four-line cart is put back, so every add appends a fifth line to the same
// cart.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "platform/fakes/fakes.h"
#include "platform/native/file_storage.h"
#include "pos/cart/catalogue.h"
#include "pos/cart/cart_state.h"
#include "store/preferences.h"

namespace kelvane::bench {
namespace {

using Json = nlohmann::json;

constexpr int kCandidates = 512;

struct Till {
  platform::TestPlatform platform;
  platform::FileKeyValueStorage local{
      platform.dir.file("preferences.json"), 0600,
      store::preferences::workingStateKeys()};
  std::unique_ptr<store::Database> db;
  api::CommandTable table = api::buildCommandTable();
  std::string storeId;
  std::vector<std::string> inCart;   // the four lines' products
  std::vector<std::string> toAdd;    // products with sellable stock, added in turn
  pos::CartState fourLines;

  Till() {
    platform::Platform ports{platform.clock,       platform.random, local, platform.sessionStorage,
                             platform.credentials, platform.files,  platform.crashReporter};
    db = std::make_unique<store::Database>(ports, platform.dir.file("kelvane.db"));
    db->initDatabase();
    storeId = generateStore(*db).storeId;
    db->setActiveStoreId(storeId);
    Json sellable = db->query(
        "SELECT p.id FROM products p WHERE (SELECT SUM(b.quantity) FROM stock_batches b WHERE b.product_id = p.id "
        "AND COALESCE(b._deleted, 0) = 0 AND date(COALESCE(NULLIF(b.expiry_date, ''), '9999-12-31')) > date('now')) "
        "> 2 LIMIT ?",
        Json::array({kCandidates + 4}));
    for (size_t i = 0; i < sellable.size(); ++i)
      (i < 4 ? inCart : toAdd).push_back(sellable[i]["id"].get<std::string>());
    api::CallContext page{*db, api::Caller::Page};
    for (const std::string& id : inCart) {
      Json answer = table.call(page, "pos.addToCart", Json{{"productId", id}});
      if (api::CommandTable::isError(answer)) std::fprintf(stderr, "setup failed: %s\n", answer.dump().c_str());
    }
    fourLines = pos::loadCart(local, storeId);
  }
};

Till* built = nullptr;

Till& till() {
  if (!built) built = new Till();
  return *built;
}

void BM_AddToCart_Core(benchmark::State& state) {
  Till& t = till();
  api::CallContext page{*t.db, api::Caller::Page};
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // As the command before this one would have left it.
    pos::saveCart(t.local, t.storeId, t.fourLines);
    const std::string& id = t.toAdd[next++ % t.toAdd.size()];
    state.ResumeTiming();
    Json answer = t.table.call(page, "pos.addToCart", Json{{"productId", id}});
    if (answer["cart"].size() != 5) state.SkipWithError(answer.dump().c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void stepAll(sqlite3_stmt* stmt, int64_t& sink) {
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sink += sqlite3_column_bytes(stmt, c);
      else sink += static_cast<int64_t>(sqlite3_column_double(stmt, c));
    }
  }
  sqlite3_reset(stmt);
}

void BM_AddToCart_Floor(benchmark::State& state) {
  Till& t = till();
  auto lock = t.db->lock();
  sqlite3* raw = t.db->connection().raw();
  const std::string settingsSql =
      "SELECT vat_percentage, allow_sale_without_stock, display_stock_levels, uppercase_display_enabled, "
      "loyalty_program_enabled, markup_sales_enabled, currency FROM stores WHERE id = ?";
  sqlite3_stmt* settings = nullptr;
  sqlite3_stmt* product = nullptr;
  sqlite3_prepare_v2(raw, settingsSql.c_str(), -1, &settings, nullptr);
  sqlite3_prepare_v2(raw, pos::saleScreenProductSql().c_str(), -1, &product, nullptr);
  size_t next = 0;
  int64_t sink = 0;
  for (auto _ : state) {
    sqlite3_bind_text(settings, 1, t.storeId.c_str(), -1, SQLITE_TRANSIENT);
    stepAll(settings, sink);
    std::vector<const std::string*> ids;
    for (const std::string& id : t.inCart) ids.push_back(&id);
    ids.push_back(&t.toAdd[next++ % t.toAdd.size()]);
    for (const std::string* id : ids) {
      sqlite3_bind_text(product, 1, id->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(product, 2, t.storeId.c_str(), -1, SQLITE_TRANSIENT);
      stepAll(product, sink);
    }
  }
  benchmark::DoNotOptimize(sink);
  sqlite3_finalize(settings);
  sqlite3_finalize(product);
}

// Two records of the same cart that differ, so every save writes.
std::vector<std::string> cartRecords(Till& t) {
  pos::saveCart(t.local, t.storeId, t.fourLines);
  std::string four = *t.local.get(store::preferences::StorageKeys::posCart);
  pos::CartState three = t.fourLines;
  three.cart.erase(three.cart.size() - 1);
  pos::saveCart(t.local, t.storeId, three);
  return {four, *t.local.get(store::preferences::StorageKeys::posCart)};
}

void BM_CartSave_Store(benchmark::State& state) {
  Till& t = till();
  std::vector<std::string> records = cartRecords(t);
  size_t next = 0;
  for (auto _ : state) t.local.set(store::preferences::StorageKeys::posCart, records[next++ % 2]);
}

void BM_CartSave_Floor(benchmark::State& state) {
  Till& t = till();
  std::vector<std::string> records = cartRecords(t);
  std::string path = t.platform.dir.file("floor.bin");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  size_t next = 0;
  for (auto _ : state) {
    const std::string& r = records[next++ % 2];
    if (::pwrite(fd, r.data(), r.size(), 0) != static_cast<ssize_t>(r.size())) state.SkipWithError("pwrite failed");
  }
  ::close(fd);
}

BENCHMARK(BM_AddToCart_Core)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddToCart_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CartSave_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CartSave_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  int rc = kelvane::bench::runWithFloorRatios(
      argc, argv, {{"BM_AddToCart_Core", "BM_AddToCart_Floor"}, {"BM_CartSave_Store", "BM_CartSave_Floor"}});
  // The generated store is large; its temporary directory goes with the run.
  delete kelvane::bench::built;
  return rc;
}
