// Sync pull pages for one store while 20 devices push, over loopback HTTP to
// the service's own server, against the bare-SQLite floor of the same work.
//
//   1. 20 000 products are pushed first (not timed), so pages are full.
//   2. Pull alone: one device pages through the store's products (500 a
//      page) from the start, again and again, for DURATION_S seconds.
//   3. Pull under load: the same while 20 devices, each on its own
//      keep-alive connection, push batches of 50 new products.
//   4. Floor, same process and run: the same product rows written with bare
//      SQLite prepared statements (one transaction per 50 rows, the same
//      table shape), and the same page query as plain SQL.
//
// Prints pages a second, records a second and the page latency's p50/p99,
// rows pushed a second and the push p99, and each figure over its floor.
//
//   build/bin/cloud_sync_bench            DURATION_S=10 build/bin/cloud_sync_bench
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/http/server.h"
#include "cloud/service.h"
#include "platform/native/native_ports.h"

namespace kelvane::cloud {
namespace {

using Clock = std::chrono::steady_clock;
// Device 0 only preloads and pulls, so one sign-in more than this is needed; devices 1 to 20 push.
constexpr int kPushers = 20;
// Both a push request and a floor transaction hold this many rows, which keeps the two write rates
// comparable. kPreload must stay a multiple of it, as the preload loop divides in whole numbers
// and would drop a remainder.
constexpr int kBatch = 50;
constexpr int kPreload = 20000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Samples in milliseconds. The pusher threads share one instance, so every access to the vector
// takes the mutex.
struct Latencies {
  std::mutex mutex;
  std::vector<double> ms;
  void add(double v) {
    std::lock_guard<std::mutex> lock(mutex);
    ms.push_back(v);
  }
  // Sorts the samples in place and picks by rank: with 10 samples, p = 0.50 gives index 5, the
  // sixth smallest. The clamp keeps p = 1 on the last sample, and no samples give 0.
  double percentile(double p) {
    std::lock_guard<std::mutex> lock(mutex);
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  }
};

Json productPayload(const std::string& tag) {
  return Json{{"name", "Product " + tag},  {"generic_name", "Generic " + tag}, {"selling_price", 1250},
              {"reorder_level", 10},       {"barcode", "590" + tag},         {"is_active", 1},
              {"created_at", "2026-12-21 07:00:00"}, {"_version", 1}};
}

// Advances the caller's queueId by count, so successive calls never repeat a record id under one
// prefix. With prefix "d3" and queueId 50, a batch of 50 makes d3-50 to d3-99 and leaves 100.
std::string pushBody(const std::string& prefix, int64_t& queueId, int count) {
  Json changes = Json::array();
  for (int i = 0; i < count; ++i) {
    std::string id = prefix + "-" + std::to_string(queueId);
    changes.push_back(Json{{"id", queueId++}, {"table_name", "products"}, {"record_id", id}, {"operation", "INSERT"},
                           {"payload", productPayload(id)}});
  }
  return Json{{"changes", changes}}.dump();
}

struct Device {
  std::string token, storeId, deviceId;
  httplib::Headers headers() const {
    return {{"Authorization", "Bearer " + token}, {"X-Store-Id", storeId}, {"X-Device-Id", deviceId}};
  }
};

// p50 and p99 are in milliseconds. seconds is the measured time, which runs past the requested
// duration until the last request is answered.
struct PullFigures {
  int64_t pages = 0, records = 0;
  double seconds = 0, p50 = 0, p99 = 0;
};

// Pages through the store's products from the start until `stop`.
PullFigures pullLoop(int port, const Device& d, std::atomic<bool>& stop) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);  // as libcurl does on the device
  Latencies lat;
  PullFigures f;
  auto start = Clock::now();
  // An empty cursor asks for the first page.
  Json cursor = Json::object();
  while (!stop.load()) {
    auto t0 = Clock::now();
    auto r = c.Post("/api/v1/app/sync/pull", d.headers(), Json{{"page_cursor", cursor}}.dump(), "application/json");
    lat.add(since(t0) * 1000);
    // A failed request leaves the cursor alone, so the same page is asked for again. Its time is
    // already among the latencies, but it adds no page or records.
    if (!r || r->status != 200) continue;
    Json page = Json::parse(r->body);
    // value() returns a copy, and the const reference keeps that temporary alive for the rest of
    // the iteration.
    const Json& list = page["changes"].value("products", Json::array());
    ++f.pages;
    f.records += static_cast<int64_t>(list.size());
    // The last row's stamp and id together mark where the next page starts, since rows may share a
    // stamp. The emptiness test guards back(); after the last page the cursor is cleared and
    // paging starts over.
    if (page["has_more"].value("products", false) && !list.empty())
      cursor["products"] = Json{{"updated_at", list.back()["updated_at"]}, {"id", list.back()["id"]}};
    else
      cursor = Json::object();
  }
  f.seconds = since(start);
  f.p50 = lat.percentile(0.50);
  f.p99 = lat.percentile(0.99);
  return f;
}

struct Floor {
  double insertRowsPerSecond = 0;
  double pageMs = 0;
};

// The same rows with bare prepared statements, and the same page query.
Floor measureFloor(const std::string& path, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The index has the page query's equality columns first and its sort columns last, so SQLite can
  // read a page in order and stop at the limit without sorting.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE r (account_id TEXT, table_name TEXT, record_id TEXT, scope TEXT, version INTEGER, stamp INTEGER,"
               " deleted INTEGER, name_key TEXT, data TEXT, PRIMARY KEY (account_id, table_name, record_id)) WITHOUT ROWID;"
               "CREATE INDEX r_page ON r(account_id, scope, table_name, stamp, record_id);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO r VALUES ('a', 'products', ?, 's', 1, ?, 0, '', ?)", -1, &ins, nullptr);
  auto start = Clock::now();
  for (int i = 0; i < rows; ++i) {
    // Opens a transaction at rows 0, 50, 100 and so on; the matching COMMIT comes at 49, 99 and at
    // the final row. With 120 rows the last transaction would hold 20.
    if (i % kBatch == 0) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::string id = "floor-" + std::to_string(i);
    std::string data = productPayload(id).dump();
    sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    // The row number serves as the stamp, so stamps run from 0 to rows - 1 without gaps, which the
    // paging loop below counts on.
    sqlite3_bind_int64(ins, 2, i);
    sqlite3_bind_text(ins, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    if (i % kBatch == kBatch - 1 || i == rows - 1) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  Floor f;
  // The time includes building each row's JSON and the commits, but not creating the table.
  f.insertRowsPerSecond = rows / since(start);
  sqlite3_finalize(ins);

  sqlite3_stmt* page = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT table_name, record_id, scope, version, stamp, deleted, name_key, data FROM r"
                     " WHERE account_id = 'a' AND scope = 's' AND table_name = 'products'"
                     " AND (stamp, record_id) > (?, ?) ORDER BY stamp, record_id LIMIT 501",
                     -1, &page, nullptr);
  int pages = 0;
  start = Clock::now();
  // Starts at -1, below the first stamp, then steps by a page: 499, 999, up to 19999 for 20000
  // rows, where (19999 + 500) % 20000 wraps to 499.
  for (int64_t after = -1; pages < 200; ++pages, after = (after + 500) % rows) {
    sqlite3_bind_int64(page, 1, after);
    sqlite3_bind_text(page, 2, "", -1, SQLITE_STATIC);
    size_t bytes = 0;
    while (sqlite3_step(page) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(page, 7));
    sqlite3_reset(page);
    if (bytes == 0) std::fprintf(stderr, "floor page read nothing\n");
  }
  f.pageMs = since(start) * 1000 / pages;
  sqlite3_finalize(page);
  sqlite3_close(db);
  return f;
}

int run() {
  // Unset means 5 seconds; text that is not a number reads as 0 and is raised to 1.
  const int seconds = std::max(1, atoi(getenv("DURATION_S") ? getenv("DURATION_S") : "5"));
  char pattern[] = "/tmp/kelvane-sync-bench-XXXXXX";
  // mkdtemp writes the chosen name into pattern, which therefore has to be a writable array.
  const std::string dir = mkdtemp(pattern);

  auto database = db::CloudDatabase::open(dir + "/cloud.db");
  platform::SystemClock clock;
  platform::OsRandom random;
  Settings settings;
  // The lowest cost bcrypt allows, as setup signs in 21 times.
  settings.bcryptCost = 4;
  Services services{*database, clock, random, settings};
  services.limits->disableAll();

  // Calls the service in process, without HTTP, so setup can finish before the server starts. d is
  // null for registering and signing in, when no token exists yet.
  auto direct = [&](const std::string& method, const std::string& path, const std::string& body, const Device* d) {
    http::Request r;
    r.method = method;
    r.path = std::string(kApiPrefix) + path;
    r.body = body;
    r.remoteAddress = "127.0.0.1";
    if (d) r.withHeader("Authorization", "Bearer " + d->token).withHeader("X-Store-Id", d->storeId).withHeader("X-Device-Id", d->deviceId);
    return handle(r, services).json();
  };
  Json owner = direct("POST", "/register",
                      Json{{"first_name", "Bench"}, {"email", "bench@example.com"}, {"password", "bench-password-1"},
                           {"store_name", "Bench Store"}}.dump(),
                      nullptr);
  const std::string storeId = owner["store"]["id"];
  std::vector<Device> devices;
  for (int i = 0; i <= kPushers; ++i) {
    std::string deviceId = "KLV-BENCH" + std::to_string(1000 + i);
    Json login = direct("POST", "/login",
                        Json{{"email", "bench@example.com"}, {"password", "bench-password-1"}, {"device_id", deviceId}}.dump(),
                        nullptr);
    devices.push_back(Device{login["token"], storeId, deviceId});
  }
  // Kept across the 400 pushes, so the ids run from pre-0 to pre-19999.
  int64_t preloadId = 0;
  for (int i = 0; i < kPreload / kBatch; ++i) direct("POST", "/app/sync/push", pushBody("pre", preloadId, kBatch), &devices[0]);

  http::HttpServer server(services);
  http::ServerOptions options;
  // Port 0 lets the system choose a free port; the clients use the one bind() returns.
  options.port = 0;
  options.threads = 64;
  const int port = server.bind(options);
  std::thread serving([&] { server.run(); });
  while (!server.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::atomic<bool> stop{false};
  std::thread alone([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  });
  PullFigures quiet = pullLoop(port, devices[0], stop);
  alone.join();

  // Cleared only after the first timer is joined, so that timer cannot end the second phase.
  stop = false;
  std::atomic<int64_t> pushedRows{0};
  Latencies pushLat;
  std::vector<std::thread> pushers;
  for (int i = 1; i <= kPushers; ++i)
    pushers.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      // Each pusher counts from 0; its own prefix keeps its record ids apart from the other
      // devices'.
      int64_t queueId = 0;
      const std::string prefix = "d" + std::to_string(i);
      while (!stop.load()) {
        // Built before the clock starts, so the push latency leaves out the client's JSON work,
        // though the rows per second include it.
        std::string body = pushBody(prefix, queueId, kBatch);
        auto t0 = Clock::now();
        auto r = c.Post("/api/v1/app/sync/push", devices[static_cast<size_t>(i)].headers(), body, "application/json");
        pushLat.add(since(t0) * 1000);
        if (r && r->status == 200) pushedRows += kBatch;
      }
    });
  auto loadStart = Clock::now();
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  });
  PullFigures loaded = pullLoop(port, devices[0], stop);
  timer.join();
  for (auto& t : pushers) t.join();
  // Taken after the joins, so the time covers pushes that were still in flight when stop was set.
  const double loadSeconds = since(loadStart);
  server.stop();
  serving.join();

  // Runs once the server has stopped, so the two do not compete for the machine.
  const Floor floor = measureFloor(dir + "/floor.db", kPreload);
  const double pushRowsPerSecond = static_cast<double>(pushedRows.load()) / loadSeconds;
  auto report = [&](const char* name, const PullFigures& f) {
    std::printf("%-28s %8.1f pages/s %9.0f records/s  p50 %7.2f ms  p99 %7.2f ms  p50/floor page %5.1fx\n", name,
                static_cast<double>(f.pages) / f.seconds, static_cast<double>(f.records) / f.seconds, f.p50, f.p99,
                f.p50 / floor.pageMs);
  };
  std::printf("store of %d products to start, pages of 500, %d s per phase\n", kPreload, seconds);
  report("pull alone", quiet);
  report("pull while 20 devices push", loaded);
  // The rate ratio is floor over service, the reverse of the latency ratio, so in both a larger
  // number means slower than the floor: 200000 against 10000 rows a second prints 20.0x.
  std::printf("%-28s %9.0f rows/s (%.1f pushes/s of %d)  p99 %7.2f ms  floor/push %5.1fx\n", "push, 20 devices",
              pushRowsPerSecond, pushRowsPerSecond / kBatch, kBatch, pushLat.percentile(0.99),
              floor.insertRowsPerSecond / pushRowsPerSecond);
  std::printf("%-28s %9.0f rows/s inserted, %7.3f ms a page (bare SQLite, same rows and query)\n", "floor",
              floor.insertRowsPerSecond, floor.pageMs);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace kelvane::cloud

int main() { return kelvane::cloud::run(); }
