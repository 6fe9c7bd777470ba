// pos.completeSale through the command table on the generated store
// (bench/generated_store.h: 100 000 products, 200 000 batches, 1 000 000
// movements) plus 200 000 past sales, against the bare-SQLite floor of
// writing the same rows (bench/row_replay.h).
//
//   BM_CompleteSale_Core       a 5-line cash sale drawing 7 batches (two lines
//                              run out a 2-unit batch and take the rest from
//                              the next): reading the cart, the store's rules
//                              and the catalogue, the validation, the sale
//                              header, lines, batch draws, movements and batch
//                              quantities with their queue rows and activity
//                              entries, the request row, and the cart emptied
//                              and saved. Lines are added with the timer off.
//   BM_CompleteSale_BareFloor  the very rows of each core sale, read back,
//                              written into a copy of the same database with
//                              cached prepared statements in one transaction
//   BM_ThousandSales_Core      1 000 consecutive sales, each replayed on the
//                              floor right after it (so no captured rows pile
//                              up in memory): the time per sale of the first
//                              and the last 100 for both, and the resident
//                              memory before the run, after its first 100
//                              sales (page caches warm) and at its end
//
// Each sale's own time is taken (manual timing), so the median and the 95th
// percentile are reported beside the mean, with their ratios to the floor's.
// The CPU column covers completeSale alone: adding the lines, reading the
// cart and capturing the rows run with the timer paused (before, their CPU
// was counted against the core and not against the floor).
//
//   KELVANE_BENCH_DIR  directory of the two database files (default /var/tmp/kelvane-bench)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "bench/row_replay.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/database.h"

namespace kelvane::bench {
namespace {

using store::Json;
using Clock = std::chrono::steady_clock;

constexpr int kPastSales = 200000;
constexpr int kMeasured = 300;   // sales of BM_CompleteSale_*
constexpr int kRun = 1000;       // sales of BM_ThousandSales_*
constexpr int kLinesPerSale = 5;
const std::vector<std::string> kWritten = {"sales",      "sale_items", "sale_item_batches", "stock_movements",
                                           "audit_logs", "_sync_queue", "_checkout_requests"};

std::string benchProduct(int sale, int line) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "prod-co-%05d-%d", sale, line);
  return buf;
}

double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

double mean(const std::vector<double>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < v.size(); ++i) sum += v[i];
  return to > from ? sum / static_cast<double>(std::min(to, v.size()) - from) : 0;
}

struct World {
  std::filesystem::path dir;
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<RowReplay> floor;
  api::CommandTable table = api::buildCommandTable();
  int nextSale = 0;
  std::vector<double> cartReads;

  World() {
    dir = makeBenchDir("checkout");
    inventory::registerWriteRules();
    std::string core = (dir / "core.db").string(), copy = (dir / "floor.db").string();
    db = std::make_unique<store::Database>(platform.ports(), core);
    db->initDatabase();
    GeneratedStore store = generateStore(*db);
    addPastSales();
    addBenchProducts(kMeasured + kRun);
    std::printf("generated store: %d products, %d batches, %lld movements, %d past sales (+%d bench products)\n",
                store.products, store.batches, static_cast<long long>(store.movements), kPastSales,
                (kMeasured + kRun) * kLinesPerSale);
    db->close();
    std::filesystem::copy_file(core, copy, std::filesystem::copy_options::overwrite_existing);
    db->initDatabase();
    db->setActiveStoreId(std::string(kGeneratedStoreId));
    db->setCurrentUser(Json{{"id", kGeneratedUserId}, {"role", "store_owner"}, {"store_id", kGeneratedStoreId}});
    floor = std::make_unique<RowReplay>(copy);
  }
  ~World() {
    floor.reset();
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void addPastSales() {
    db->transaction([&] {
      for (int i = 0; i < kPastSales; ++i) {
        std::string id = "sale-past-" + std::to_string(i);
        std::string at = platform::toIsoUtc(1735689600000 + static_cast<int64_t>(i) * 150000);
        double total = 200 + (i % 97) * 35;
        db->executeValues(
            "INSERT INTO sales (id, transaction_number, user_id, subtotal, total_amount, amount_paid, payment_method, "
            "payment_status, transaction_date, store_id, created_at, updated_at, _synced) "
            "VALUES (?, ?, ?, ?, ?, ?, 'cash', 'completed', ?, ?, ?, ?, 1)",
            {id, "TXN-PAST" + std::to_string(1000000 + i), std::string(kGeneratedUserId), total, total, total, at,
             std::string(kGeneratedStoreId), at, at});
        db->executeValues(
            "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, store_id, created_at, "
            "updated_at, _synced) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, 1)",
            {id + "-1", id, generatedProductId(i % 100000), total, total, std::string(kGeneratedStoreId), at, at});
      }
    });
  }

  // Per sale: two lines of 3 units over batches of 2 (sooner) and 50, three
  // lines of 2 units from one batch of 50: seven batches drawn.
  void addBenchProducts(int sales) {
    db->transaction([&] {
      for (int s = 0; s < sales; ++s)
        for (int line = 0; line < kLinesPerSale; ++line) {
          std::string id = benchProduct(s, line);
          db->executeValues(
              "INSERT INTO products (id, name, generic_name, selling_price, reorder_level, base_unit, store_id, "
              "created_at, updated_at, _synced) VALUES (?, ?, 'paracetamol', 350, 10, 'tablet', ?, "
              "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 1)",
              {id, "bench item " + id, std::string(kGeneratedStoreId)});
          std::vector<std::pair<int64_t, int>> batches = {{50, 400}};
          if (line < 2) batches = {{2, 200}, {50, 400}};
          int n = 0;
          for (auto [units, days] : batches) {
            std::string batch = id + "-b" + std::to_string(n++);
            db->executeValues(
                "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                "store_id, created_at, updated_at, _synced) VALUES (?, ?, ?, date('now', ?), ?, 120, ?, "
                "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 1)",
                {batch, id, "LOT-" + batch, "+" + std::to_string(days) + " days", units,
                 std::string(kGeneratedStoreId)});
            db->executeValues(
                "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
                "total_cost, reference_type, store_id, created_at, updated_at, _synced) VALUES (?, ?, ?, "
                "'purchase', ?, 120, ?, 'purchase_order', ?, '2026-01-01T00:00:00.000Z', "
                "'2026-01-01T00:00:00.000Z', 1)",
                {batch + "-in", batch, id, units, static_cast<double>(units * 120), std::string(kGeneratedStoreId)});
          }
        }
    });
  }

  Json call(const std::string& name, const Json& args) {
    api::CallContext ctx{*db, api::Caller::Page};
    Json answer = table.call(ctx, name, args);
    if (api::CommandTable::isError(answer)) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), answer.dump().c_str());
      std::exit(1);
    }
    return answer;
  }

  // One sale: lines added untimed, completeSale timed; its rows captured.
  // With `state`, everything but completeSale also runs with the benchmark's
  // timer paused, so its CPU column (which manual timing does not replace) is
  // completeSale's alone, as the floor's is the floor's writes alone.
  double sell(CapturedRows& rows, benchmark::State* state = nullptr) {
    if (state) state->PauseTiming();
    int s = nextSale++;
    Json cart;
    for (int line = 0; line < kLinesPerSale; ++line)
      cart = call("pos.addToCart", {{"productId", benchProduct(s, line)}, {"quantity", line < 2 ? 3 : 2}});
    // What reading the cart alone costs (session, catalogue reconcile, view),
    // the part of completeSale that is not writing.
    auto r0 = Clock::now();
    call("pos.getCart", Json::object());
    cartReads.push_back(std::chrono::duration<double>(Clock::now() - r0).count());
    auto before = RowReplay::markers(*db, kWritten);
    Json args = {{"requestId", "bench-" + std::to_string(s)}, {"paymentMethod", "cash"}, {"amountTendered", cart["total"]}};
    if (state) state->ResumeTiming();
    auto t0 = Clock::now();
    call("pos.completeSale", args);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (state) state->PauseTiming();
    RowReplay::readInserts(*db, before, rows);
    for (int line = 0; line < kLinesPerSale; ++line)
      for (Json& b : db->query("SELECT id, quantity, updated_at, _version, _synced FROM stock_batches "
                               "WHERE product_id = ?",
                               Json::array({benchProduct(s, line)})))
        rows.updates.emplace_back("stock_batches", std::move(b));
    if (state) state->ResumeTiming();
    return seconds;
  }

  double replay(const CapturedRows& rows) {
    auto t0 = Clock::now();
    floor->write(rows);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

World& world() {
  static World w;
  return w;
}

std::vector<CapturedRows> measuredRows;
std::vector<double> coreTimes, floorTimes, runCore, runFloor;
double rssStart = 0, rssWarm = 0, rssEnd = 0;

void reportPercentiles(benchmark::State& state, const std::vector<double>& times) {
  state.counters["median_us"] = percentile(times, 0.5) * 1e6;
  state.counters["p95_us"] = percentile(times, 0.95) * 1e6;
}

void BM_CompleteSale_Core(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    measuredRows.emplace_back();
    double t = w.sell(measuredRows.back(), &state);
    coreTimes.push_back(t);
    state.SetIterationTime(t);
  }
  reportPercentiles(state, coreTimes);
  state.counters["cart_read_median_us"] = percentile(w.cartReads, 0.5) * 1e6;
  size_t n = 0;
  for (const CapturedRows& r : measuredRows) n += r.inserts.size() + r.updates.size();
  state.counters["rows_per_sale"] = static_cast<double>(n) / static_cast<double>(measuredRows.size());
}

void BM_CompleteSale_BareFloor(benchmark::State& state) {
  World& w = world();
  size_t i = 0;
  for (auto _ : state) {
    double t = w.replay(measuredRows.at(i++));
    floorTimes.push_back(t);
    state.SetIterationTime(t);
  }
  reportPercentiles(state, floorTimes);
}

void BM_ThousandSales_Core(benchmark::State& state) {
  World& w = world();
  rssStart = residentMb();
  for (auto _ : state) {
    CapturedRows rows;
    double t = w.sell(rows, &state);
    runCore.push_back(t);
    state.SetIterationTime(t);
    state.PauseTiming();
    runFloor.push_back(w.replay(rows));
    if (runCore.size() == 100) rssWarm = residentMb();
    state.ResumeTiming();
  }
  rssEnd = residentMb();
  state.counters["first100_us"] = mean(runCore, 0, 100) * 1e6;
  state.counters["last100_us"] = mean(runCore, runCore.size() - 100, runCore.size()) * 1e6;
  state.counters["floor_first100_us"] = mean(runFloor, 0, 100) * 1e6;
  state.counters["floor_last100_us"] = mean(runFloor, runFloor.size() - 100, runFloor.size()) * 1e6;
  state.counters["rss_start_mb"] = rssStart;
  state.counters["rss_100_mb"] = rssWarm;
  state.counters["rss_end_mb"] = rssEnd;
}

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  using namespace kelvane::bench;
  auto add = [](const char* name, void (*fn)(benchmark::State&), int n) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(n)->UseManualTime()->Unit(benchmark::kMicrosecond);
  };
  add("BM_CompleteSale_Core", BM_CompleteSale_Core, kMeasured);
  add("BM_CompleteSale_BareFloor", BM_CompleteSale_BareFloor, kMeasured);
  add("BM_ThousandSales_Core", BM_ThousandSales_Core, kRun);
  auto name = [](const char* base, int n) { return std::string(base) + "/iterations:" + std::to_string(n) + "/manual_time"; };
  int rc = runWithFloorRatios(argc, argv,
                              {{name("BM_CompleteSale_Core", kMeasured), name("BM_CompleteSale_BareFloor", kMeasured)}});
  if (!coreTimes.empty() && !floorTimes.empty()) {
    std::printf("\ncompleteSale median %.0f us / floor %.0f us = %.2fx; p95 %.0f us / floor %.0f us = %.2fx\n",
                percentile(coreTimes, 0.5) * 1e6, percentile(floorTimes, 0.5) * 1e6,
                percentile(coreTimes, 0.5) / percentile(floorTimes, 0.5), percentile(coreTimes, 0.95) * 1e6,
                percentile(floorTimes, 0.95) * 1e6, percentile(coreTimes, 0.95) / percentile(floorTimes, 0.95));
  }
  if (runCore.size() >= 200) {
    double c0 = mean(runCore, 0, 100), c1 = mean(runCore, runCore.size() - 100, runCore.size());
    double f0 = mean(runFloor, 0, 100), f1 = mean(runFloor, runFloor.size() - 100, runFloor.size());
    std::printf("1000 sales: first 100 %.0f us (floor %.0f, %.2fx), last 100 %.0f us (floor %.0f, %.2fx) per sale; "
                "RSS %.1f MB at start, %.1f after 100 sales, %.1f at the end\n",
                c0 * 1e6, f0 * 1e6, c0 / f0, c1 * 1e6, f1 * 1e6, c1 / f1, rssStart, rssWarm, rssEnd);
  }
  return rc;
}
