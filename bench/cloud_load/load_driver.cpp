// The chain-scale load on kelvane-cloud: simulated tills pushing and pulling
// over loopback against one or more running instances, then a convergence
// check, then the floor of the same rows written bare to the same database.
//
// A till here is a small client that speaks the device's push and pull
// (docs/sync.md) and nothing else: it holds its own queue ids, the versions
// it was answered with and the records its pulls gave it. The core's sync
// engine would bring 200 SQLite files and its 1.1 s pause between batches
// into the process; the load is about the service, so the tills only keep
// what the check at the end needs.
//
// Steps:
//   1. one account (the chain) with `stores` stores; every till signs in with
//      its own device id on the instances in turn; each store's first till
//      pushes the store's catalogue (products and a batch each);
//   2. for `seconds`, every till in a loop: a batch of 1-3 sales (lines, and a
//      stock movement per line), now and then a price edit of one of the
//      store's products (which the store's other tills edit too, so some
//      edits conflict) or a delivery (a batch and its movement); push; pull
//      until nothing is left; pause `think` ms;
//   3. with --kill PID, that instance is SIGKILLed half-way: a request that
//      gets no answer goes to the next instance, as a load balancer would
//      send it, with the same body (a push that was committed before the
//      kill is then answered from its receipt);
//   4. every till pulls to the end, and a fresh device of the same account
//      pulls every store from the start: each till must hold exactly the
//      records and versions of its store, every accepted sale and line once
//      with version 1, every accepted edit's version present;
//   5. floor: the same number of rows in the same batches written with bare
//      prepared statements into a table of the service's shape on the same
//      database, and the service's page query run as plain SQL there.
//
// Prints a human summary and writes `key=value` lines to --out for run.sh.
//
//   cloud_load_driver --instance http://127.0.0.1:8001 [--instance ...] [--kill PID]
//                     [--tills 200] [--stores 20] [--seconds 120] [--think 400]
//                     [--floor-sqlite FILE | --floor-postgres URL] [--out FILE] [--label NAME]
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Options {
  std::vector<std::string> instances;  // http://127.0.0.1:PORT
  int killPid = 0;
  int tills = 200;
  int stores = 20;
  double seconds = 120;
  int thinkMs = 400;
  std::string floorSqlite, floorPostgres, out, label = "run";
};

// ---- figures ----

// Latencies in steps of 0.1 ms up to 60 s, counted by 200 threads without
// a lock.
class Histogram {
 public:
  void add(double ms) {
    const size_t step = std::min(counts_.size() - 1, static_cast<size_t>(std::max(0.0, ms) * 10));
    counts_[step].fetch_add(1, std::memory_order_relaxed);
  }
  // The latency that share p of the samples did not exceed, in ms.
  double percentile(double p) const {
    int64_t total = 0;
    for (const auto& c : counts_) total += c.load();
    const int64_t want = static_cast<int64_t>(p * static_cast<double>(total));
    int64_t seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i)
      if ((seen += counts_[i].load()) > want) return static_cast<double>(i) / 10;
    return 0;
  }

 private:
  std::vector<std::atomic<int64_t>> counts_ = std::vector<std::atomic<int64_t>>(600'001);
};

struct Figures {
  std::atomic<int64_t> pushes{0}, pulls{0}, rowsPushed{0}, errors{0}, failovers{0}, conflicts{0};
  Histogram push, pull;
  std::mutex errorMutex;
  std::map<std::string, int> errorKinds;
  void error(const std::string& what) {
    ++errors;
    std::lock_guard<std::mutex> lock(errorMutex);
    if (++errorKinds[what] <= 3) std::fprintf(stderr, "error: %s\n", what.c_str());
  }
};

// ---- the instances, as a load balancer sees them ----

// One keep-alive connection per instance per till; a request that gets no
// answer (or a 502/503 from an instance going away) is sent to the next one.
class Balancer {
 public:
  Balancer(const std::vector<std::string>& urls, size_t first, Figures& figures) : figures_(figures), next_(first) {
    for (const std::string& url : urls) {
      auto c = std::make_unique<httplib::Client>(url);
      c->set_keep_alive(true);
      c->set_tcp_nodelay(true);
      c->set_connection_timeout(2, 0);
      c->set_read_timeout(30, 0);
      clients_.push_back(std::move(c));
    }
  }

  // The answer's status and body; status 0 when no instance answered.
  std::pair<int, Json> post(const std::string& path, const httplib::Headers& headers, const std::string& body) {
    for (size_t attempt = 0; attempt < clients_.size() * 2; ++attempt) {
      httplib::Client& c = *clients_[next_ % clients_.size()];
      auto r = c.Post(("/api/v1" + path).c_str(), headers, body, "application/json");
      if (r && r->status != 502 && r->status != 503) return {r->status, Json::parse(r->body, nullptr, false)};
      ++figures_.failovers;
      ++next_;
      if (attempt + 1 >= clients_.size()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {0, Json()};
  }

 private:
  Figures& figures_;
  std::vector<std::unique_ptr<httplib::Client>> clients_;
  size_t next_;
};

// ---- a till ----

struct Record {
  int64_t version = 0;
  int64_t deleted = 0;
  bool operator==(const Record& o) const { return version == o.version && deleted == o.deleted; }
};
using Holdings = std::map<std::string, Record>;  // "table/id" -> what the cloud said

const std::vector<std::string> kPushedTables = {"products", "stock_batches", "sales", "sale_items", "stock_movements"};

struct Row {
  std::string table, id, operation;
  Json payload;
  int64_t queueId = 0;
};

struct Till {
  int index = 0;
  std::string deviceId, token, storeId;
  std::unique_ptr<Balancer> net;
  std::mt19937_64 rng;
  int64_t queueId = 0;
  int serial = 0;
  // What this till's pulls brought: the store's records as the cloud has them.
  Holdings held;
  std::map<std::string, std::string> windows;  // table -> server_timestamp of the last drained run
  // What this till pushed and was told was accepted.
  std::set<std::string> acceptedSales, acceptedLines;
  std::map<std::string, int64_t> acceptedEdits;  // "products/id" -> version answered
  std::vector<int> batchSizes;                   // rows per accepted push (the floor replays them)
  // The batch on its way: resent as it is, same queue ids, until it is
  // answered, as the device keeps its queue rows until settled.
  std::vector<Row> pending;

  httplib::Headers headers() const {
    return {{"Authorization", "Bearer " + token}, {"X-Store-Id", storeId}, {"X-Device-Id", deviceId},
            {"X-Device-Label", "Load till " + std::to_string(index)}};
  }
  int draw(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
  std::string id(const char* kind) { return deviceId + "-" + kind + "-" + std::to_string(++serial); }
};

std::string stamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
  return buf;
}

// The store's catalogue as every till of the store knows it: product ids
// p-<store>-<n> with a batch b-<store>-<n>, pushed by the store's first till.
constexpr int kProductsPerStore = 40;
std::string productId(const std::string& store, int n) { return "p-" + store + "-" + std::to_string(n); }
std::string batchId(const std::string& store, int n) { return "b-" + store + "-" + std::to_string(n); }

std::vector<Row> catalogue(const std::string& store) {
  std::vector<Row> rows;
  for (int n = 0; n < kProductsPerStore; ++n) {
    rows.push_back({"products", productId(store, n), "INSERT",
                    Json{{"name", "Product " + std::to_string(n)}, {"generic_name", "Generic " + std::to_string(n)},
                         {"selling_price", 200 + 25 * n}, {"reorder_level", 10}, {"requires_prescription", n % 7 == 0},
                         {"is_active", 1}, {"store_id", store}, {"created_at", stamp()}}});
    rows.push_back({"stock_batches", batchId(store, n), "INSERT",
                    Json{{"product_id", productId(store, n)}, {"batch_number", "LOT-" + std::to_string(n)},
                         {"expiry_date", "2028-06-30"}, {"cost_price", 120 + 10 * n}, {"is_active", 1},
                         {"store_id", store}, {"created_at", stamp()}}});
  }
  return rows;
}

std::vector<Row> workBatch(Till& t) {
  std::vector<Row> rows;
  const int sales = 1 + t.draw(3);
  for (int s = 0; s < sales; ++s) {
    const std::string sale = t.id("sale");
    const int lines = 1 + t.draw(4);
    double total = 0;
    std::vector<Row> lineRows;
    for (int l = 0; l < lines; ++l) {
      const int n = t.draw(kProductsPerStore);
      const int qty = 1 + t.draw(3);
      const double price = 200 + 25 * n;
      total += price * qty;
      const std::string line = t.id("line");
      lineRows.push_back({"sale_items", line, "INSERT",
                          Json{{"sale_id", sale}, {"product_id", productId(t.storeId, n)},
                               {"stock_batch_id", batchId(t.storeId, n)}, {"quantity", qty}, {"unit_price", price},
                               {"list_price", price}, {"cost_price", 120 + 10 * n}, {"total_price", price * qty},
                               {"store_id", t.storeId}, {"created_at", stamp()}}});
      lineRows.push_back({"stock_movements", t.id("move"), "INSERT",
                          Json{{"stock_batch_id", batchId(t.storeId, n)}, {"product_id", productId(t.storeId, n)},
                               {"movement_type", "sale"}, {"quantity", -qty}, {"reference_id", sale},
                               {"reference_type", "sale"}, {"movement_date", stamp()}, {"store_id", t.storeId},
                               {"created_at", stamp()}}});
    }
    rows.push_back({"sales", sale, "INSERT",
                    Json{{"transaction_number", sale}, {"subtotal", total}, {"total_amount", total},
                         {"amount_paid", total}, {"change_given", 0}, {"payment_method", t.draw(3) ? "cash" : "card"},
                         {"payment_status", "completed"}, {"transaction_date", stamp()}, {"store_id", t.storeId},
                         {"created_at", stamp()}}});
    rows.insert(rows.end(), lineRows.begin(), lineRows.end());
  }
  const int roll = t.draw(100);
  if (roll < 15) {
    // A price edit against the version this till last pulled: the store's
    // other tills edit the same few products, so some of these conflict.
    const std::string product = productId(t.storeId, t.draw(5));
    auto known = t.held.find("products/" + product);
    const int64_t version = known == t.held.end() ? 1 : known->second.version;
    rows.push_back({"products", product, "UPDATE",
                    Json{{"selling_price", 200 + t.draw(400)}, {"_version", version}, {"updated_at", stamp()}}});
  } else if (roll < 20) {
    const int n = t.draw(kProductsPerStore);
    const std::string batch = t.id("batch");
    rows.push_back({"stock_batches", batch, "INSERT",
                    Json{{"product_id", productId(t.storeId, n)}, {"batch_number", batch}, {"expiry_date", "2028-12-31"},
                         {"cost_price", 130}, {"store_id", t.storeId}, {"created_at", stamp()}}});
    rows.push_back({"stock_movements", t.id("move"), "INSERT",
                    Json{{"stock_batch_id", batch}, {"product_id", productId(t.storeId, n)},
                         {"movement_type", "purchase"}, {"quantity", 24}, {"reference_type", "delivery"},
                         {"movement_date", stamp()}, {"store_id", t.storeId}, {"created_at", stamp()}}});
  }
  return rows;
}

// Pushes `rows` as one batch (queue ids are given once, on the first try);
// returns whether the batch was settled (each row accepted or refused for
// good).
bool push(Till& t, std::vector<Row>& rows, Figures& f, bool timed) {
  Json changes = Json::array();
  std::map<int64_t, const Row*> byQueueId;
  for (Row& r : rows) {
    if (r.queueId == 0) r.queueId = ++t.queueId;
    byQueueId[r.queueId] = &r;
    changes.push_back(Json{{"id", r.queueId}, {"table_name", r.table}, {"record_id", r.id}, {"operation", r.operation},
                           {"payload", r.payload}, {"created_at", stamp()}, {"retry_count", 0},
                           {"last_error", nullptr}, {"next_retry_at", nullptr}});
  }
  const std::string body = Json{{"changes", changes}, {"stock_fingerprint", nullptr}, {"table_fingerprint", nullptr},
                                {"queue_state", nullptr}, {"sync_command_results", Json::array()}}
                               .dump();
  auto t0 = SteadyClock::now();
  auto [status, answer] = t.net->post("/app/sync/push", t.headers(), body);
  if (timed) f.push.add(secondsSince(t0) * 1000);
  if (status != 200 || !answer.is_object() || !answer.value("success", false)) {
    f.error("push answered " + std::to_string(status) + " " + (answer.is_object() ? answer.value("message", "") : ""));
    return false;
  }
  if (timed) ++f.pushes;
  std::set<int64_t> failed;
  for (const Json& miss : answer.value("failed", Json::array())) {
    const int64_t qid = miss.value("id", int64_t{0});
    failed.insert(qid);
    const std::string reason = miss.value("reason", "");
    if (reason == "version_conflict") {
      ++f.conflicts;
    } else {
      f.error("row refused: " + reason);
    }
  }
  for (const auto& [qid, row] : byQueueId) {
    if (failed.count(qid)) continue;
    if (row->table == "sales") t.acceptedSales.insert(row->id);
    if (row->table == "sale_items") t.acceptedLines.insert(row->id);
    if (row->table == "products" && row->operation == "UPDATE") {
      const Json& v = answer["versions"];
      if (v.contains("products") && v["products"].contains(row->id))
        t.acceptedEdits["products/" + row->id] = v["products"][row->id].get<int64_t>();
    }
  }
  t.batchSizes.push_back(static_cast<int>(rows.size()));
  if (timed) f.rowsPushed += static_cast<int64_t>(rows.size());
  return true;
}

// One pull run: pages until no table has more, then every table's window
// moves to the first page's server time.
bool pull(Till& t, Figures& f, bool timed) {
  Json cursors = Json::object();
  std::string firstServerTime;
  for (int page = 0; page < 1000; ++page) {
    Json lastSynced = Json::object();
    for (const auto& [table, at] : t.windows)
      if (!at.empty()) lastSynced[table] = at;
    const std::string body = Json{{"last_synced", lastSynced}, {"page_cursor", cursors}}.dump();
    auto t0 = SteadyClock::now();
    auto [status, answer] = t.net->post("/app/sync/pull", t.headers(), body);
    if (timed) f.pull.add(secondsSince(t0) * 1000);
    if (status != 200 || !answer.is_object() || !answer.contains("changes")) {
      f.error("pull answered " + std::to_string(status) + " " + (answer.is_object() ? answer.value("message", "") : ""));
      return false;
    }
    if (timed) ++f.pulls;
    if (firstServerTime.empty()) firstServerTime = answer.value("server_timestamp", "");
    for (auto it = answer["changes"].begin(); it != answer["changes"].end(); ++it) {
      const Json& records = it.value();
      if (!records.is_array() || records.empty()) continue;
      for (const Json& r : records) {
        Record& held = t.held[it.key() + "/" + r.value("id", "")];
        held.version = r.value("_version", int64_t{0});
        held.deleted = r.value("_deleted", int64_t{0});
      }
      const Json& last = records.back();
      cursors[it.key()] = Json{{"updated_at", last.value("updated_at", "")}, {"id", last.value("id", "")}};
    }
    bool more = false;
    for (auto it = answer["has_more"].begin(); it != answer["has_more"].end(); ++it) {
      if (!t.windows.count(it.key())) t.windows[it.key()] = "";
      more = more || it.value().get<bool>();
    }
    if (!more) {
      for (auto& [table, at] : t.windows) at = firstServerTime;
      return true;
    }
  }
  f.error("pull did not finish in 1000 pages");
  return false;
}

// ---- setup ----

Json postJson(const std::string& url, const std::string& path, const Json& body, const std::string& token = "") {
  httplib::Client c(url);
  c.set_read_timeout(60, 0);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  auto r = c.Post(("/api/v1" + path).c_str(), headers, body.dump(), "application/json");
  return r ? Json::parse(r->body, nullptr, false) : Json();
}

std::string signIn(const std::string& url, const std::string& deviceId) {
  Json login = postJson(url, "/login",
                        Json{{"email", "chain@example.com"}, {"password", "load-test-password"},
                             {"device_name", "Load till"}, {"device_id", deviceId}});
  if (!login.is_object() || !login.contains("token")) {
    std::fprintf(stderr, "sign-in failed: %s\n", login.dump().c_str());
    std::exit(1);
  }
  return login["token"];
}

// ---- the floor ----

struct FloorFigures {
  double rowsPerSecond = 0, pagesPerSecond = 0;
};

std::string floorData(int i) {
  return Json{{"sale_id", "floor-sale-" + std::to_string(i / 4)}, {"product_id", "p-floor-" + std::to_string(i % 40)},
              {"quantity", 1 + i % 3}, {"unit_price", 225.0}, {"total_price", 450.0}, {"store_id", "floor-store"},
              {"created_at", stamp()}}
      .dump();
}

constexpr const char* kFloorPageSql =
    "SELECT table_name, record_id, scope, version, stamp, deleted, name_key, data FROM floor_records"
    " WHERE account_id = ? AND scope = ? AND table_name = ? AND stamp > ? ORDER BY stamp, record_id LIMIT 500";

FloorFigures sqliteFloor(const std::string& path, const std::vector<int>& batches, double pullSeconds) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE floor_records (account_id TEXT NOT NULL, table_name TEXT NOT NULL, record_id TEXT NOT NULL,"
               " scope TEXT NOT NULL, version INTEGER NOT NULL, stamp INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0,"
               " name_key TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, PRIMARY KEY (account_id, table_name, record_id))"
               " WITHOUT ROWID;"
               "CREATE INDEX floor_page ON floor_records(account_id, scope, table_name, stamp, record_id);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO floor_records VALUES ('a', 'sale_items', ?, ?, 1, ?, 0, '', ?)", -1, &ins, nullptr);
  int64_t rows = 0;
  auto start = SteadyClock::now();
  for (int size : batches) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < size; ++i, ++rows) {
      const std::string id = "floor-" + std::to_string(rows), scope = "s" + std::to_string(rows % 20),
                        data = floorData(static_cast<int>(rows));
      sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, scope.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 3, rows);
      sqlite3_bind_text(ins, 4, data.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  FloorFigures out;
  out.rowsPerSecond = static_cast<double>(rows) / std::max(1e-9, secondsSince(start));
  sqlite3_finalize(ins);

  sqlite3_stmt* page = nullptr;
  sqlite3_prepare_v2(db, kFloorPageSql, -1, &page, nullptr);
  int64_t pages = 0, bytes = 0;
  start = SteadyClock::now();
  std::mt19937_64 rng(7);
  while (secondsSince(start) < pullSeconds) {
    const std::string scope = "s" + std::to_string(rng() % 20);
    sqlite3_bind_text(page, 1, "a", -1, SQLITE_STATIC);
    sqlite3_bind_text(page, 2, scope.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(page, 3, "sale_items", -1, SQLITE_STATIC);
    sqlite3_bind_int64(page, 4, rows > 0 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(rows)) : 0);
    while (sqlite3_step(page) == SQLITE_ROW) bytes += sqlite3_column_bytes(page, 7);
    sqlite3_reset(page);
    ++pages;
  }
  out.pagesPerSecond = static_cast<double>(pages) / secondsSince(start);
  sqlite3_finalize(page);
  sqlite3_close(db);
  if (rows > 0 && bytes == 0) std::fprintf(stderr, "floor pages read nothing\n");
  return out;
}

// PostgreSQL takes writes from many connections at once; the floor uses 8,
// each with its share of the batches, each batch one transaction.
FloorFigures postgresFloor(const std::string& url, const std::vector<int>& batches, double pullSeconds) {
  constexpr int kWriters = 8;
  auto connect = [&] {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::fprintf(stderr, "floor: cannot connect: %s", PQerrorMessage(c));
      std::exit(1);
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    return c;
  };
  auto exec = [](PGconn* c, const char* sql) { PQclear(PQexec(c, sql)); };
  PGconn* admin = connect();
  exec(admin,
       "DROP TABLE IF EXISTS floor_records;"
       "CREATE TABLE floor_records (account_id TEXT NOT NULL, table_name TEXT NOT NULL, record_id TEXT NOT NULL,"
       " scope TEXT NOT NULL, version BIGINT NOT NULL, stamp BIGINT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0,"
       " name_key TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, PRIMARY KEY (account_id, table_name, record_id));"
       "CREATE INDEX floor_page ON floor_records(account_id, scope, table_name, stamp, record_id);");
  std::atomic<int64_t> total{0};
  auto start = SteadyClock::now();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      PGconn* c = connect();
      PQclear(PQprepare(c, "ins", "INSERT INTO floor_records VALUES ('a', 'sale_items', $1, $2, 1, $3, 0, '', $4)", 4,
                        nullptr));
      int64_t n = 0;
      for (size_t b = static_cast<size_t>(w); b < batches.size(); b += kWriters) {
        exec(c, "BEGIN");
        for (int i = 0; i < batches[b]; ++i, ++n) {
          const int64_t k = n * kWriters + w;
          const std::string id = "floor-" + std::to_string(k), scope = "s" + std::to_string(k % 20),
                            stampText = std::to_string(k), data = floorData(static_cast<int>(k));
          const char* values[] = {id.c_str(), scope.c_str(), stampText.c_str(), data.c_str()};
          PGresult* r = PQexecPrepared(c, "ins", 4, values, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_COMMAND_OK) std::fprintf(stderr, "floor insert: %s", PQerrorMessage(c));
          PQclear(r);
        }
        exec(c, "COMMIT");
      }
      total += n;
      PQfinish(c);
    });
  }
  for (auto& w : writers) w.join();
  FloorFigures out;
  out.rowsPerSecond = static_cast<double>(total.load()) / std::max(1e-9, secondsSince(start));

  std::string sql = kFloorPageSql;
  for (int i = 1; i <= 4; ++i) sql.replace(sql.find('?'), 1, "$" + std::to_string(i));
  PQclear(PQprepare(admin, "page", sql.c_str(), 4, nullptr));
  int64_t pages = 0;
  std::mt19937_64 rng(7);
  start = SteadyClock::now();
  while (secondsSince(start) < pullSeconds) {
    const std::string scope = "s" + std::to_string(rng() % 20);
    const std::string from = std::to_string(total > 0 ? rng() % static_cast<uint64_t>(total.load()) : 0);
    const char* values[] = {"a", scope.c_str(), "sale_items", from.c_str()};
    PQclear(PQexecPrepared(admin, "page", 4, values, nullptr, nullptr, 0));
    ++pages;
  }
  out.pagesPerSecond = static_cast<double>(pages) / secondsSince(start);
  exec(admin, "DROP TABLE floor_records");
  PQfinish(admin);
  return out;
}

// ---- the run ----

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

int run(const Options& o) {
  Figures f;
  const std::string& first = o.instances.front();
  Json owner = postJson(first, "/register",
                        Json{{"first_name", "Chain"}, {"email", "chain@example.com"}, {"password", "load-test-password"},
                             {"store_name", "Store 0"}, {"device_id", "LOAD-OWNER"}});
  if (!owner.is_object() || !owner.contains("store")) {
    std::fprintf(stderr, "registration failed: %s\n", owner.dump().c_str());
    return 1;
  }
  const std::string ownerToken = owner["token"];
  std::vector<std::string> storeIds = {owner["store"]["id"].get<std::string>()};
  for (int s = 1; s < o.stores; ++s) {
    Json store = postJson(first, "/stores", Json{{"name", "Store " + std::to_string(s)}}, ownerToken);
    const Json& id = store.contains("id") ? store["id"] : store.contains("store") ? store["store"]["id"] : Json();
    if (!id.is_string()) {
      std::fprintf(stderr, "store creation failed: %s\n", store.dump().c_str());
      return 1;
    }
    storeIds.push_back(id);
  }

  std::vector<std::unique_ptr<Till>> tills;
  for (int i = 0; i < o.tills; ++i) {
    auto t = std::make_unique<Till>();
    t->index = i;
    char name[32];
    std::snprintf(name, sizeof name, "LOAD-TILL-%03d", i);
    t->deviceId = name;
    t->storeId = storeIds[static_cast<size_t>(i % o.stores)];
    t->rng.seed(1000 + static_cast<uint64_t>(i));
    t->net = std::make_unique<Balancer>(o.instances, static_cast<size_t>(i) % o.instances.size(), f);
    tills.push_back(std::move(t));
  }
  auto setupStart = SteadyClock::now();
  {
    std::vector<std::thread> workers;
    std::atomic<size_t> nextTill{0};
    for (int w = 0; w < 16; ++w)
      workers.emplace_back([&] {
        for (size_t i; (i = nextTill++) < tills.size();)
          tills[i]->token = signIn(o.instances[i % o.instances.size()], tills[i]->deviceId);
      });
    for (auto& w : workers) w.join();
  }
  for (int s = 0; s < o.stores && s < o.tills; ++s) {
    std::vector<Row> rows = catalogue(tills[static_cast<size_t>(s)]->storeId);
    for (size_t from = 0; from < rows.size(); from += 40) {  // a device sends at most 50 rows a batch
      std::vector<Row> part(rows.begin() + static_cast<long>(from),
                            rows.begin() + static_cast<long>(std::min(rows.size(), from + 40)));
      if (!push(*tills[static_cast<size_t>(s)], part, f, false)) return 1;
    }
  }
  std::printf("%s: %zu instances, %d tills in %d stores, set up in %.1f s\n", o.label.c_str(), o.instances.size(),
              o.tills, o.stores, secondsSince(setupStart));
  std::fflush(stdout);

  // The load.
  std::atomic<bool> stop{false};
  auto start = SteadyClock::now();
  std::vector<std::thread> workers;
  for (auto& till : tills)
    workers.emplace_back([&, t = till.get()] {
      pull(*t, f, true);
      while (!stop) {
        if (t->pending.empty()) t->pending = workBatch(*t);
        if (push(*t, t->pending, f, true)) t->pending.clear();
        pull(*t, f, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(o.thinkMs / 2 + t->draw(o.thinkMs + 1)));
      }
    });
  bool killed = false;
  int64_t pushesAtKill = 0;
  while (secondsSince(start) < o.seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (o.killPid > 0 && !killed && secondsSince(start) >= o.seconds / 2) {
      ::kill(o.killPid, SIGKILL);
      killed = true;
      pushesAtKill = f.pushes.load();
      std::printf("  %.0f s: SIGKILL to instance pid %d (%lld pushes so far)\n", secondsSince(start), o.killPid,
                  static_cast<long long>(pushesAtKill));
      std::fflush(stdout);
    }
  }
  stop = true;
  for (auto& w : workers) w.join();
  const double elapsed = secondsSince(start);

  // Convergence: every till drains, then a fresh device reads every store.
  int diverged = 0;
  for (auto& t : tills) {
    if (!t->pending.empty() && push(*t, t->pending, f, false)) t->pending.clear();
    pull(*t, f, false);
  }
  std::map<std::string, Holdings> truth;  // store -> records
  {
    Till checker;
    checker.deviceId = "LOAD-CHECKER";
    checker.token = signIn(first, checker.deviceId);
    checker.net = std::make_unique<Balancer>(std::vector<std::string>{first}, 0, f);
    for (const std::string& store : storeIds) {
      checker.storeId = store;
      checker.held.clear();
      checker.windows.clear();
      if (!pull(checker, f, false)) return 1;
      truth[store] = checker.held;
    }
  }
  int64_t sales = 0, lines = 0, missingSales = 0, doubledSales = 0, missingLines = 0, lostEdits = 0;
  std::map<std::string, std::set<std::string>> salesByStore;
  for (auto& t : tills) {
    const Holdings& want = truth[t->storeId];
    if (t->held != want) {
      ++diverged;
      if (diverged <= 3) {
        size_t onlyHere = 0, onlyThere = 0, differ = 0;
        for (const auto& [k, v] : t->held) {
          auto it = want.find(k);
          if (it == want.end()) ++onlyHere; else if (!(it->second == v)) ++differ;
        }
        for (const auto& [k, v] : want) onlyThere += t->held.count(k) ? 0 : 1;
        std::fprintf(stderr, "till %d diverged: %zu only on the till, %zu only in the cloud, %zu differ\n", t->index,
                     onlyHere, onlyThere, differ);
      }
    }
    for (const std::string& s : t->acceptedSales) {
      ++sales;
      salesByStore[t->storeId].insert(s);
      auto it = want.find("sales/" + s);
      if (it == want.end()) ++missingSales;
      else if (it->second.version != 1) ++doubledSales;
    }
    for (const std::string& l : t->acceptedLines) {
      ++lines;
      auto it = want.find("sale_items/" + l);
      if (it == want.end() || it->second.version != 1) ++missingLines;
    }
    for (const auto& [key, version] : t->acceptedEdits) {
      auto it = want.find(key);
      if (it == want.end() || it->second.version < version) ++lostEdits;
    }
  }
  // No sale in the cloud that no till pushed (a doubled one would have a new id).
  int64_t strangerSales = 0;
  for (const auto& [store, records] : truth)
    for (const auto& [key, record] : records)
      if (key.rfind("sales/", 0) == 0 && !salesByStore[store].count(key.substr(6))) ++strangerSales;
  const bool converged = diverged == 0 && missingSales == 0 && doubledSales == 0 && missingLines == 0 &&
                         lostEdits == 0 && strangerSales == 0;

  // The floor, on the same database, from the same batches.
  std::vector<int> batches;
  for (auto& t : tills) batches.insert(batches.end(), t->batchSizes.begin(), t->batchSizes.end());
  FloorFigures floor;
  if (!o.floorSqlite.empty()) floor = sqliteFloor(o.floorSqlite, batches, 5);
  if (!o.floorPostgres.empty()) floor = postgresFloor(o.floorPostgres, batches, 5);

  const double pushesPerSecond = static_cast<double>(f.pushes) / elapsed;
  const double pullsPerSecond = static_cast<double>(f.pulls) / elapsed;
  const double rowsPerSecond = static_cast<double>(f.rowsPushed) / elapsed;
  std::map<std::string, std::string> result = {
      {"label", o.label},
      {"instances", std::to_string(o.instances.size())},
      {"tills", std::to_string(o.tills)},
      {"seconds", std::to_string(static_cast<int>(elapsed))},
      {"pushes_per_s", std::to_string(static_cast<int>(pushesPerSecond))},
      {"pulls_per_s", std::to_string(static_cast<int>(pullsPerSecond))},
      {"rows_per_s", std::to_string(static_cast<int>(rowsPerSecond))},
      {"push_p50_ms", fixed(f.push.percentile(0.5), 1)},
      {"push_p99_ms", fixed(f.push.percentile(0.99), 1)},
      {"pull_p50_ms", fixed(f.pull.percentile(0.5), 1)},
      {"pull_p99_ms", fixed(f.pull.percentile(0.99), 1)},
      {"errors", std::to_string(f.errors.load())},
      {"failovers", std::to_string(f.failovers.load())},
      {"conflicts", std::to_string(f.conflicts.load())},
      {"killed", killed ? "1 at " + std::to_string(static_cast<int>(o.seconds / 2)) + " s" : "none"},
      {"pushes_after_kill", killed ? std::to_string(f.pushes.load() - pushesAtKill) : "-"},
      {"sales", std::to_string(sales)},
      {"lines", std::to_string(lines)},
      {"converged", converged ? "yes" : "NO"},
      {"floor_rows_per_s", std::to_string(static_cast<int>(floor.rowsPerSecond))},
      {"rows_over_floor", floor.rowsPerSecond > 0 ? fixed(rowsPerSecond / floor.rowsPerSecond, 3) : "-"},
      {"floor_pages_per_s", std::to_string(static_cast<int>(floor.pagesPerSecond))},
      {"pulls_over_floor", floor.pagesPerSecond > 0 ? fixed(pullsPerSecond / floor.pagesPerSecond, 3) : "-"},
  };
  std::printf("  %.0f s: %lld pushes (%.0f/s, %.0f rows/s), %lld pulls (%.0f/s); push p50 %s ms p99 %s ms, pull p50 %s "
              "ms p99 %s ms; %lld errors, %lld failovers, %lld version conflicts\n",
              elapsed, static_cast<long long>(f.pushes.load()), pushesPerSecond, rowsPerSecond,
              static_cast<long long>(f.pulls.load()), pullsPerSecond, result["push_p50_ms"].c_str(),
              result["push_p99_ms"].c_str(), result["pull_p50_ms"].c_str(), result["pull_p99_ms"].c_str(),
              static_cast<long long>(f.errors.load()), static_cast<long long>(f.failovers.load()),
              static_cast<long long>(f.conflicts.load()));
  std::printf("  convergence: %s (%d tills diverged; %lld sales, %lld missing, %lld written twice, %lld unknown; "
              "%lld lines, %lld missing; %lld accepted edits lost)\n",
              converged ? "yes" : "NO", diverged, static_cast<long long>(sales), static_cast<long long>(missingSales),
              static_cast<long long>(doubledSales), static_cast<long long>(strangerSales),
              static_cast<long long>(lines), static_cast<long long>(missingLines), static_cast<long long>(lostEdits));
  std::printf("  floor: %.0f rows/s bare (service %s of it), page query %.0f/s bare (pulls %s of it)\n",
              floor.rowsPerSecond, result["rows_over_floor"].c_str(), floor.pagesPerSecond,
              result["pulls_over_floor"].c_str());
  if (!o.out.empty()) {
    std::ofstream out(o.out);
    for (const auto& [k, v] : result) out << k << "=" << v << "\n";
  }
  return converged ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  auto need = [&](int& i) -> std::string {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", argv[i]);
      std::exit(2);
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--instance") o.instances.push_back(need(i));
    else if (a == "--kill") o.killPid = std::atoi(need(i).c_str());
    else if (a == "--tills") o.tills = std::max(1, std::atoi(need(i).c_str()));
    else if (a == "--stores") o.stores = std::max(1, std::atoi(need(i).c_str()));
    else if (a == "--seconds") o.seconds = std::max(1.0, std::atof(need(i).c_str()));
    else if (a == "--think") o.thinkMs = std::max(0, std::atoi(need(i).c_str()));
    else if (a == "--floor-sqlite") o.floorSqlite = need(i);
    else if (a == "--floor-postgres") o.floorPostgres = need(i);
    else if (a == "--out") o.out = need(i);
    else if (a == "--label") o.label = need(i);
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  for (const std::string& url : o.instances)
    if (url.rfind("http://127.0.0.1:", 0) != 0) {
      std::fprintf(stderr, "instances must be on loopback (http://127.0.0.1:PORT): %s\n", url.c_str());
      return 2;
    }
  if (o.instances.empty()) {
    std::fprintf(stderr, "usage: cloud_load_driver --instance http://127.0.0.1:PORT [...] (see the source)\n");
    return 2;
  }
  return run(o);
}
