// Replays what the screen tests' model of the core answered
// (ui/src/test/contract/recorded.json) against the real command table, one
// fresh database per scenario holding the model's starting rows, and fails on
// the first answer that differs. Only generated ids (named by the
// scenario's captures) and the recording's time fields are normalised.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "api/command_table.h"
#include "identity/pin_hash.h"
#include "platform/fakes/fakes.h"
#include "settings/payment_accounts.h"
#include "store/database.h"

namespace kelvane::contract {
namespace {

using Json = nlohmann::json;

// Loads a recording of scenarios and plays each one against the real command table in a database
// of its own. For each step, resolve() puts this run's ids in place of names such as $sale, the
// command runs, capture() notes new ids, and normalise() turns ids back into names and masks
// times. firstDifference() then compares the result with the recorded answer. The `captured` map
// carries ids from step to step, so steps must run in their recorded order.
Json loadRecording() {
  std::ifstream in(KELVANE_CONTRACT_RECORDING);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Writes `row` into `table` with plain statements (as a pull would), its
// columns checked against the table's own.
void insertRow(store::Database& db, const std::string& table, const Json& row) {
  // Table and column names cannot be bound as parameters and are joined into the statement as
  // text. The table must therefore be on this list, and each key must be a column the database
  // itself reports.
  static const std::set<std::string> tables = {"stores",   "users",         "permission_groups", "payment_accounts",
                                               "products", "stock_batches", "customers",         "services"};
  // A failed ASSERT leaves only this function. The caller carries on with its next row, and the
  // test is marked as failed.
  ASSERT_TRUE(tables.count(table)) << table;
  std::set<std::string> columns;
  for (const Json& c : db.query("SELECT name FROM pragma_table_info(?)", Json::array({table})))
    columns.insert(c["name"].get<std::string>());
  std::string names, marks;
  Json params = Json::array();
  for (auto it = row.begin(); it != row.end(); ++it) {
    ASSERT_TRUE(columns.count(it.key())) << "the model's " << table << " rows carry \"" << it.key()
                                         << "\", which the table does not have";
    // Names, marks and params grow together, one entry per key: a row with id and name gives "id,
    // name" and "?, ?".
    names += (names.empty() ? "" : ", ") + it.key();
    marks += marks.empty() ? "?" : ", ?";
    // Lists and objects are stored as JSON text, and other values are bound as they are.
    params.push_back(it.value().is_array() || it.value().is_object() ? Json(it.value().dump()) : it.value());
  }
  db.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
}

struct Replay {
  // Order matters: db is built from platform, and page refers to db.
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};
  // Keys whose string values normalise() replaces with <time>, since they differ from run to run.
  std::set<std::string> timeFields;
  // Maps a capture's name, without the dollar sign, to the id this run generated.
  std::map<std::string, std::string> captured;

  Replay(const Json& recording, const Json& fixture) {
    for (const Json& f : recording["timeFields"]) timeFields.insert(f.get<std::string>());
    db.initDatabase();
    // Each store is taken by copy because fields are added to it and the fixture is const.
    for (Json store : fixture["stores"]) {
      // The fixture's groups are the store's groups: seeding has run.
      store["permission_groups_seeded_at"] = "2026-01-01T00:00:00.000Z";
      store["permission_catalog_version"] = 3;
      insertRow(db, "stores", store);
    }
    for (Json user : fixture["users"]) {
      // The fixture gives the PIN as typed, but the row is to hold its hash.
      user["pin"] = identity::hashPin(platform.random, user["pin"].get<std::string>());
      user["is_active"] = 1;
      insertRow(db, "users", user);
    }
    for (const Json& group : fixture["groups"]) insertRow(db, "permission_groups", group);
    for (const Json& account : fixture["paymentAccounts"]) insertRow(db, "payment_accounts", account);
    // The default accounts are kept in local storage and not in a table. With none in the fixture
    // the key stays unset.
    if (!fixture["defaultPaymentAccounts"].empty())
      platform.localStorage.set(settings::kDefaultPaymentAccountsKey,
                                Json{{"defaults", fixture["defaultPaymentAccounts"]}}.dump());
    if (fixture.contains("rows"))
      for (auto it = fixture["rows"].begin(); it != fixture["rows"].end(); ++it)
        for (const Json& row : it.value()) insertRow(db, it.key(), row);
    // A null here leaves the database without an active store, which is a starting state a
    // scenario may want.
    if (fixture["activeStoreId"].is_string()) db.setActiveStoreId(fixture["activeStoreId"].get<std::string>());
  }

  // Replaces a string only when the whole of it is a dollar sign and a captured name. With `sale`
  // captured, "$sale" becomes its id, while "for $sale" or an unknown "$other" stays as written.
  // Lists and objects are walked through, and their keys are left alone.
  Json resolve(const Json& value) const {
    if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      if (text.size() > 1 && text[0] == '$') {
        auto it = captured.find(text.substr(1));
        if (it != captured.end()) return it->second;
      }
      return value;
    }
    Json out = value;
    if (value.is_structured())
      for (auto it = out.begin(); it != out.end(); ++it) *it = resolve(*it);
    return out;
  }

  // The reverse of resolve(): a string equal to a captured id becomes its name again. If two names
  // hold the same id, the alphabetically first one wins, because the map is walked in key order.
  Json normalise(const Json& value) const {
    if (value.is_string()) {
      for (const auto& [name, v] : captured)
        if (value == v) return "$" + name;
      return value;
    }
    Json out = value;
    if (value.is_object()) {
      for (auto it = out.begin(); it != out.end(); ++it)
        *it = timeFields.count(it.key()) && it->is_string() ? Json("<time>") : normalise(*it);
    } else if (value.is_array()) {
      for (Json& item : out) item = normalise(item);
    }
    return out;
  }

  void capture(const Json& step, const Json& answer) {
    if (!step.contains("capture")) return;
    for (auto it = step["capture"].begin(); it != step["capture"].end(); ++it) {
      Json value = answer;
      // For "rows.0.id" the loop takes the key rows, then item 0 of that list, then its key id.
      std::stringstream path(it.value().get<std::string>());
      // A key or, in a list, an index: "rows.0.id".
      for (std::string key; std::getline(path, key, '.');) {
        if (value.is_object()) {
          // A missing key gives null, and from there the rest of the path stays null.
          value = value.value(key, Json());
        } else if (value.is_array() && !key.empty() && key.find_first_not_of("0123456789") == std::string::npos &&
                   std::stoul(key) < value.size()) {
          value = Json(value[std::stoul(key)]);
        } else {
          value = Json();
        }
      }
      // A path that leads nowhere, or to something other than a string, captures nothing, and an
      // earlier value under that name stays.
      if (value.is_string()) captured[it.key()] = value.get<std::string>();
    }
  }
};

// Where two answers first part, as a path such as groups/3/cells/hold_sales.
std::string firstDifference(const Json& expected, const Json& actual, const std::string& at = "") {
  // JSON has one kind of number; the parser's signed/unsigned split is not a difference.
  if (expected.is_number() && actual.is_number())
    return expected.get<double>() == actual.get<double>() ? "" : at + ": model " + expected.dump() + ", core " + actual.dump();
  if (expected.type() != actual.type()) return at + ": model " + expected.dump() + ", core " + actual.dump();
  if (expected.is_object()) {
    // The first pass finds missing keys and differing values, and the second finds keys that only
    // the core has. An empty result means equal.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (!actual.contains(it.key())) return at + "/" + it.key() + ": only the model answers it";
      std::string inner = firstDifference(*it, actual[it.key()], at + "/" + it.key());
      if (!inner.empty()) return inner;
    }
    for (auto it = actual.begin(); it != actual.end(); ++it)
      if (!expected.contains(it.key())) return at + "/" + it.key() + ": only the core answers it (" + it->dump() + ")";
    return "";
  }
  if (expected.is_array()) {
    // The common items are compared before the lengths, so the report names the item where the
    // lists part: [1,2] against [1,3,4] gives "/1: model 2, core 3" and not the sizes.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
      std::string inner = firstDifference(expected[i], actual[i], at + "/" + std::to_string(i));
      if (!inner.empty()) return inner;
    }
    if (expected.size() != actual.size())
      return at + ": model has " + std::to_string(expected.size()) + " items, core " + std::to_string(actual.size());
    return "";
  }
  return expected == actual ? "" : at + ": model " + expected.dump() + ", core " + actual.dump();
}

TEST(Contract, TheModelAnswersEveryRecordedStepAsTheCoreDoes) {
  Json recording = loadRecording();
  // Without this check an empty recording would pass with nothing compared.
  ASSERT_FALSE(recording["scenarios"].empty());
  for (const Json& scenario : recording["scenarios"]) {
    SCOPED_TRACE(scenario["name"].get<std::string>());
    Replay replay(recording, scenario["fixture"]);
    int n = 0;
    for (const Json& step : scenario["steps"]) {
      ++n;
      const std::string command = step["command"];
      Json answer = replay.table.call(replay.page, command, replay.resolve(step.value("args", Json::object())));
      // Has to come before normalise(), or an id created by this very step would not be known yet
      // and would show up as a difference.
      replay.capture(step, answer);
      std::string difference = firstDifference(step["answer"], replay.normalise(answer));
      if (!difference.empty()) {
        ADD_FAILURE() << "step " << n << " (" << command << ") differs at " << difference
                      << "\nthe core answered " << replay.normalise(answer).dump().substr(0, 4000);
        break;  // later steps build on this one
      }
    }
  }
}

}  // namespace
}  // namespace kelvane::contract
