// The fixture the identity tests share: a migrated database on the test
// platform (fixed clock, seeded randomness, in-memory device storage), with
// helpers that add stores and users directly and read back rows, queue rows
// and activity-log entries.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "identity/pin_hash.h"
#include "identity/session.h"
#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/error.h"
#include "store/testing/expect_error.h"

namespace kelvane::identity::testing {

using Json = nlohmann::json;

// bcrypt at cost 10 takes tens of milliseconds; fixtures hash each PIN once.
inline std::string hashed(const std::string& pin) {
  static std::map<std::string, std::string> cache;
  static platform::SeededRandom random(7);
  auto it = cache.find(pin);
  if (it == cache.end()) it = cache.emplace(pin, hashPin(random, pin)).first;
  return it->second;
}

struct IdentityTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override { db.initDatabase(); }

  void addStore(const std::string& id) {
    db.execute("INSERT INTO stores (id, name) VALUES (?, ?)", Json::array({id, "Store " + id}));
  }

  // A user row written directly (as a pull would), `pin` stored as given.
  void addUser(const std::string& id, const std::string& username, const Json& pin, const std::string& role,
               const Json& storeId, const Json& extra = Json::object()) {
    Json row = {{"id", id},          {"first_name", "First " + id}, {"last_name", "Last"}, {"username", username},
                {"pin", pin},        {"role", role},                {"store_id", storeId}, {"is_active", 1},
                {"created_at", "2026-01-01T00:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
    std::string columns, marks;
    Json params = Json::array();
    for (auto it = row.begin(); it != row.end(); ++it) {
      columns += (columns.empty() ? "" : ", ") + it.key();
      marks += marks.empty() ? "?" : ", ?";
      params.push_back(it.value());
    }
    db.execute("INSERT INTO users (" + columns + ") VALUES (" + marks + ")", params);
  }

  Json row(const std::string& table, const std::string& id) {
    Json found = db.query("SELECT * FROM " + table + " WHERE id = ?", Json::array({id}));
    return found.empty() ? Json(nullptr) : found[0];
  }
  Json queueFor(const std::string& table) {
    Json out = db.query("SELECT * FROM _sync_queue WHERE table_name = ? ORDER BY id", Json::array({table}));
    for (Json& r : out) r["payload"] = Json::parse(r["payload"].get<std::string>());
    return out;
  }
  Json audits(const std::string& action) {
    Json out = db.query("SELECT * FROM audit_logs WHERE action = ? ORDER BY rowid", Json::array({action}));
    for (Json& r : out)
      if (r["details"].is_string()) r["details"] = Json::parse(r["details"].get<std::string>());
    return out;
  }
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
  // Expects fn to throw the business error `code` with exactly `message`.
  template <class Fn>
  void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
    store::testing::expectError(fn, code, message);
  }

};

// IdentityTest with a cloud client over a scripted HTTP port: pauses of the
// network retry are recorded instead of slept, background work runs inline.
struct CloudIdentityTest : IdentityTest {
  platform::FakeHttpClient http;
  std::unique_ptr<sync::ApiClient> api;
  std::vector<int64_t> sleeps;
  IdentityServices services;

  void SetUp() override {
    IdentityTest::SetUp();
    api = std::make_unique<sync::ApiClient>(sync::ApiClientSetup{
        .ports = platform.ports(),
        .http = http,
        .sleep = [this](int64_t ms) { sleeps.push_back(ms); },
        .background = [](std::function<void()> task) { task(); },
    });
    api->setBaseURL("https://cloud.test/api/v1");
    services.cloud = api.get();
  }
  void answer(const std::string& method, const std::string& path, int status, const std::string& body) {
    http.on(method, path, [=](const platform::HttpRequest&) {
      return platform::HttpResponse{status, {{"Content-Type", "application/json"}}, body};
    });
  }
};

}  // namespace kelvane::identity::testing
