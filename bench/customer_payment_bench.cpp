// A customer payment that settles 200 unpaid credit sales, in a store with
// 200 000 past sales of other customers, against the bare-SQLite floor of
// writing the same rows (bench/row_replay.h).
//
//   BM_CustomerPayment_Core       customers::recordCustomerPayment of the
//                                 customer's whole balance: the customer read,
//                                 the payment row, the balance, the open sales
//                                 read oldest first and 200 sales updated, with
//                                 their queue rows and activity entries, in one
//                                 transaction
//   BM_CustomerPayment_BareFloor  the very rows of each core payment, read back,
//                                 written into a copy of the same database with
//                                 cached prepared statements in one transaction
//
// A payment writes 4 rows per record it changes (the payment, the balance,
// each of the 200 sales): the change, its sync-queue row, its activity-log
// entry and that entry's own queue row, since the activity log syncs too.
// 202 records × 4 = 808. None is redundant: the server needs each sale's new
// paid state, and the log keeps one entry per change, grouped under the
// payment by its correlation id. The bench prints the rows by table.
//
// Both databases use the production PRAGMAs (WAL, synchronous FULL) on the
// same disk, so commit costs are the real ones; the floor does no reads.
//
//   KELVANE_BENCH_DIR  directory of the two database files (default /var/tmp/kelvane-bench)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/floor_ratio.h"
#include "bench/row_replay.h"
#include "customers/payments.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;
using Clock = std::chrono::steady_clock;

constexpr int kPayments = 20;       // customers paid, one per iteration
constexpr int kOpenSales = 200;     // unpaid credit sales of each
constexpr int kPastSales = 200000;  // other customers' settled sales
constexpr double kSaleTotal = 1250.5;
const char* const kStore = "store-bench";
const std::vector<std::string> kWritten = {"customer_payments", "_sync_queue", "audit_logs"};

std::string customerId(int n) { return "cust-bench-" + std::to_string(n); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

struct World {
  std::filesystem::path dir;
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<RowReplay> floor;
  int next = 0;

  World() {
    dir = makeBenchDir("payment");
    inventory::registerWriteRules();
    std::string core = (dir / "core.db").string(), copy = (dir / "floor.db").string();
    db = std::make_unique<store::Database>(platform.ports(), core);
    db->initDatabase();
    fill();
    db->close();
    std::filesystem::copy_file(core, copy, std::filesystem::copy_options::overwrite_existing);
    db->initDatabase();
    db->setActiveStoreId(kStore);
    db->setCurrentUser(Json{{"id", "user-bench"}, {"role", "store_owner"}, {"store_id", kStore}});
    floor = std::make_unique<RowReplay>(copy);
  }
  ~World() {
    floor.reset();
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void sale(const std::string& id, const std::string& customer, double paid, const char* method, const char* status,
            int64_t atMs) {
    std::string at = platform::toIsoUtc(atMs);
    db->executeValues(
        "INSERT INTO sales (id, transaction_number, customer_id, user_id, subtotal, total_amount, amount_paid, "
        "payment_method, payment_status, transaction_date, store_id, created_at, updated_at, _synced) "
        "VALUES (?, ?, ?, 'user-bench', ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
        {id, "TXN-" + id, customer, kSaleTotal, kSaleTotal, paid, std::string(method), std::string(status), at,
         std::string(kStore), at, at});
  }

  void fill() {
    db->transaction([&] {
      db->execute("INSERT INTO stores (id, name) VALUES (?, 'Bench store')", Json::array({kStore}));
      for (int c = 0; c < 1000; ++c)
        db->executeValues("INSERT INTO customers (id, first_name, store_id, outstanding_balance, _synced) "
                          "VALUES (?, 'Past', ?, 0, 1)",
                          {"cust-past-" + std::to_string(c), std::string(kStore)});
      for (int i = 0; i < kPastSales; ++i)
        sale("past-" + std::to_string(i), "cust-past-" + std::to_string(i % 1000), kSaleTotal, "cash", "completed",
             1735689600000 + static_cast<int64_t>(i) * 150000);
      for (int c = 0; c < kPayments; ++c) {
        db->executeValues("INSERT INTO customers (id, first_name, store_id, outstanding_balance, _synced) "
                          "VALUES (?, 'Owing', ?, ?, 1)",
                          {customerId(c), std::string(kStore), kSaleTotal * kOpenSales});
        for (int s = 0; s < kOpenSales; ++s)
          sale("open-" + std::to_string(c) + "-" + std::to_string(s), customerId(c), 0, "credit", "pending",
               1735689600000 + static_cast<int64_t>(s * 7 + c) * 3600000);
      }
    });
  }

  double pay(CapturedRows& rows) {
    std::string customer = customerId(next++);
    auto before = RowReplay::markers(*db, kWritten);
    auto t0 = Clock::now();
    customers::recordCustomerPayment(*db, kStore, customers::CustomerPayment{customer, kSaleTotal * kOpenSales,
                                                                             "cash", "bench"});
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    RowReplay::readInserts(*db, before, rows);
    for (Json& s : db->query("SELECT id, amount_paid, payment_status, updated_at, _version, _synced FROM sales "
                             "WHERE customer_id = ?",
                             Json::array({customer})))
      rows.updates.emplace_back("sales", std::move(s));
    rows.updates.emplace_back(
        "customers", db->query("SELECT id, outstanding_balance, updated_at, _version, _synced FROM customers "
                               "WHERE id = ?",
                               Json::array({customer}))[0]);
    if (rows.updates.size() != kOpenSales + 1 || db->query("SELECT COUNT(*) AS n FROM sales WHERE customer_id = ? "
                                                           "AND payment_status = 'completed'",
                                                           Json::array({customer}))[0]["n"] != kOpenSales) {
      std::fprintf(stderr, "the payment did not settle every sale\n");
      std::exit(1);
    }
    return seconds;
  }
};

World& world() {
  static World w;
  return w;
}

std::vector<CapturedRows> measuredRows;
std::vector<double> coreTimes, floorTimes;

void BM_CustomerPayment_Core(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    measuredRows.emplace_back();
    double t = w.pay(measuredRows.back());
    coreTimes.push_back(t);
    state.SetIterationTime(t);
  }
  size_t n = 0;
  std::map<std::string, size_t> byTable;
  for (const CapturedRows& r : measuredRows) {
    n += r.inserts.size() + r.updates.size();
    for (const auto& [table, row] : r.inserts) ++byTable[table];
    for (const auto& [table, row] : r.updates) ++byTable[table + " (updated)"];
  }
  const double payments = static_cast<double>(measuredRows.size());
  state.counters["rows_per_payment"] = static_cast<double>(n) / payments;
  for (const auto& [table, count] : byTable) std::printf("  %s: %.1f rows per payment\n", table.c_str(), count / payments);
  state.counters["median_us"] = percentile(coreTimes, 0.5) * 1e6;
}

void BM_CustomerPayment_BareFloor(benchmark::State& state) {
  World& w = world();
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    w.floor->write(measuredRows.at(i++));
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    floorTimes.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["median_us"] = percentile(floorTimes, 0.5) * 1e6;
}

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  using namespace kelvane::bench;
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(kPayments)->UseManualTime()->Unit(benchmark::kMicrosecond);
  };
  add("BM_CustomerPayment_Core", BM_CustomerPayment_Core);
  add("BM_CustomerPayment_BareFloor", BM_CustomerPayment_BareFloor);
  auto name = [](const char* base) {
    return std::string(base) + "/iterations:" + std::to_string(kPayments) + "/manual_time";
  };
  int rc = runWithFloorRatios(argc, argv,
                              {{name("BM_CustomerPayment_Core"), name("BM_CustomerPayment_BareFloor")}});
  if (!coreTimes.empty() && !floorTimes.empty())
    std::printf("\npayment over %d sales: median %.0f us / floor %.0f us = %.2fx\n", kOpenSales,
                percentile(coreTimes, 0.5) * 1e6, percentile(floorTimes, 0.5) * 1e6,
                percentile(coreTimes, 0.5) / percentile(floorTimes, 0.5));
  return rc;
}
