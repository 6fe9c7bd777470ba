// Convergence under faults: the real kelvane-cloud on a loopback port, three
// tills of one store (separate database files, written through the core's
// write path, synced by the device's sync engine), and a fault layer between
// each till's cloud client and the socket that drops requests, drops answers
// after the service committed, sends requests twice, delays them and answers
// 503, all drawn from one seed.
//
// Each round every till works "offline" (new products, edits of products the
// tills share, categories under shared names, stock batches and movements,
// sales of one line, deletes), then the tills sync in a random order with
// faults on. After the last round the faults stop and every till syncs
// twice. Then: every till's rows equal the cloud's row for row (device-local
// columns aside), no queued change is left, nothing created anywhere is
// missing, no category name is held twice, every sale has its line and
// movement once, every batch holds what its ledger adds up to, and a product
// edited on two tills in one round left a recorded conflict.
//
// KELVANE_SYNC_ROUNDS (default 4) and KELVANE_SYNC_SEED (default: from the
// clock) choose the run; the seed is printed with every failure. With
// KELVANE_TEST_DATABASE_URL set (a PostgreSQL server), the cloud runs on a
// fresh database of that server instead of a SQLite file.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "platform/native/curl_http_client.h"
#include "store/write_path.h"
#include "sync/api_client.h"
#include "sync/sync_engine.h"

#ifndef KELVANE_CLOUD_BINARY
#define KELVANE_CLOUD_BINARY ""
#endif

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

int64_t envNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// A PostgreSQL database made for one test and dropped after it, on the
// server KELVANE_TEST_DATABASE_URL names.
class ScratchPostgres {
 public:
  explicit ScratchPostgres(const std::string& serverUrl) : serverUrl_(serverUrl) {
    std::random_device seed;
    name_ = "kelvane_convergence_" + std::to_string((static_cast<uint64_t>(seed()) << 32) ^ seed());
    admin("CREATE DATABASE " + name_);
  }
  ~ScratchPostgres() { admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  ScratchPostgres(const ScratchPostgres&) = delete;
  ScratchPostgres& operator=(const ScratchPostgres&) = delete;

  // The server's URL with this database's name in place of its own.
  std::string url() const {
    const size_t query = serverUrl_.find('?');
    const size_t slash = serverUrl_.rfind('/', query);
    return serverUrl_.substr(0, slash + 1) + name_ + (query == std::string::npos ? "" : serverUrl_.substr(query));
  }

 private:
  void admin(const std::string& sql) const {
    PGconn* c = PQconnectdb(serverUrl_.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
      PQclear(r);
    } else {
      ADD_FAILURE() << "cannot reach the test database server: " << PQerrorMessage(c);
    }
    PQfinish(c);
  }

  std::string serverUrl_;
  std::string name_;
};

// The service binary on its own database (a SQLite file, or a PostgreSQL
// URL handed over in the environment so it stays out of the process list),
// without rate limits (the tills do not pause between batches here),
// stopped with SIGTERM.
class Cloud {
 public:
  Cloud(const std::string& binary, const std::string& dbPath, const std::string& postgresUrl)
      : dbPath_(dbPath), postgresUrl_(postgresUrl), port_(freePort()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("KELVANE_CLOUD_DATABASE_URL=", 0) != 0) env.emplace_back(*e);
    if (!postgresUrl.empty()) env.push_back("KELVANE_CLOUD_DATABASE_URL=" + postgresUrl);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string port = std::to_string(port_);
    std::vector<std::string> args = {binary, "--port", port, "--no-rate-limits"};
    if (postgresUrl.empty()) args.insert(args.end(), {"--db", dbPath});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    httplib::Client c("127.0.0.1", port_);
    for (int i = 0; i < 300; ++i) {
      if (auto r = c.Get("/api/v1/health"); r && r->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Cloud() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  Json post(const std::string& path, const Json& body) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post(("/api/v1" + path).c_str(), body.dump(), "application/json");
    return r ? Json::parse(r->body, nullptr, false) : Json();
  }
  // The cloud's records of one table, read from its database while the
  // service runs (WAL lets a second reader into the SQLite file).
  std::map<std::string, Json> records(const std::string& table) {
    return postgresUrl_.empty() ? sqliteRecords(table) : postgresRecords(table);
  }

 private:
  static constexpr const char* kRecordsSql =
      "SELECT record_id, version, deleted, data FROM sync_records WHERE table_name = ";

  static void add(std::map<std::string, Json>& out, const char* id, int64_t version, int64_t deleted, const char* data) {
    Json row = Json::parse(data);
    row["_version"] = version;
    row["_deleted"] = deleted;
    out[id] = row;
  }

  std::map<std::string, Json> sqliteRecords(const std::string& table) {
    std::map<std::string, Json> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (std::string(kRecordsSql) + "?").c_str(), -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      add(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_int64(stmt, 1),
          sqlite3_column_int64(stmt, 2), reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  std::map<std::string, Json> postgresRecords(const std::string& table) {
    std::map<std::string, Json> out;
    PGconn* c = PQconnectdb(postgresUrl_.c_str());
    const char* values[] = {table.c_str()};
    PGresult* r = PQexecParams(c, (std::string(kRecordsSql) + "$1").c_str(), 1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) ADD_FAILURE() << "reading the cloud's " << table << ": " << PQerrorMessage(c);
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
      add(out, PQgetvalue(r, i, 0), std::strtoll(PQgetvalue(r, i, 1), nullptr, 10),
          std::strtoll(PQgetvalue(r, i, 2), nullptr, 10), PQgetvalue(r, i, 3));
    PQclear(r);
    PQfinish(c);
    return out;
  }

  std::string dbPath_;
  std::string postgresUrl_;
  int port_;
  pid_t pid_ = -1;
};

// Between a till's client and libcurl: the network misbehaving, by seed.
class FaultyNetwork final : public platform::HttpClient {
 public:
  FaultyNetwork(platform::HttpClient& inner, uint64_t seed) : inner_(inner), rng_(seed) {}
  bool faults = true;
  std::map<std::string, int> counts;

  platform::HttpResponse send(const platform::HttpRequest& request) override {
    if (!faults) return inner_.send(request);
    int roll = draw(100);
    if (roll < 6) return fail("dropped request");
    if (roll < 12) {
      inner_.send(request);  // the service commits; the answer is lost
      return fail("dropped answer");
    }
    if (roll < 18) {
      ++counts["duplicated"];
      inner_.send(request);
      return inner_.send(request);
    }
    if (roll < 22) {
      ++counts["503"];
      return platform::HttpResponse{503, {{"Content-Type", "application/json"}},
                                    R"({"message":"Service unavailable.","code":"unavailable","status":503})"};
    }
    if (roll < 30) {
      ++counts["delayed"];
      std::this_thread::sleep_for(std::chrono::milliseconds(draw(20)));
    }
    return inner_.send(request);
  }

 private:
  int draw(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(rng_() % static_cast<uint64_t>(n));
  }
  platform::HttpResponse fail(const std::string& what) {
    ++counts[what];
    throw platform::NetworkError(platform::NetworkFailure::Failed, "Failed to fetch (" + what + ")");
  }
  platform::HttpClient& inner_;
  std::mutex mutex_;
  std::mt19937_64 rng_;
};

struct Till {
  platform::FakeClock clock;
  platform::SeededRandom random;
  platform::FakeKeyValueStorage localStorage, sessionStorage;
  platform::FakeCredentialStore credentials;
  platform::PosixFiles files;
  platform::RecordingCrashReporter crashReporter;
  platform::CurlHttpClient curl;
  FaultyNetwork network;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<SyncEngine> engine;

  Till(uint64_t seed, const std::string& path, const std::string& baseUrl, const std::string& token,
       const std::string& storeId)
      : random(seed), network(curl, seed ^ 0x9e3779b97f4a7c15ULL) {
    platform::Platform ports{clock, random, localStorage, sessionStorage, credentials, files, crashReporter};
    db = std::make_unique<store::Database>(ports, path);
    db->initDatabase();
    db->setActiveStoreId(storeId);
    db->execute("INSERT INTO stores (id, name, _synced) VALUES (?, 'Main', 1)", Json::array({storeId}));
    api = std::make_unique<ApiClient>(ApiClientSetup{
        .ports = ports, .http = network, .sleep = [](int64_t) {}, .background = [](std::function<void()> t) { t(); }});
    api->setBaseURL(baseUrl);
    api->setToken(token);
    engine = std::make_unique<SyncEngine>(SyncEngineSetup{.db = *db, .api = *api, .pause = [](int64_t) {}});
  }
};

// Columns that are the device's own and never travel.
bool deviceLocal(const std::string& table, const std::string& column) {
  if (column == "_synced" || column == "_synced_at") return true;
  return table == "stock_batches" && column == "quantity";
}

bool sameValue(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 1e-9;
  if (a.is_boolean() || b.is_boolean()) return (a.is_boolean() ? a.get<bool>() : a == 1) == (b.is_boolean() ? b.get<bool>() : b == 1);
  return a == b;
}

class Convergence : public ::testing::Test {
 protected:
  const std::vector<std::string> kTables = {"products", "categories", "stock_batches", "stock_movements", "sales",
                                            "sale_items"};
  const std::vector<std::string> kCategoryNames = {"Pain Relief", "Antibiotics", "Vitamins", "Skin Care"};

  uint64_t seed = static_cast<uint64_t>(envNumber(
      "KELVANE_SYNC_SEED", std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()));
  int rounds = static_cast<int>(envNumber("KELVANE_SYNC_ROUNDS", 4));
  std::mt19937_64 rng{seed};
  platform::TempDir dir;
  std::unique_ptr<ScratchPostgres> postgres;  // set when the cloud runs on PostgreSQL
  std::unique_ptr<Cloud> cloud;
  std::vector<std::unique_ptr<Till>> tills;
  std::string storeId;
  std::set<std::string> created;              // ids created on any till (products, batches, movements)
  std::set<std::string> editedOnTwo;          // products edited on two tills within one round
  int serial = 0;

  int draw(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

  void SetUp() override {
    if (std::string(KELVANE_CLOUD_BINARY).empty()) GTEST_SKIP() << "kelvane-cloud is not built";
    inventory::registerWriteRules();
    const char* server = std::getenv("KELVANE_TEST_DATABASE_URL");
    if (server && *server) postgres = std::make_unique<ScratchPostgres>(server);
    cloud = std::make_unique<Cloud>(KELVANE_CLOUD_BINARY, dir.file("cloud.db"), postgres ? postgres->url() : "");
    Json owner = cloud->post("/register", Json{{"first_name", "Ada"}, {"email", "owner@example.com"},
                                               {"password", "correct horse"}, {"store_name", "Ada Pharmacy"},
                                               {"device_id", "KLV-OWNER0001"}});
    ASSERT_TRUE(owner.contains("store")) << owner.dump();
    storeId = owner["store"]["id"];
    for (int i = 0; i < 3; ++i) {
      std::string deviceId = "KLV-TILL0000" + std::to_string(i + 1);
      Json login = cloud->post("/login", Json{{"email", "owner@example.com"}, {"password", "correct horse"},
                                              {"device_name", "Client App"}, {"device_id", deviceId}});
      ASSERT_TRUE(login.contains("token")) << login.dump();
      tills.push_back(std::make_unique<Till>(seed * 31 + static_cast<uint64_t>(i), dir.file("till" + std::to_string(i) + ".db"),
                                             cloud->baseUrl(), login["token"], storeId));
    }
  }

  Json liveIds(Till& t, const std::string& table) {
    return t.db->query("SELECT id FROM " + table + " WHERE COALESCE(_deleted, 0) = 0 ORDER BY id");
  }
  std::string pick(Till& t, const std::string& table) {
    Json ids = liveIds(t, table);
    return ids.empty() ? std::string() : ids[static_cast<size_t>(draw(static_cast<int>(ids.size())))]["id"].get<std::string>();
  }

  // One random piece of offline work on till `i`; returns the product it
  // edited, if any.
  std::string work(size_t i) {
    Till& t = *tills[i];
    const std::string tag = "t" + std::to_string(i) + "-" + std::to_string(++serial);
    try {
      switch (draw(8)) {
        case 0:
        case 1: {
          std::string id = store::insert(*t.db, "products", Json{{"name", "Product " + tag}, {"selling_price", 100 + draw(900)}});
          created.insert(id);
          return std::string();
        }
        case 2: {
          std::string id = pick(t, "products");
          if (!id.empty()) store::update(*t.db, "products", id, Json{{"selling_price", 100 + draw(900)}});
          return id;
        }
        case 3: {
          std::string category = kCategoryNames[static_cast<size_t>(draw(static_cast<int>(kCategoryNames.size())))];
          if (t.db->query("SELECT 1 FROM categories WHERE name = ? AND COALESCE(_deleted, 0) = 0", Json::array({category})).empty())
            store::insert(*t.db, "categories", Json{{"name", category}});
          return std::string();
        }
        case 4: {
          std::string product = pick(t, "products");
          if (product.empty()) return std::string();
          std::string batch = store::insert(*t.db, "stock_batches", Json{{"product_id", product}, {"batch_number", tag}, {"cost_price", 50}});
          std::string movement = store::insert(*t.db, "stock_movements",
                                               Json{{"stock_batch_id", batch}, {"product_id", product},
                                                    {"movement_type", "purchase"}, {"quantity", 5 + draw(20)}});
          created.insert(batch);
          created.insert(movement);
          return std::string();
        }
        case 5: {
          std::string batch = pick(t, "stock_batches");
          if (batch.empty()) return std::string();
          Json b = t.db->query("SELECT product_id FROM stock_batches WHERE id = ?", Json::array({batch}))[0];
          std::string movement = store::insert(*t.db, "stock_movements",
                                               Json{{"stock_batch_id", batch}, {"product_id", b["product_id"]},
                                                    {"movement_type", "adjustment"}, {"quantity", draw(7) - 3}});
          created.insert(movement);
          return std::string();
        }
        case 6: {
          // A sale of one line from a batch with stock: the sale, its line
          // and the movement that takes the stock, in one transaction.
          Json batches = t.db->query("SELECT id, product_id FROM stock_batches WHERE quantity >= 1 AND COALESCE(_deleted, 0) = 0");
          if (batches.empty()) return std::string();
          const Json b = batches[static_cast<size_t>(draw(static_cast<int>(batches.size())))];
          const int quantity = 1;
          const int price = 100 + draw(900);
          t.db->transaction([&] {
            std::string sale = store::insert(*t.db, "sales", Json{{"transaction_number", "TX-" + tag}, {"subtotal", price},
                                                                 {"total_amount", price}});
            created.insert(sale);
            created.insert(store::insert(*t.db, "sale_items", Json{{"sale_id", sale}, {"product_id", b["product_id"]},
                                                                   {"quantity", quantity}, {"unit_price", price},
                                                                   {"total_price", price * quantity}}));
            created.insert(store::insert(*t.db, "stock_movements",
                                         Json{{"stock_batch_id", b["id"]}, {"product_id", b["product_id"]},
                                              {"movement_type", "sale"}, {"quantity", -quantity},
                                              {"reference_id", sale}, {"reference_type", "sale"}}));
          });
          return std::string();
        }
        default: {
          if (draw(3) != 0) return std::string();
          // Only rows the cloud holds: a row created and deleted between two
          // syncs never reaches it, which is not a lost change.
          Json synced = t.db->query("SELECT id FROM products WHERE _synced = 1 AND COALESCE(_deleted, 0) = 0 ORDER BY id");
          if (synced.empty()) return std::string();
          store::softDelete(*t.db, "products", synced[static_cast<size_t>(draw(static_cast<int>(synced.size())))]["id"]);
          return std::string();
        }
      }
    } catch (const std::exception& e) {
      // A write the core refuses (a rule of its own) is not a sync fault.
      return std::string();
    }
  }

  void syncAll(bool faults, bool shuffled) {
    std::vector<size_t> order = {0, 1, 2};
    if (shuffled) std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      tills[i]->network.faults = faults;
      SyncOptions options;
      options.manual = !faults;
      tills[i]->engine->sync(options);
    }
  }

  std::string context() const { return "seed " + std::to_string(seed) + " (KELVANE_SYNC_SEED=" + std::to_string(seed) + ")"; }
};

TEST_F(Convergence, ThreeTillsEndWithTheSameBooksWhateverTheNetworkDid) {
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, std::set<size_t>> editors;
    for (size_t i = 0; i < tills.size(); ++i) {
      int n = 3 + draw(6);
      for (int k = 0; k < n; ++k) {
        std::string edited = work(i);
        if (!edited.empty()) editors[edited].insert(i);
      }
    }
    for (const auto& [id, who] : editors)
      if (who.size() > 1) editedOnTwo.insert(id);
    for (auto& t : tills) t->clock.advance(2LL * 60 * 60 * 1000);  // every back-off has run out
    syncAll(true, true);
    if (draw(2) == 0) syncAll(true, true);
  }
  syncAll(false, false);
  syncAll(false, false);

  SCOPED_TRACE(context());
  for (size_t i = 0; i < tills.size(); ++i) {
    Till& t = *tills[i];
    SCOPED_TRACE("till " + std::to_string(i));
    EXPECT_EQ(t.db->query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"], 0) << "changes left unsent";

    for (const std::string& table : kTables) {
      std::map<std::string, Json> cloudRows = cloud->records(table);
      Json local = t.db->query("SELECT * FROM " + table + " WHERE store_id = ? OR store_id IS NULL", Json::array({storeId}));
      std::set<std::string> localIds;
      for (const Json& row : local) {
        const std::string id = row["id"];
        localIds.insert(id);
        auto found = cloudRows.find(id);
        if (found == cloudRows.end()) {
          ADD_FAILURE() << table << "/" << id << " is on the till but not in the cloud";
          continue;
        }
        for (auto it = found->second.begin(); it != found->second.end(); ++it) {
          if (deviceLocal(table, it.key()) || !row.contains(it.key())) continue;
          EXPECT_TRUE(sameValue(row[it.key()], it.value()))
              << table << "/" << id << "." << it.key() << ": till " << row[it.key()] << ", cloud " << it.value();
        }
      }
      for (const auto& [id, record] : cloudRows)
        EXPECT_TRUE(localIds.count(id)) << table << "/" << id << " is in the cloud but not on the till";
    }

    for (const std::string& id : created)
      EXPECT_FALSE(t.db->query("SELECT 1 FROM products WHERE id = ? UNION ALL SELECT 1 FROM stock_batches WHERE id = ?"
                               " UNION ALL SELECT 1 FROM stock_movements WHERE id = ? UNION ALL SELECT 1 FROM sales WHERE id = ?"
                               " UNION ALL SELECT 1 FROM sale_items WHERE id = ?",
                               Json::array({id, id, id, id, id}))
                       .empty())
          << id << " was created on a till and is missing here";

    Json sales = t.db->query(
        "SELECT s.id FROM sales s WHERE (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) <> 1"
        " OR (SELECT COUNT(*) FROM stock_movements m WHERE m.reference_id = s.id) <> 1");
    EXPECT_EQ(sales, Json::array()) << "a sale without exactly its one line and one movement";

    Json names = t.db->query(
        "SELECT lower(trim(name)) AS k, COUNT(*) AS n FROM categories WHERE COALESCE(_deleted, 0) = 0 GROUP BY k HAVING n > 1");
    EXPECT_EQ(names, Json::array()) << "a category name held twice";

    Json ledger = t.db->query(
        "SELECT b.id, b.quantity, MAX(0, COALESCE((SELECT SUM(m.quantity) FROM stock_movements m"
        " WHERE m.stock_batch_id = b.id AND COALESCE(m._deleted, 0) = 0), 0)) AS ledger"
        " FROM stock_batches b WHERE COALESCE(b._deleted, 0) = 0");
    for (const Json& b : ledger) EXPECT_EQ(b["quantity"], b["ledger"]) << "batch " << b["id"] << " differs from its ledger";
  }

  for (const std::string& id : editedOnTwo) {
    bool recorded = false;
    for (auto& t : tills)
      recorded = recorded || !t->db->query("SELECT 1 FROM _sync_conflicts WHERE table_name = 'products' AND record_id = ?",
                                           Json::array({id}))
                                  .empty();
    EXPECT_TRUE(recorded) << "product " << id << " was edited on two tills in one round and no conflict was recorded";
  }

  std::map<std::string, int> faults;
  for (auto& t : tills)
    for (const auto& [what, n] : t->network.counts) faults[what] += n;
  std::string summary;
  for (const auto& [what, n] : faults) summary += " " + what + "=" + std::to_string(n);
  int64_t conflicts = 0;
  for (auto& t : tills) conflicts += t->db->query("SELECT COUNT(*) AS n FROM _sync_conflicts")[0]["n"].get<int64_t>();
  std::printf("convergence: %s, cloud on %s, %d rounds, cloud rows products=%zu categories=%zu batches=%zu movements=%zu sales=%zu, "
              "edited on two tills=%zu, conflicts recorded=%lld, faults:%s\n",
              context().c_str(), postgres ? "PostgreSQL" : "SQLite", rounds, cloud->records("products").size(), cloud->records("categories").size(),
              cloud->records("stock_batches").size(), cloud->records("stock_movements").size(),
              cloud->records("sales").size(), editedOnTwo.size(),
              static_cast<long long>(conflicts), summary.c_str());
}

// A till offline for a week comes back with thousands of queued rows; they
// go out in batches through the same faults, and none is lost or doubled.
TEST_F(Convergence, AWeekOfflineWithFiveThousandQueuedChangesArrivesWhole) {
  Till& offline = *tills[0];
  std::set<std::string> ids;
  offline.db->transaction([&] {
    for (int i = 0; i < 5000; ++i)
      ids.insert(store::insert(*offline.db, "products", Json{{"name", "Week " + std::to_string(i)}, {"selling_price", i}}));
  });
  offline.clock.advance(7LL * 24 * 60 * 60 * 1000);
  for (int i = 0; i < 3; ++i) syncAll(true, true);
  syncAll(false, false);
  syncAll(false, false);

  SCOPED_TRACE(context());
  std::map<std::string, Json> cloudRows = cloud->records("products");
  EXPECT_EQ(cloudRows.size(), ids.size());
  for (const std::string& id : ids) EXPECT_TRUE(cloudRows.count(id)) << id;
  for (auto& t : tills) {
    EXPECT_EQ(t->db->query("SELECT COUNT(*) AS n FROM products")[0]["n"], 5000);
    EXPECT_EQ(t->db->query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"], 0);
  }
}

}  // namespace
}  // namespace kelvane::sync
