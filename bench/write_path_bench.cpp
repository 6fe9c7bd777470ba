// The write path against the bare-SQLite floor, on a real database file.
//
//   BM_InsertProduct_WritePath   one store::insert of a product: the row, its
//                                queue row and its activity-log entry (with
//                                the entry's own queue row) in one transaction
//   BM_InsertProduct_BareSqlite  the floor: the product row, one queue row and
//                                one activity-log row inserted with prepared
//                                statements inside BEGIN ... COMMIT
//   BM_BulkInsert_WritePath      10 000 write-path inserts inside one
//                                transaction; the rate counter is business
//                                rows per second
//   BM_BulkInsert_BareSqlite     the same 10 000 x three rows, bare
//   ..._BareSqlite/FourRows      the floors with a fourth row: the queue row
//                                of the activity-log entry, which the write
//                                path also writes (the entry is synced too)
//   BM_Paired_Bulk, BM_Paired_Single/...
//                                the write path and its floor alternating in
//                                every iteration, each on its own database;
//                                the counter is the ratio. On a shared,
//                                loaded machine these are the figures to read.
//
// The database lives in a temporary directory with the production PRAGMAs
// (WAL, synchronous FULL), so commit costs are the real ones. Every run ends
// with the ratios of the write path to its floors, measured in that run: the
// bulk rate as a fraction of the four-row floor's rate, and the single insert's
// time as a multiple of the three-row and four-row floors' times. The bulk
// benchmarks run a fixed number of transactions, so each writes into a table
// of the same size.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/database.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::store {
namespace {

constexpr int kBulkRows = 10000;
constexpr int kBulkTransactions = 3;

struct Fixture {
  platform::TestPlatform platform;
  std::unique_ptr<Database> db;
  int64_t serial = 0;

  Fixture() {
    db = std::make_unique<Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    db->setActiveStoreId("st-0001");
    db->setCurrentUser(Json{{"id", "user-0001"}});
  }

  // The rows of one bulk transaction, built before it is timed: the floor's
  // rows are not built as JSON either.
  std::vector<Json> products(int count) {
    std::vector<Json> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out.push_back(product());
    return out;
  }

  Json product() {
    ++serial;
    return Json{{"name", "Paracetamol 500mg tablets " + std::to_string(serial)},
                {"generic_name", "paracetamol"},
                {"barcode", std::to_string(6150000000000 + serial)},
                {"selling_price", 350.0},
                {"reorder_level", 20},
                {"base_unit", "Tablet"}};
  }
};

// Prepared statements for the floor. Values are built per row the way any
// writer must (a fresh id, the payload text), so the floor differs from the
// write path only by the write path's own work.
struct BareWriter {
  sqlite3* raw;
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* queue = nullptr;
  sqlite3_stmt* audit = nullptr;
  platform::Random& random;
  bool auditQueueRow;
  std::string now;
  int64_t serial = 0;

  BareWriter(Database& db, platform::Random& rnd, int64_t nowMs, bool fourRows)
      : raw(db.connection().raw()), random(rnd), auditQueueRow(fourRows) {
    now = platform::toIsoUtc(nowMs);
    sqlite3_prepare_v2(raw,
                       "INSERT INTO products (id, name, generic_name, barcode, selling_price, reorder_level, "
                       "base_unit, created_at, updated_at, _version, _synced, store_id) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, ?)",
                       -1, &product, nullptr);
    sqlite3_prepare_v2(raw,
                       "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) "
                       "VALUES (?4, ?1, 'INSERT', ?2, ?3)",
                       -1, &queue, nullptr);
    sqlite3_prepare_v2(raw,
                       "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, "
                       "occurrence_count, last_occurred_at, created_at, updated_at) "
                       "VALUES (?, 'user-0001', 'st-0001', 'INSERT', 'products', ?, ?, 1, ?, ?, ?)",
                       -1, &audit, nullptr);
  }
  ~BareWriter() {
    sqlite3_finalize(product);
    sqlite3_finalize(queue);
    sqlite3_finalize(audit);
  }

  static void text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  static void run(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }

  void writeOne() {
    ++serial;
    std::string id = generateId(random);
    std::string name = "paracetamol 500mg tablets " + std::to_string(serial);
    std::string barcode = std::to_string(6150000000000 + serial);
    std::string payload = "{\"_synced\":0,\"_version\":1,\"barcode\":\"" + barcode + "\",\"base_unit\":\"Tablet\","
                          "\"created_at\":\"" + now + "\",\"generic_name\":\"paracetamol\",\"id\":\"" + id +
                          "\",\"name\":\"" + name + "\",\"reorder_level\":20,\"selling_price\":350.0,"
                          "\"store_id\":\"st-0001\",\"updated_at\":\"" + now + "\"}";
    text(product, 1, id);
    text(product, 2, name);
    text(product, 3, "paracetamol");
    text(product, 4, barcode);
    sqlite3_bind_double(product, 5, 350.0);
    sqlite3_bind_int(product, 6, 20);
    text(product, 7, "Tablet");
    text(product, 8, now);
    text(product, 9, now);
    text(product, 10, "st-0001");
    run(product);
    text(queue, 1, id);
    text(queue, 2, payload);
    text(queue, 3, now);
    run(queue);
    std::string auditId = generateId(random);
    text(audit, 1, auditId);
    text(audit, 2, id);
    text(audit, 3, payload);
    text(audit, 4, now);
    text(audit, 5, now);
    text(audit, 6, now);
    run(audit);
    if (!auditQueueRow) return;
    // The payload holds quotes only, so escaping is one pass.
    std::string escaped;
    escaped.reserve(payload.size() + 64);
    for (char c : payload) {
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    std::string auditPayload = "{\"action\":\"INSERT\",\"correlation_id\":null,\"created_at\":\"" + now +
                               "\",\"details\":\"" + escaped + "\",\"id\":\"" + auditId +
                               "\",\"last_occurred_at\":\"" + now + "\",\"occurrence_count\":1,\"record_id\":\"" +
                               id + "\",\"store_id\":\"st-0001\",\"table_name\":\"products\",\"updated_at\":\"" +
                               now + "\",\"user_id\":\"user-0001\"}";
    sqlite3_bind_text(queue, 1, auditId.data(), static_cast<int>(auditId.size()), SQLITE_TRANSIENT);
    text(queue, 2, auditPayload);
    text(queue, 3, now);
    text(queue, 4, "audit_logs");
    run(queue);
  }
};

void BM_InsertProduct_WritePath(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(insert(*f.db, "products", f.product()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertProduct_WritePath)->Unit(benchmark::kMicrosecond);

void BM_InsertProduct_BareSqlite(benchmark::State& state, bool fourRows) {
  Fixture f;
  auto lock = f.db->lock();
  BareWriter writer(*f.db, f.platform.random, f.platform.clock.nowMs(), fourRows);
  for (auto _ : state) {
    sqlite3_exec(writer.raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    writer.writeOne();
    sqlite3_exec(writer.raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_InsertProduct_BareSqlite, ThreeRows, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InsertProduct_BareSqlite, FourRows, true)->Unit(benchmark::kMicrosecond);

void BM_BulkInsert_WritePath(benchmark::State& state) {
  Fixture f;
  std::vector<Json> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = f.products(kBulkRows);  // the last transaction's rows are freed untimed too
    state.ResumeTiming();
    f.db->transaction([&] {
      for (const Json& row : rows) insert(*f.db, "products", row);
    });
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kBulkRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulkInsert_WritePath)->Unit(benchmark::kMillisecond)->Iterations(kBulkTransactions);

void BM_BulkInsert_BareSqlite(benchmark::State& state, bool fourRows) {
  Fixture f;
  auto lock = f.db->lock();
  BareWriter writer(*f.db, f.platform.random, f.platform.clock.nowMs(), fourRows);
  for (auto _ : state) {
    sqlite3_exec(writer.raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBulkRows; ++i) writer.writeOne();
    sqlite3_exec(writer.raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kBulkRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_BulkInsert_BareSqlite, ThreeRows, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kBulkTransactions);
BENCHMARK_CAPTURE(BM_BulkInsert_BareSqlite, FourRows, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kBulkTransactions);

// The ratios in one benchmark: each iteration runs the write path and the
// floor back to back on fixtures of their own, so load on the machine that
// drifts during the run falls on both alike.
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Paired_Bulk(benchmark::State& state) {
  Fixture mine, bare;
  auto bareLock = bare.db->lock();
  BareWriter writer(*bare.db, bare.platform.random, bare.platform.clock.nowMs(), true);
  double writePath = 0, floor = 0;
  std::vector<Json> rows;
  for (auto _ : state) {
    rows = mine.products(kBulkRows);
    auto start = Clock::now();
    mine.db->transaction([&] {
      for (const Json& row : rows) insert(*mine.db, "products", row);
    });
    writePath += secondsSince(start);
    start = Clock::now();
    sqlite3_exec(writer.raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBulkRows; ++i) writer.writeOne();
    sqlite3_exec(writer.raw, "COMMIT", nullptr, nullptr, nullptr);
    floor += secondsSince(start);
  }
  state.counters["rate_vs_four_row_floor"] = floor / writePath;
}
BENCHMARK(BM_Paired_Bulk)->Unit(benchmark::kMillisecond)->Iterations(kBulkTransactions);

void BM_Paired_Single(benchmark::State& state, bool fourRows) {
  Fixture mine, bare;
  double writePath = 0, floor = 0;
  BareWriter* writer = nullptr;
  {
    auto bareLock = bare.db->lock();
    writer = new BareWriter(*bare.db, bare.platform.random, bare.platform.clock.nowMs(), fourRows);
  }
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(insert(*mine.db, "products", mine.product()));
    writePath += secondsSince(start);
    auto bareLock = bare.db->lock();
    start = Clock::now();
    sqlite3_exec(writer->raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    writer->writeOne();
    sqlite3_exec(writer->raw, "COMMIT", nullptr, nullptr, nullptr);
    floor += secondsSince(start);
  }
  {
    auto bareLock = bare.db->lock();
    delete writer;
  }
  state.counters["time_vs_floor"] = writePath / floor;
}
BENCHMARK_CAPTURE(BM_Paired_Single, ThreeRows, false)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK_CAPTURE(BM_Paired_Single, FourRows, true)->Unit(benchmark::kMicrosecond)->Iterations(5000);

// Keeps the mean real time of every run so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    const std::string bulk = "/iterations:" + std::to_string(kBulkTransactions);
    auto ratio = [&](const std::string& over, const std::string& under, const char* what) {
      auto a = seconds_.find(over), b = seconds_.find(under);
      if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
      std::printf("%-58s %.2f\n", what, a->second / b->second);
    };
    ratio("BM_BulkInsert_BareSqlite/FourRows" + bulk, "BM_BulkInsert_WritePath" + bulk,
          "bulk: write-path rate / four-row floor rate (goal >= 0.9)");
    ratio("BM_BulkInsert_BareSqlite/ThreeRows" + bulk, "BM_BulkInsert_WritePath" + bulk,
          "bulk: write-path rate / three-row floor rate");
    ratio("BM_InsertProduct_WritePath", "BM_InsertProduct_BareSqlite/ThreeRows",
          "single: write-path time / three-row floor time (goal <= 1.2)");
    ratio("BM_InsertProduct_WritePath", "BM_InsertProduct_BareSqlite/FourRows",
          "single: write-path time / four-row floor time");
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace kelvane::store

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kelvane::store::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
