// Building the Document of a stored 30-line sale, as a reprint from Recent
// Sales asks for it, in a store with 20 000 past sales of 5 lines each,
// against the floor of reading the same rows with bare SQLite.
//
//   BM_ReceiptDocument_Command    receipts.getReceiptDocument {"source":
//                                 {"saleId"}} through the command table: the
//                                 permission check, the sale with its
//                                 customer and cashier, its lines with their
//                                 product names, the store row, the
//                                 transaction and the Document with every
//                                 amount and the date formatted by ICU
//   BM_ReceiptDocument_Build      the same without the command table: the
//                                 reads, saleToReceiptTransaction and
//                                 buildReceiptDocument
//   BM_ReceiptDocument_LayoutOnly buildReceiptDocument alone, over a
//                                 transaction and store row read once: the
//                                 part of the above that is formatting
//   BM_ReceiptDocument_BareFloor  the same four statements (sale with joins,
//                                 lines with product names, services, the
//                                 store's printed fields) prepared once and stepped on a second
//                                 connection to the same file, every column
//                                 read, nothing built
//
//   KELVANE_BENCH_DIR  directory of the database file (default /var/tmp/kelvane-bench)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_dir.h"
#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "platform/fakes/fakes.h"
#include "pos/receipts/receipt_layout.h"
#include "pos/receipts/receipt_transaction.h"
#include "pos/receipts/receipt_settings.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;

// The 30 lines of the measured sale each name a different product, because l * 37 % 500 does not
// repeat for l below 500. BM_ReceiptDocument_Command expects exactly this many rows in the
// document.
constexpr int kLines = 30;
constexpr int kPastSales = 20000;
// Past sales contribute 20 000 * 5 = 100 000 rows to sale_items, among which the lookup has to
// find the 30 lines of the measured sale.
constexpr int kPastLines = 5;
const char* const kStore = "store-bench";
const char* const kSale = "9c1f0a2e-5b7d-4e21-8f3a-0123456789ab";

// One filled database with two connections to its file: `db` for the product code and `bare` for
// the floor. The benchmarks only read from it, so they can share it and run in any order.
struct World {
  std::filesystem::path dir;
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  api::CommandTable table = api::buildCommandTable();
  // Held by pointer because the context is built from *db, which does not exist until partway
  // through the constructor.
  std::unique_ptr<api::CallContext> page;
  sqlite3* bare = nullptr;

  // The order matters: initDatabase comes before fill, which inserts into tables it does not
  // create, and the store and user rows are in place before they are made active. The bare
  // connection opens last, after the fill has been committed.
  World() {
    dir = makeBenchDir("receipt");
    std::string path = (dir / "core.db").string();
    db = std::make_unique<store::Database>(platform.ports(), path);
    db->initDatabase();
    fill();
    db->setActiveStoreId(kStore);
    db->setCurrentUser(Json{{"id", "user-bench"}, {"role", "store_owner"}, {"store_id", kStore}});
    page = std::make_unique<api::CallContext>(api::CallContext{*db, api::Caller::Page});
    // Opening read-only never creates a file, so a wrong path is reported here instead of giving
    // the floor an empty database.
    if (sqlite3_open_v2(path.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
      std::exit(1);
    }
  }
  ~World() {
    // Both connections are closed before the directory goes. The reset is explicit because members
    // are destroyed only after this body, when the files would already be removed.
    sqlite3_close(bare);
    db.reset();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void fill() {
    // A single transaction lets roughly 120 000 inserts share one commit instead of paying for one
    // each.
    db->transaction([&] {
      db->execute(
          "INSERT INTO stores (id, name, address, phone, currency, vat_percentage, receipt_header) "
          "VALUES (?, 'Bench Pharmacy', '12 Marina, Lagos', '0803 000 0000', 'NGN', 7.5, 'No refund after 24 hours')",
          Json::array({kStore}));
      // The same id is used by setCurrentUser and by the user_id of every sale, so the cashier
      // join finds a row.
      db->execute("INSERT INTO users (id, first_name, last_name, username, role, store_id) "
                  "VALUES ('user-bench', 'Ada', 'Obi', 'ada', 'store_owner', ?)",
                  Json::array({kStore}));
      db->execute("INSERT INTO customers (id, first_name, last_name, phone, store_id) "
                  "VALUES ('cust-bench', 'Bola', 'Ade', '0801', ?)",
                  Json::array({kStore}));
      // The count must stay equal to the 500 in the modulo below, or some sale lines would name
      // products that do not exist. The selling price 100 + p matches the unit price the lines
      // compute.
      for (int p = 0; p < 500; ++p)
        db->executeValues("INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, ?, ?)",
                          {"prod-" + std::to_string(p), "Product number " + std::to_string(p) + " 500mg tablets",
                           100.0 + p, std::string(kStore)});
      // Writes one sale and its lines. The lines go first because their loop adds up the total
      // that the sale row stores; a null customer is stored as SQL NULL.
      auto sale = [&](const std::string& id, int lines, const char* customer) {
        double total = 0;
        for (int l = 0; l < lines; ++l) {
          // For l = 14: 14 * 37 = 518, so the product is prod-18 at 118, the quantity is 1 + 14 %
          // 3 = 3 and the line adds 354.
          double price = 100.0 + (l * 37) % 500;
          total += price * (1 + l % 3);
          db->executeValues("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, "
                            "store_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            {id + "-l" + std::to_string(l), id, "prod-" + std::to_string((l * 37) % 500),
                             int64_t{1 + l % 3}, price, price * (1 + l % 3), std::string(kStore)});
        }
        // Tax of 7.5% goes on top of the lines and is paid exactly, with no change. A past sale
        // has lines of 100, 274, 522, 211 and 496, so its subtotal is 1603, its tax 120.225 and
        // its total 1723.225; the cash split covers the subtotal and the card split the tax.
        db->executeValues(
            "INSERT INTO sales (id, transaction_number, customer_id, user_id, subtotal, tax_amount, total_amount, "
            "amount_paid, change_given, payment_method, payment_details, transaction_date, store_id, created_at) "
            "VALUES (?, ?, ?, 'user-bench', ?, ?, ?, ?, 0, 'mixed', ?, '2026-12-21T10:15:00.000Z', ?, "
            "'2026-12-21T10:15:00.000Z')",
            {id, "TXN-" + id, customer ? store::SqlValue(customer) : store::SqlValue(nullptr), total, total * 0.075, total * 1.075,
             total * 1.075,
             Json{{"splits", {{{"method", "cash"}, {"amount", total}}, {{"method", "card"}, {"amount", total * 0.075}}}}}
                 .dump(),
             std::string(kStore)});
      };
      for (int s = 0; s < kPastSales; ++s) sale("past-" + std::to_string(s), kPastLines, nullptr);
      // Written last, and the only sale with a customer, so the customer join has a name and phone
      // to return.
      sale(kSale, kLines, "cust-bench");
    });
  }
};

// Built on the first call and kept until exit. The library may call a benchmark function several
// times while it settles on an iteration count, and each call gets this same store. Callers fetch
// it before their timed loop, so the fill is not measured.
World& world() {
  static World w;
  return w;
}

void BM_ReceiptDocument_Command(benchmark::State& state) {
  World& w = world();
  const Json args = {{"source", {{"saleId", kSale}}}, {"documentType", "receipt"}, {"paperSize", "thermal"}};
  for (auto _ : state) {
    Json doc = w.table.call(*w.page, "receipts.getReceiptDocument", args);
    // Stops the whole run, so that a refusal or a short document is not timed as a fast success.
    // If "rows" is absent, doc["rows"] yields null, whose size is 0, and that fails here too.
    if (doc.contains("error") || doc["rows"].size() != kLines) {
      std::fprintf(stderr, "the document is wrong: %s\n", doc.dump().substr(0, 300).c_str());
      std::exit(1);
    }
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReceiptDocument_Command)->Unit(benchmark::kMicrosecond);

// Repeats the reads on every iteration, the store profile included. The fixture has no
// sale_services rows, so the service lines come back empty.
void BM_ReceiptDocument_Build(benchmark::State& state) {
  World& w = world();
  namespace rc = pos::receipts;
  for (auto _ : state) {
    rc::StoredSale stored = rc::loadStoredSale(*w.db, kStore, kSale);
    rc::ReceiptTransaction tx = rc::saleToReceiptTransaction(stored.sale, stored.productLines, stored.serviceLines);
    Json doc = rc::buildReceiptDocument(tx, rc::loadPrintedProfile(*w.db, kStore), rc::DocumentOptions{});
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReceiptDocument_Build)->Unit(benchmark::kMicrosecond);

// The reads and the conversion stay outside the loop; the gap between this and
// BM_ReceiptDocument_Build is what they cost.
void BM_ReceiptDocument_LayoutOnly(benchmark::State& state) {
  World& w = world();
  namespace rc = pos::receipts;
  rc::StoredSale stored = rc::loadStoredSale(*w.db, kStore, kSale);
  rc::ReceiptTransaction tx = rc::saleToReceiptTransaction(stored.sale, stored.productLines, stored.serviceLines);
  Json profile = rc::loadPrintedProfile(*w.db, kStore);
  for (auto _ : state) {
    Json doc = rc::buildReceiptDocument(tx, profile, rc::DocumentOptions{});
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReceiptDocument_LayoutOnly)->Unit(benchmark::kMicrosecond);

// Steps `stmt` to its end reading every column, as a caller that uses the
// rows must.
size_t drain(sqlite3_stmt* stmt) {
  size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // Text is counted by its byte length and everything else is read as a double, which turns
      // NULL into 0.0.
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
      else benchmark::DoNotOptimize(sqlite3_column_double(stmt, c));
    }
  // A statement must be reset before it can be bound again, which the floor does on its next
  // iteration.
  sqlite3_reset(stmt);
  return bytes;
}

void BM_ReceiptDocument_BareFloor(benchmark::State& state) {
  World& w = world();
  // The statements loadStoredSale and loadPrintedProfile run, as plain SQL.
  const char* sqls[] = {
      "SELECT s.id, s.customer_id, s.user_id, s.subtotal, s.tax_amount, s.discount_total, s.discount_amount, "
      "s.total_amount, s.amount_paid, s.change_given, s.payment_method, s.payment_details, s.transaction_date, "
      "s.created_at, TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, '')) AS customer_name, "
      "c.phone AS customer_phone, "
      "NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), '') AS cashier_name, "
      "u.username AS user_name FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
      "LEFT JOIN users u ON u.id = s.user_id "
      "WHERE s.id = ?1 AND s.store_id = ?2 AND COALESCE(s._deleted, 0) = 0 AND s.deleted_at IS NULL",
      "SELECT si.id, si.quantity, si.unit_price, si.total_price, p.name AS product_name "
      "FROM sale_items si LEFT JOIN products p ON p.id = si.product_id "
      "WHERE si.sale_id = ?1 AND COALESCE(si._deleted, 0) = 0 AND si.deleted_at IS NULL ORDER BY si.rowid",
      "SELECT id, service_name, quantity, unit_price, total_price FROM sale_services "
      "WHERE sale_id = ?1 AND COALESCE(_deleted, 0) = 0 AND deleted_at IS NULL ORDER BY rowid",
      "SELECT id, name, address, phone, tax_number, logo_url, currency, vat_percentage, uppercase_display_enabled, "
      "receipt_tagline, receipt_header, receipt_footer, show_logo_on_receipt, receipt_logo_position, "
      "show_phone_on_receipt, show_address_on_receipt, show_barcode_on_receipt, hide_powered_by "
      "FROM stores WHERE id = ?2 AND COALESCE(_deleted, 0) = 0",
  };
  // Prepared once, outside the timed loop, so parsing and planning are not part of the floor. The
  // size and the loop bound below must both match the number of statements in sqls.
  sqlite3_stmt* stmts[4] = {};
  for (int i = 0; i < 4; ++i)
    if (sqlite3_prepare_v2(w.bare, sqls[i], -1, &stmts[i], nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(w.bare));
      std::exit(1);
    }
  for (auto _ : state) {
    size_t bytes = 0;
    for (sqlite3_stmt* stmt : stmts) {
      sqlite3_bind_text(stmt, 1, kSale, -1, SQLITE_STATIC);
      // The parameter count is the highest index used. The stores query mentions only ?2 yet
      // reports 2, so binding index 1 above is still valid for it; the lines and services queries
      // report 1, and index 2 would be out of range. SQLITE_STATIC fits because both strings are
      // literals that outlive the statements.
      if (sqlite3_bind_parameter_count(stmt) >= 2) sqlite3_bind_text(stmt, 2, kStore, -1, SQLITE_STATIC);
      bytes += drain(stmt);
    }
    benchmark::DoNotOptimize(bytes);
  }
  // sqlite3_close refuses a connection that still has statements, so each run finalizes its own
  // before ~World closes `bare`.
  for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
}
BENCHMARK(BM_ReceiptDocument_BareFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane::bench

// Two benchmarks are compared with the same floor. BM_ReceiptDocument_LayoutOnly has no pair,
// since it reads nothing inside its loop. The plain names suffice because no fixed iteration count
// is set, which would add a suffix to them.
int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv,
      {{"BM_ReceiptDocument_Command", "BM_ReceiptDocument_BareFloor"},
       {"BM_ReceiptDocument_Build", "BM_ReceiptDocument_BareFloor"}});
}
