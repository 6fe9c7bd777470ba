// Receiving purchase orders and listing them, on the generated store
// (bench/generated_store.h: 100 000 products, 200 000 batches, 1 000 000
// movements) with 20 000 purchase orders added.
//
//   BM_Receive_Core        procurement::receivePurchaseOrder of a sent order
//                          of 50 lines (one carton of 12 each) whose products
//                          are owed units by 20 past sales (3 products a
//                          sale, 3 units each): 50 batches, 50 purchase
//                          movements, 60 settlement movements, the batch
//                          quantities, 20 re-costed sale items, 50 line
//                          counts and the order's status, with their queue
//                          rows and activity entries, and every read the
//                          rules make, in one transaction
//   BM_Receive_BareFloor   the same rows (read back after each core receipt,
//                          each row once in its final state) written into a
//                          copy of the same database with cached prepared
//                          statements in one BEGIN ... COMMIT
//   BM_OrderList_Command   procurement.getPurchaseOrders (first page of 50)
//                          through the command table, as the page calls it
//   BM_OrderList_BareSql   the same two statements (count and page) run bare
//                          with prepared statements on the floor's copy
//
// Both databases use the production PRAGMAs (WAL, synchronous FULL) on the
// same disk, so commit costs are the real ones; the floor does no reads.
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

#include <unistd.h>

#include "api/command_table.h"
#include "bench/floor_copy.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "inventory/fefo.h"
#include "platform/fakes/fakes.h"
#include "procurement/purchase_orders.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;

constexpr int kReceipts = 20;       // orders received, one per iteration
constexpr int kLinesPerOrder = 50;
constexpr int kSalesPerOrder = 20;
constexpr int kListedOrders = 20000;
const char* const kInsertedTables[] = {"stock_batches", "stock_movements", "audit_logs", "_sync_queue"};

std::string benchProduct(int order, int line) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "prod-po-%02d-%02d", order, line);
  return buf;
}

// A row one receipt left: inserted (every column) or changed (the columns that moved).
struct RowWrite {
  std::string table;
  bool insert = true;
  Json row;
};

struct World {
  platform::TestPlatform platform;
  std::vector<std::string> orders;
  CoreAndFloor files{platform.ports(), "procure", [this](store::Database& core) {
                       GeneratedStore store = generateStore(core);
                       addListedOrders(core);
                       for (int i = 0; i < kReceipts; ++i) orders.push_back(prepareReceipt(core, i));
                       std::printf("generated store: %d products, %d batches, %lld movements, %d orders (+%d to "
                                   "receive)\n",
                                   store.products, store.batches, static_cast<long long>(store.movements),
                                   kListedOrders, kReceipts);
                     }};
  store::Database* db = files.db.get();
  BareSqlite* floor = files.floor.get();
  std::vector<std::vector<RowWrite>> captured;
  api::CommandTable table = api::buildCommandTable();

  // Orders of every status over a year, two lines each, written bare like the rest of the fixture.
  void addListedOrders(store::Database& core) {
    core.transaction([&] {
      static const char* statuses[] = {"pending", "sent", "partially_received", "received"};
      for (int i = 0; i < kListedOrders; ++i) {
        char id[40], created[32];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", 0x10000000 + i, i);
        std::snprintf(created, sizeof created, "2026-%02d-%02dT10:00:%02d.000Z", 1 + i % 12, 1 + i % 28, i % 60);
        core.execute("INSERT INTO purchase_orders (id, order_number, supplier_id, ordered_by, order_date, status, type, "
                    "payment_status, amount_paid, total_amount, store_id, created_at, updated_at, _synced) "
                    "VALUES (?, ?, ?, ?, ?, ?, 'standard', 'unpaid', 0, 2400, ?, ?, ?, 1)",
                    Json::array({id, std::string("PO-") + std::string(id).substr(0, 8), generatedSupplierId(i % 60),
                                 kGeneratedUserId, created, statuses[i % 4], kGeneratedStoreId, created, created}));
        for (int l = 0; l < 2; ++l)
          core.execute("INSERT INTO purchase_order_items (id, po_id, product_id, bulk_quantity, quantity_received, "
                      "units_per_bulk, unit_cost, subtotal, store_id, created_at, updated_at, _synced) "
                      "VALUES (?, ?, ?, 1, 0, 12, 1200, 1200, ?, ?, ?, 1)",
                      Json::array({std::string(id) + "-l" + std::to_string(l), id, generatedProductId((i * 2 + l) % 100000),
                                   kGeneratedStoreId, created, created}));
      }
    });
  }

  // One order to receive: 50 products with an empty batch, 20 sales that
  // took 3 units of 3 of them with nothing on the shelf (owed), and the
  // order itself, written by the core and sent.
  std::string prepareReceipt(store::Database& core, int n) {
    CoreAndFloor::signInOwner(core);
    procurement::OrderInput input;
    core.transaction([&] {
      for (int l = 0; l < kLinesPerOrder; ++l) {
        std::string id = benchProduct(n, l);
        core.execute("INSERT INTO products (id, name, selling_price, units_per_bulk, bulk_unit, base_unit, store_id, "
                    "created_at, updated_at, _synced) VALUES (?, ?, 350, 12, 'Carton', 'tablet', ?, "
                    "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 1)",
                    Json::array({id, "bench ordered product " + id, kGeneratedStoreId}));
        core.execute("INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, store_id, "
                    "created_at, updated_at, _synced) VALUES (?, ?, 'OLD', 0, 100, ?, '2026-01-01T00:00:00.000Z', "
                    "'2026-01-01T00:00:00.000Z', 1)",
                    Json::array({id + "-old", id, kGeneratedStoreId}));
        input.lines.push_back(procurement::OrderLine{id, 1, 1440});
      }
      for (int s = 0; s < kSalesPerOrder; ++s) {
        std::string sale = "sale-po-" + std::to_string(n) + "-" + std::to_string(s);
        core.execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id, created_at) "
                    "VALUES (?, ?, 3150, 3150, ?, '2026-06-01T00:00:00.000Z')",
                    Json::array({sale, "T-" + sale, kGeneratedStoreId}));
        for (int k = 0; k < 3; ++k) {
          inventory::SaleLine line;
          line.saleId = sale;
          line.productId = benchProduct(n, (s + k * 20) % kLinesPerOrder);
          line.quantity = 3;
          line.unitPrice = 350;
          line.costPrice = 100;
          line.subtotal = 1050;
          line.recordShortfallAsOwed = true;
          inventory::recordSaleItemStock(core, kGeneratedStoreId, line);
        }
      }
    });
    std::string order = procurement::createPurchaseOrder(core, kGeneratedStoreId, input).orderId;
    procurement::updatePurchaseOrderStatus(core, kGeneratedStoreId, order, "sent");
    return order;
  }

  std::map<std::string, int64_t> markers() {
    std::map<std::string, int64_t> out;
    for (const char* t : kInsertedTables)
      out[t] = db->query(std::string("SELECT COALESCE(MAX(rowid), 0) AS m FROM ") + t)[0]["m"];
    return out;
  }

  std::vector<RowWrite> readBack(const std::map<std::string, int64_t>& before, int n, const std::string& order) {
    std::vector<RowWrite> rows;
    for (const char* t : kInsertedTables)
      for (Json& row : db->query(std::string("SELECT * FROM ") + t + " WHERE rowid > ? ORDER BY rowid",
                                 Json::array({before.at(t)})))
        rows.push_back({t, true, std::move(row)});
    for (Json& row : db->query("SELECT id, cost_price, updated_at, _version, _synced FROM sale_items "
                               "WHERE sale_id LIKE ? AND _version > 1",
                               Json::array({"sale-po-" + std::to_string(n) + "-%"})))
      rows.push_back({"sale_items", false, std::move(row)});
    for (Json& row : db->query("SELECT id, quantity_received, updated_at, _version, _synced FROM purchase_order_items "
                               "WHERE po_id = ?",
                               Json::array({order})))
      rows.push_back({"purchase_order_items", false, std::move(row)});
    for (Json& row : db->query("SELECT id, status, received_at, updated_at, _version, _synced FROM purchase_orders "
                               "WHERE id = ?",
                               Json::array({order})))
      rows.push_back({"purchase_orders", false, std::move(row)});
    return rows;
  }

  void writeFloor(const std::vector<RowWrite>& receipt) {
    floor->exec("BEGIN IMMEDIATE");
    for (const RowWrite& w : receipt) {
      std::string columns, marks, sets;
      for (auto it = w.row.begin(); it != w.row.end(); ++it) {
        columns += (columns.empty() ? "" : ", ") + it.key();
        marks += marks.empty() ? "?" : ", ?";
        if (it.key() != "id") sets += (sets.empty() ? "" : ", ") + it.key() + " = ?";
      }
      sqlite3_stmt* stmt = floor->prepared(w.insert ? "INSERT INTO " + w.table + " (" + columns + ") VALUES (" + marks + ")"
                                             : "UPDATE " + w.table + " SET " + sets + " WHERE id = ?");
      int i = 1;
      for (auto it = w.row.begin(); it != w.row.end(); ++it)
        if (w.insert || it.key() != "id") BareSqlite::bind(stmt, i++, it.value());
      if (!w.insert) BareSqlite::bind(stmt, i, w.row["id"]);
      floor->step(stmt);
    }
    floor->exec("COMMIT");
  }
};

World& world() {
  static World w;
  return w;
}

void BM_Receive_Core(benchmark::State& state) {
  World& w = world();
  w.captured.clear();
  int n = 0;
  int64_t settled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto before = w.markers();
    state.ResumeTiming();

    procurement::ReceiptOutcome out = procurement::receivePurchaseOrder(*w.db, kGeneratedStoreId, w.orders[n], {});

    state.PauseTiming();
    if (out.result != "received") state.SkipWithError(("receipt answered " + out.result).c_str());
    settled += out.unitsSettled;
    w.captured.push_back(w.readBack(before, n, w.orders[n]));
    ++n;
    state.ResumeTiming();
  }
  size_t rows = 0;
  for (const auto& r : w.captured) rows += r.size();
  state.counters["rows_per_receipt"] = w.captured.empty() ? 0 : static_cast<double>(rows) / w.captured.size();
  state.counters["units_settled"] = n ? static_cast<double>(settled) / n : 0;
}

void BM_Receive_BareFloor(benchmark::State& state) {
  World& w = world();
  if (w.captured.size() < static_cast<size_t>(kReceipts)) {
    state.SkipWithError("the floor replays the core's receipts: run BM_Receive_Core first");
    return;
  }
  size_t i = 0;
  for (auto _ : state) w.writeFloor(w.captured[i++]);
}

void BM_OrderList_Command(benchmark::State& state) {
  World& w = world();
  api::CallContext ctx{*w.db, api::Caller::Page};
  size_t rows = 0;
  for (auto _ : state) {
    Json out = w.table.call(ctx, "procurement.getPurchaseOrders", Json{{"limit", 50}});
    rows = out["rows"].size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The command's two statements, as plain SQL on the floor's copy.
void BM_OrderList_BareSql(benchmark::State& state) {
  World& w = world();
  const std::string missingExpiry =
      "EXISTS (SELECT 1 FROM stock_movements m JOIN stock_batches b ON b.id = m.stock_batch_id "
      "WHERE m.reference_id = po.id AND m.reference_type = 'purchase_order' AND m.movement_type = 'purchase' "
      "AND COALESCE(m._deleted, 0) = 0 AND COALESCE(b.expiry_date, '') = '')";
  const std::string where = " WHERE COALESCE(po._deleted, 0) = 0 AND (po.store_id = ?1 OR po.store_id IS NULL)";
  sqlite3_stmt* count = w.floor->prepared("SELECT COUNT(*) FROM purchase_orders po" + where);
  sqlite3_stmt* page = w.floor->prepared(
      "SELECT po.*, s.name AS vendor_name, NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), "
      "'') AS ordered_by_name, CASE WHEN " + missingExpiry + " THEN 1 ELSE 0 END AS has_missing_expiry "
      "FROM (SELECT po.rowid AS rid FROM purchase_orders po" + where +
      " ORDER BY po.created_at DESC, po.rowid DESC LIMIT 50 OFFSET 0) page CROSS JOIN purchase_orders po ON po.rowid = "
      "page.rid LEFT JOIN suppliers s ON s.id = po.supplier_id LEFT JOIN users u ON u.id = po.ordered_by "
      "ORDER BY po.created_at DESC, po.rowid DESC");
  int rows = 0;
  for (auto _ : state) {
    for (sqlite3_stmt* stmt : {count, page}) {
      sqlite3_bind_text(stmt, 1, kGeneratedStoreId, -1, SQLITE_STATIC);
      rows = 0;
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      }
      w.floor->check(rc);
      sqlite3_reset(stmt);
    }
  }
  state.counters["rows"] = rows;
}

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  using namespace kelvane::bench;
  benchmark::RegisterBenchmark("BM_Receive_Core", BM_Receive_Core)->Iterations(kReceipts)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Receive_BareFloor", BM_Receive_BareFloor)
      ->Iterations(kReceipts)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_OrderList_Command", BM_OrderList_Command)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_OrderList_BareSql", BM_OrderList_BareSql)->Unit(benchmark::kMillisecond);
  std::string suffix = "/iterations:" + std::to_string(kReceipts);
  return runWithFloorRatios(argc, argv,
                            {{"BM_Receive_Core" + suffix, "BM_Receive_BareFloor" + suffix},
                             {"BM_OrderList_Command", "BM_OrderList_BareSql"}});
}
