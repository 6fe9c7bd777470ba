// The sync engine's bulk paths on the generated store (100 000 products,
// 200 000 batches, 1 000 000 movements), each beside its bare-SQLite floor in
// the same run:
//
//   BM_PullApply_Engine     pullChanges over a scripted HTTP port: 50 pages of
//                           1 000 product records (every one an existing
//                           product with new values), parsed from the
//                           answer's text, checked, shielded against the
//                           queue, written with the server's version, one
//                           transaction per page, windows moved
//   BM_PullApply_BareSql    the floor: the same 50 000 rows upserted with one
//                           prepared INSERT ... ON CONFLICT DO UPDATE, one
//                           transaction per 1 000
//   BM_Push_Engine          pushChanges of 10 000 queued changes through the
//                           scripted port (which accepts every row), pauses
//                           between batches not waited for
//   BM_Push_BareSql         the floor: the same rows read, serialised as the
//                           same batches of 50, then deleted and their records
//                           flagged synced with bare prepared statements
//
// Both report records a second; the table at the end prints engine / floor.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include "bench/floor_ratio.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "store/sync_queue.h"
#include "sync/pull.h"
#include "sync/push.h"

namespace kelvane::sync {
namespace {

// Page p holds the records of indexes p * 1000 to p * 1000 + 999, so the pull touches indexes 0 to
// 49 999. That stays below the 100 000 generated products, which is what makes each record an
// update of an existing row and not an insert.
constexpr int kPages = 50;
constexpr int kPageRecords = 1000;
constexpr int kQueued = 10000;

// One fixture serves all the benchmarks below. Members are destroyed in reverse order, so api goes
// before http and db, and platform, whose ports both db and api are built from, goes last.
struct Device {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  platform::FakeHttpClient http;
  std::unique_ptr<ApiClient> api;
  // The engine benchmark is fed this text, so parsing counts in its time. The other two pull
  // benchmarks read the parsed records below and pay nothing for it.
  std::vector<std::string> pageBodies;  // the answers' text
  std::vector<Json> records;            // the same records, parsed

  Device() {
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    inventory::registerWriteRules();
    bench::generateStore(*db);
    // The background hook runs a task at once on the calling thread, so work handed to it is
    // finished, and timed, before the call returns.
    api = std::make_unique<ApiClient>(ApiClientSetup{.ports = platform.ports(), .http = http,
                                                     .background = [](std::function<void()> t) { t(); }});
    api->setBaseURL("https://cloud.test/api/v1");
    api->setToken("token");
    for (int page = 0; page < kPages; ++page) {
      Json list = Json::array();
      for (int i = 0; i < kPageRecords; ++i) {
        // Page 3 with i = 7 gives index 3007: generic 207 (3007 % 700), category 7 (3007 % 40) and
        // selling price 407 (100 + 3007 % 900). The values depend on the index alone, so every run
        // pulls the same data.
        int index = page * kPageRecords + i;
        Json r{{"id", bench::generatedProductId(index)},
               {"name", "pulled product " + std::to_string(index)},
               {"generic_name", "generic " + std::to_string(index % 700)},
               {"store_id", bench::kGeneratedStoreId},
               {"category_id", bench::generatedCategoryId(index % 40)},
               {"selling_price", 100 + index % 900},
               {"cost_price", 50.5 + index % 400},  // not a products column: the engine drops it
               {"barcode", bench::generatedBarcode(index)},
               {"reorder_level", 10},
               {"is_active", true},
               {"updated_at", "2026-12-21 08:00:00"},
               {"_version", 2},
               {"_deleted", false}};
        // The copy must come first, because the next line moves r away and leaves it without its
        // fields.
        records.push_back(r);
        list.push_back(std::move(r));
      }
      // has_more is true for pages 0 to 48 and false for page 49, which marks the end of the pull.
      Json answer{{"changes", {{"products", std::move(list)}}},
                  {"has_more", {{"products", page + 1 < kPages}}},
                  {"server_timestamp", "2026-12-21 08:00:00"}};
      pageBodies.push_back(answer.dump());
    }
  }
};

// Built on the first call and then shared. Each benchmark calls this before its timed loop, so
// generating the store is never measured, but what one benchmark writes to the database is still
// there for the next.
Device& device() {
  static Device d;
  return d;
}

void BM_PullApply_Engine(benchmark::State& state) {
  Device& d = device();
  // The handler stays registered in the static device after this function returns, so it shares
  // ownership of the counter and does not refer to a local variable.
  auto next = std::make_shared<size_t>(0);
  d.http.on("POST", "/app/sync/pull", [&d, next](const platform::HttpRequest&) {
    // The counter wraps: a request after the fiftieth would get page 0 again (50 % 50) and not
    // read past the end.
    return platform::FakeHttpClient::text(200, d.pageBodies[(*next)++ % d.pageBodies.size()], "application/json");
  });
  SyncPorts ports{*d.db, *d.api, [](int64_t) {}, {}, {}};
  RunDescriptor run{"bench-run", std::string(bench::kGeneratedStoreId)};
  for (auto _ : state) {
    state.PauseTiming();
    *next = 0;
    // With the stored sync state cleared and the counter back at page 0, each iteration pulls all
    // 50 pages from the beginning. Both resets are left out of the timing.
    d.db->execute("DELETE FROM _sync_state");
    state.ResumeTiming();
    PullResult result = pullChanges(ports, run, PullOptions{});
    benchmark::DoNotOptimize(result.pulled);
    // The rate below assumes 50 000 records an iteration. A pull that stopped early would look
    // fast, so it is reported as an error instead.
    if (result.pulled != kPages * kPageRecords) state.SkipWithError("not every record was applied");
  }
  // The library multiplies the value by the iterations and divides by the measured time: 3
  // iterations in 1.5 s would give 150 000 / 1.5 = 100 000 records a second.
  state.counters["records/s"] =
      benchmark::Counter(kPages * kPageRecords, benchmark::Counter::kIsIterationInvariantRate);
}

// applyPulledRecord alone over the parsed records, one transaction per
// 1 000: the engine's share without the HTTP answer and its parse.
void BM_PullApply_RecordsOnly(benchmark::State& state) {
  Device& d = device();
  for (auto _ : state) {
    // Fresh for each iteration and shared by its 50 pages, so nothing remembered from one pass
    // carries into the next.
    PullRunState run;
    for (int page = 0; page < kPages; ++page)
      d.db->transaction([&] {
        for (int i = 0; i < kPageRecords; ++i)
          applyPulledRecord(*d.db, "products", d.records[static_cast<size_t>(page * kPageRecords + i)], run);
      });
  }
  state.counters["records/s"] =
      benchmark::Counter(kPages * kPageRecords, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PullApply_BareSql(benchmark::State& state) {
  Device& d = device();
  // The twelve placeholders are bound by position in the loop below, so the column list and the
  // bind numbers must change together. _synced is written as 1 on both the insert and the update
  // branch.
  const char* sql =
      "INSERT INTO products (id, name, generic_name, store_id, category_id, selling_price, barcode, "
      "reorder_level, is_active, updated_at, _version, _deleted, _synced) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, 1) ON CONFLICT (id) DO UPDATE SET name = excluded.name, generic_name = excluded.generic_name, "
      "store_id = excluded.store_id, category_id = excluded.category_id, selling_price = excluded.selling_price, "
      "barcode = excluded.barcode, reorder_level = excluded.reorder_level, "
      "is_active = excluded.is_active, updated_at = excluded.updated_at, _version = excluded._version, "
      "_deleted = excluded._deleted, _synced = 1";
  // Held to the end of the benchmark, because from here the statements go straight to the raw
  // connection and not through Database.
  auto lock = d.db->lock();
  sqlite3* raw = d.db->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(raw));
    return;
  }
  // SQLITE_STATIC makes SQLite keep the pointer without copying the text. That holds because the
  // strings live in d.records, which is not changed while the statement is in use.
  auto text = [&](int at, const Json& v) {
    const std::string& s = v.get_ref<const std::string&>();
    sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  };
  for (auto _ : state) {
    for (int page = 0; page < kPages; ++page) {
      sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
      for (int i = 0; i < kPageRecords; ++i) {
        const Json& r = d.records[static_cast<size_t>(page * kPageRecords + i)];
        text(1, r["id"]);
        text(2, r["name"]);
        text(3, r["generic_name"]);
        text(4, r["store_id"]);
        text(5, r["category_id"]);
        sqlite3_bind_int64(stmt, 6, r["selling_price"].get<int64_t>());
        text(7, r["barcode"]);
        sqlite3_bind_int64(stmt, 8, r["reorder_level"].get<int64_t>());
        sqlite3_bind_int64(stmt, 9, r["is_active"].get<bool>() ? 1 : 0);
        text(10, r["updated_at"]);
        sqlite3_bind_int64(stmt, 11, r["_version"].get<int64_t>());
        sqlite3_bind_int64(stmt, 12, r["_deleted"].get<bool>() ? 1 : 0);
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(raw));
        // A statement that has been stepped must be reset before it can be bound again. Reset
        // keeps the old bindings, but all twelve are replaced for the next row.
        sqlite3_reset(stmt);
      }
      sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_finalize(stmt);
  state.counters["records/s"] =
      benchmark::Counter(kPages * kPageRecords, benchmark::Counter::kIsIterationInvariantRate);
}

// 10 000 queued inserts of new customers, as offline work leaves them.
void queueChanges(store::Database& db) {
  // The ids are the same on every call, so the customers of the previous iteration must go first.
  // The queue is not cleared here: the callers rely on the push before having emptied it.
  db.execute("DELETE FROM customers WHERE id LIKE 'bench-c-%'");
  // One transaction means one commit for all 10 000 customers and their queue rows, which keeps
  // the untimed setup short.
  db.transaction([&] {
    for (int i = 0; i < kQueued; ++i) {
      std::string id = "bench-c-" + std::to_string(i);
      db.executeValues("INSERT INTO customers (id, first_name, store_id, _synced) VALUES (?, ?, ?, 0)",
                       {id, "Customer " + std::to_string(i), bench::kGeneratedStoreId});
      Json payload{{"id", id}, {"first_name", "Customer " + std::to_string(i)},
                   {"store_id", bench::kGeneratedStoreId}, {"created_at", "2026-12-21T07:00:00.000Z"}};
      // Every row gets the same created_at, so the floor's ORDER BY created_at, id comes down to
      // the order of id.
      store::appendQueueRow(db, "customers", id, "INSERT", payload.dump(), "2026-12-21T07:00:00.000Z");
    }
  });
}

void BM_Push_Engine(benchmark::State& state) {
  Device& d = device();
  d.http.on("POST", "/app/sync/push", [](const platform::HttpRequest&) {
    // An empty failed list tells the engine that no row of the batch was refused.
    return platform::FakeHttpClient::json(200, {{"success", true}, {"failed", Json::array()}});
  });
  SyncPorts ports{*d.db, *d.api, [](int64_t) {}, {}, {}};
  RunDescriptor run{"bench-run", std::string(bench::kGeneratedStoreId)};
  for (auto _ : state) {
    state.PauseTiming();
    queueChanges(*d.db);
    state.ResumeTiming();
    PushResult result = pushChanges(ports, run, PushOptions{.manual = true});
    if (result.pushed != kQueued) state.SkipWithError("not every change was accepted");
  }
  state.counters["records/s"] = benchmark::Counter(kQueued, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Push_BareSql(benchmark::State& state) {
  Device& d = device();
  for (auto _ : state) {
    state.PauseTiming();
    queueChanges(*d.db);
    state.ResumeTiming();
    // Taken anew in each iteration, after queueChanges has done its work through Database, and
    // released when the iteration ends. Preparing and finalizing the three statements falls inside
    // the timed part.
    auto lock = d.db->lock();
    sqlite3* raw = d.db->connection().raw();
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* drop = nullptr;
    sqlite3_stmt* flag = nullptr;
    sqlite3_prepare_v2(raw, "SELECT id, table_name, record_id, operation, payload, created_at FROM _sync_queue "
                            "ORDER BY created_at, id", -1, &read, nullptr);
    sqlite3_prepare_v2(raw, "DELETE FROM _sync_queue WHERE id = ?", -1, &drop, nullptr);
    sqlite3_prepare_v2(raw, "UPDATE customers SET _synced = 1 WHERE id = ?", -1, &flag, nullptr);
    std::vector<std::pair<int64_t, std::string>> rows;
    Json batch = Json::array();
    size_t bytes = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
      int64_t id = sqlite3_column_int64(read, 0);
      // Copied because SQLite's text pointer is good only until the next step, while the id is
      // needed again in the delete pass.
      std::string record = reinterpret_cast<const char*>(sqlite3_column_text(read, 2));
      // The payload is parsed so that it sits in the batch as a JSON object and not as a quoted
      // string.
      batch.push_back(Json{{"id", id},
                           {"table_name", reinterpret_cast<const char*>(sqlite3_column_text(read, 1))},
                           {"record_id", record},
                           {"operation", reinterpret_cast<const char*>(sqlite3_column_text(read, 3))},
                           {"payload", Json::parse(reinterpret_cast<const char*>(sqlite3_column_text(read, 4)))},
                           {"created_at", reinterpret_cast<const char*>(sqlite3_column_text(read, 5))}});
      rows.emplace_back(id, std::move(record));
      if (batch.size() == 50) {
        // Only the size is kept. Summing it and passing it to DoNotOptimize keeps the serialising
        // from being optimised away.
        bytes += Json{{"changes", batch}}.dump().size();
        batch = Json::array();
      }
    }
    // Sends off a last batch of fewer than 50. With 10 000 rows there are exactly 200 full batches
    // and nothing is left here.
    if (!batch.empty()) bytes += Json{{"changes", batch}}.dump().size();
    benchmark::DoNotOptimize(bytes);
    // Runs only after the read has reached its end, so no row is deleted under an open cursor. The
    // min caps the last group: 120 rows would give 0-49, 50-99 and 100-119.
    for (size_t start = 0; start < rows.size(); start += 50) {
      sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
      for (size_t i = start; i < std::min(rows.size(), start + 50); ++i) {
        sqlite3_bind_int64(drop, 1, rows[i].first);
        sqlite3_step(drop);
        sqlite3_reset(drop);
        sqlite3_bind_text(flag, 1, rows[i].second.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(flag);
        sqlite3_reset(flag);
      }
      sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(drop);
    sqlite3_finalize(flag);
  }
  state.counters["records/s"] = benchmark::Counter(kQueued, benchmark::Counter::kIsIterationInvariantRate);
}

// Benchmarks run in the order registered. The fixed count stops the library from choosing its own
// number of iterations, and it adds "/iterations:3" to each name.
BENCHMARK(BM_PullApply_BareSql)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PullApply_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PullApply_RecordsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Push_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Push_BareSql)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvane::sync

// Each pair names a benchmark and its floor, with the suffix that Iterations(3) adds, so a new
// count there must be repeated here. BM_PullApply_RecordsOnly is in no pair and shows only its own
// rate.
int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(argc, argv,
                                            {{"BM_PullApply_Engine/iterations:3", "BM_PullApply_BareSql/iterations:3"},
                                             {"BM_Push_Engine/iterations:3", "BM_Push_BareSql/iterations:3"}});
}
