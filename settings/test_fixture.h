// The settings tests' shared fixture: a fresh database, stores written as a
// pull would write them (plain statements, no queue rows), and checks for
// the exact error a call throws.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/error.h"
#include "store/testing/expect_error.h"

namespace kelvane::settings {

using Json = nlohmann::json;

struct SettingsFixture : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override { db.initDatabase(); }

  void addStore(const std::string& id, const std::string& name, const Json& extra = Json::object()) {
    db.execute("INSERT INTO stores (id, name) VALUES (?, ?)", Json::array({id, name}));
    for (auto it = extra.begin(); it != extra.end(); ++it)
      db.execute("UPDATE stores SET " + it.key() + " = ? WHERE id = ?", Json::array({it.value(), id}));
  }
  Json storeRow(const std::string& id) { return db.query("SELECT * FROM stores WHERE id = ?", Json::array({id}))[0]; }
  Json queueFor(const std::string& table) {
    Json rows = db.query("SELECT * FROM _sync_queue WHERE table_name = ? ORDER BY id", Json::array({table}));
    for (Json& r : rows)
      if (r["payload"].is_string()) r["payload"] = Json::parse(r["payload"].get<std::string>());
    return rows;
  }
  int64_t count(const std::string& sql, const Json& params = Json::array()) {
    return db.query(sql, params)[0]["n"].get<int64_t>();
  }
  std::optional<std::string> stored(const std::string& key) { return platform.localStorage.get(key); }
  // Expects fn to throw the business error `code` with exactly `message`.
  template <class Fn>
  void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
    store::testing::expectError(fn, code, message);
  }

};

}  // namespace kelvane::settings
