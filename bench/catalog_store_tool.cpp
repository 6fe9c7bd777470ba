// Helper of bench/catalog_page.mjs, which measures the catalogue screen in a
// real browser against `kelvane --serve` on the generated store:
//
//   catalog_store_tool generate PATH   writes the generated store (100 000
//                                      products, 200 000 batches, 1 000 000
//                                      movements) into a new database file
//   catalog_store_tool floor PATH N    the floor: the catalogue's first page
//                                      and the second page (50 rows each,
//                                      newest first, with the category name
//                                      and the derived stock figures) as one
//                                      plain SQL statement with bare sqlite3
//                                      calls, N times each; prints the
//                                      medians in milliseconds as JSON
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace {

// The same page the core answers, written out by hand: no filter, newest first.
const char* kFloorSql =
    "SELECT p.*, c.name AS category_name, "
    " (SELECT COALESCE(SUM(b.quantity), 0) FROM stock_batches b WHERE b.product_id = p.id "
    "    AND COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1) AS stock_quantity, "
    " (SELECT SUM(COALESCE(b.cost_price, 0) * b.quantity) * 1.0 / SUM(b.quantity) FROM stock_batches b "
    "    WHERE b.product_id = p.id AND COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 "
    "    AND b.quantity > 0) AS cost_price, "
    " COALESCE((SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND COALESCE(b._deleted, 0) = 0 "
    "    AND COALESCE(b.is_active, 1) = 1 AND b.cost_price > 0 AND COALESCE(substr(b.batch_number, 1, 4), '') <> 'ADJ-' "
    "    ORDER BY b.created_at DESC LIMIT 1), 0) AS last_bought_price, "
    " (SELECT b.expiry_date FROM stock_batches b WHERE b.product_id = p.id AND COALESCE(b._deleted, 0) = 0 "
    "    AND COALESCE(b.is_active, 1) = 1 AND b.quantity > 0 "
    "    ORDER BY (b.expiry_date IS NOT NULL AND b.expiry_date <> ''), b.expiry_date, b.created_at LIMIT 1) AS next_expiry "
    "FROM products p LEFT JOIN categories c ON c.id = p.category_id AND COALESCE(c._deleted, 0) = 0 "
    "WHERE p.store_id = ? AND COALESCE(p._deleted, 0) = 0 ORDER BY p.created_at DESC, p.id LIMIT 50 OFFSET ?";

double pageMs(sqlite3* db, sqlite3_stmt* stmt, int offset) {
  auto start = std::chrono::steady_clock::now();
  sqlite3_reset(stmt);
  sqlite3_bind_text(stmt, 1, kelvane::bench::kGeneratedStoreId, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 2, offset);
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Read every column out, as a caller building rows would.
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) (void)sqlite3_column_text(stmt, i);
    ++rows;
  }
  if (rows != 50) std::fprintf(stderr, "floor page at %d had %d rows: %s\n", offset, rows, sqlite3_errmsg(db));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int floor(const char* path, int runs) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kFloorSql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "floor SQL: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  std::vector<double> first, flip;
  pageMs(db, stmt, 0);  // warm the page cache as the host's open connection is
  for (int i = 0; i < runs; ++i) {
    first.push_back(pageMs(db, stmt, 0));
    flip.push_back(pageMs(db, stmt, 50));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::printf("{\"firstPageMs\":%.4f,\"flipMs\":%.4f}\n", median(first), median(flip));
  return 0;
}

int generate(const char* path) {
  kelvane::platform::TestPlatform platform;
  kelvane::store::Database db(platform.ports(), path);
  db.initDatabase();
  kelvane::inventory::registerWriteRules();
  auto store = kelvane::bench::generateStore(db);
  std::printf("{\"products\":%d,\"batches\":%d,\"movements\":%lld}\n", store.products, store.batches,
              static_cast<long long>(store.movements));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 2 ? argv[1] : "";
  if (command == "generate") return generate(argv[2]);
  if (command == "floor") return floor(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
  std::fprintf(stderr, "usage: catalog_store_tool generate PATH | floor PATH [RUNS]\n");
  return 2;
}
