// A device for sync tests: a database in a temporary directory, a cloud
// client over the scripted HTTP port with a token, and an engine whose
// pauses are recorded instead of waited for.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "store/write_path.h"
#include "sync/api_client.h"
#include "sync/sync_engine.h"

namespace kelvane::sync::testing {

using platform::FakeHttpClient;
using platform::HttpRequest;
using platform::HttpResponse;

// Builds a complete device for each test: an initialised database with one active store, an API
// client and a sync engine, joined in SetUp. The engine's callbacks lead back into the fixture, so
// pauses and events collect in its fields and the online flag steers it. A test scripts the HTTP
// answers, runs the engine, and then reads the sent bodies or the database rows through the
// helpers.
inline const std::string kStore = "s1";

struct SyncDevice : ::testing::Test {
  // Order matters here: db is built from p's ports and directory, so p comes first. Destruction
  // runs backwards, so the engine goes before the client, and both go before http and db.
  platform::TestPlatform p;
  platform::LogCapture logs;
  store::Database db{p.ports(), p.dir.file("kelvane.db")};
  FakeHttpClient http;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<SyncEngine> engine;
  std::vector<int64_t> pauses;
  std::vector<std::string> events;  // "<name> <detail>"
  // The engine asks through a callback that reads this field at each call, so a test can flip it
  // after SetUp.
  bool online = true;

  void SetUp() override {
    inventory::registerWriteRules();
    db.initDatabase();
    db.setActiveStoreId(kStore);
    db.execute("INSERT INTO stores (id, name, _synced) VALUES (?, 'Main', 1)", Json::array({kStore}));
    // Sleeps return at once and background tasks run inline on the calling thread, so no task is
    // left running after the call that started it.
    api = std::make_unique<ApiClient>(ApiClientSetup{.ports = p.ports(),
                                                     .http = http,
                                                     .sleep = [](int64_t) {},
                                                     .background = [](std::function<void()> t) { t(); }});
    api->setBaseURL("https://cloud.test/api/v1");
    api->setToken("token");
    engine = std::make_unique<SyncEngine>(SyncEngineSetup{
        .db = db,
        .api = *api,
        .pause = [this](int64_t ms) { pauses.push_back(ms); },
        .emitEvent = [this](const std::string& name, const Json& d) { events.push_back(name + " " + d.dump()); },
        .isOnline = [this] { return online; }});
    // Defaults: nothing to pull, an empty configuration.
    http.on("POST", "/app/sync/pull", [](const HttpRequest&) {
      return FakeHttpClient::json(200, {{"changes", Json::object()}, {"server_timestamp", "2026-12-21 08:00:00"}});
    });
    http.on("GET", "/system-configs/global_suggestions",
            [](const HttpRequest&) { return FakeHttpClient::json(200, {{"data", nullptr}}); });
  }

  // Every push body, in order.
  std::vector<Json> pushBodies() {
    std::vector<Json> out;
    // Only the end of the path is compared, so the prefix from the base URL does not matter.
    for (const auto& r : http.requests())
      if (FakeHttpClient::pathOf(r.url).ends_with("/app/sync/push")) out.push_back(Json::parse(r.body));
    return out;
  }
  std::vector<Json> pullBodies() {
    std::vector<Json> out;
    for (const auto& r : http.requests())
      if (FakeHttpClient::pathOf(r.url).ends_with("/app/sync/pull")) out.push_back(Json::parse(r.body));
    return out;
  }
  // The service accepts every row and answers `extra` fields too.
  void acceptAll(Json extra = Json::object()) {
    // The handler runs after this method has returned, so it holds its own copy of `extra`.
    http.on("POST", "/app/sync/push", [extra](const HttpRequest&) {
      Json answer{{"success", true}, {"failed", Json::array()}};
      // Fields in `extra` win over the defaults, so a test can replace `failed` or `success` as
      // well as add fields.
      answer.update(extra);
      return FakeHttpClient::json(200, answer);
    });
  }
  // Pull pages answered in order (the last one repeats).
  void pullPages(std::vector<Json> pages) {
    // The pages and the counter sit behind shared pointers because the handler outlives this call,
    // and copies of it must advance the same counter.
    auto shared = std::make_shared<std::vector<Json>>(std::move(pages));
    auto next = std::make_shared<size_t>(0);
    http.on("POST", "/app/sync/pull", [shared, next](const HttpRequest&) {
      // With two pages, successive pulls get index 0, 1, 1 and so on. The list must hold at least
      // one page, since size() - 1 wraps round on an empty one.
      const Json& page = (*shared)[std::min(*next, shared->size() - 1)];
      ++*next;
      // A string page is sent as the raw body, so a test can also answer text that is not valid
      // JSON.
      if (page.is_string()) return FakeHttpClient::text(200, page.get<std::string>(), "application/json");
      return FakeHttpClient::json(200, page);
    });
  }
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    // The statement must return a row and name its number n, as in SELECT COUNT(*) AS n.
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
  Json row(const std::string& sql, const Json& params = Json::array()) {
    Json rows = db.query(sql, params);
    return rows.empty() ? Json(nullptr) : rows[0];
  }
  // A product the cloud already holds.
  void syncedProduct(const std::string& id, int64_t version = 1) {
    // Plain SQL with _synced set to 1 stands in for a row that came from the cloud, without going
    // through the write path.
    db.execute("INSERT INTO products (id, name, store_id, _synced, _version) VALUES (?, ?, ?, 1, ?)",
               Json::array({id, "Product " + id, kStore, version}));
  }
};

}  // namespace kelvane::sync::testing
