// The point-of-sale commands through the command table, as the page reaches
// them: their argument checks and the shape of their answers.
#include <gtest/gtest.h>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

struct PosCommandsTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};

  void SetUp() override { db.initDatabase(); }
  Json call(const std::string& command, const Json& args) { return table.call(page, command, args); }
  static Json error(ErrorCode code, const std::string& message) {
    return api::CommandTable::errorResult(code, message);
  }
};

TEST_F(PosCommandsTest, GenericFuzzySearchRanksTheGivenItems) {
  Json items = Json::array({{{"id", 1}, {"first_name", "Bola"}}, {{"id", 2}, {"first_name", "Bolanle"}}});
  Json answer = call("pos.genericFuzzySearch", {{"term", "bolanle"}, {"items", items}, {"fields", {"first_name"}}});
  EXPECT_EQ(answer, (Json{{"results", {items[1]}}, {"isFuzzyFallback", false}}));
  answer = call("pos.genericFuzzySearch", {{"term", "bolanel"}, {"items", items}, {"fields", {"first_name"}}});
  EXPECT_EQ(answer, (Json{{"results", {items[1]}}, {"isFuzzyFallback", true}}));
}

TEST_F(PosCommandsTest, GenericFuzzySearchRefusesMalformedArguments) {
  struct Case {
    Json args;
    const char* message;
  } cases[] = {
      {{{"term", "a"}, {"fields", {"name"}}},
       "Invalid argument `items` for command pos.genericFuzzySearch: expected an array"},
      {{{"term", "a"}, {"items", Json::array()}, {"fields", {"name", 3}}},
       "Invalid argument `fields` for command pos.genericFuzzySearch: expected an array of strings"},
      {{{"term", 5}, {"items", Json::array()}, {"fields", {"name"}}},
       "Invalid argument `term` for command pos.genericFuzzySearch: expected a string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("pos.genericFuzzySearch", c.args), error(ErrorCode::InvalidArgument, c.message)) << c.args;
}

}  // namespace
}  // namespace kelvane::pos
