/*
 * Tests how the command table answers refused and failing calls, using small demo commands
 * registered inside each test. The first test sends calls that stop at different checks and
 * compares the error codes, then shows that the same table lets valid calls through. The second
 * separates a JSON fault raised by a handler's own data from one in the caller's arguments, and
 * reads the captured log for the details the answer withholds.
 */
#include "api/command_table.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"

namespace kelvane::api {
namespace {

// The platform is declared before the database because the database is built from its ports and
// directory, and members are destroyed in reverse order. The table starts empty and without a
// permission check.
struct CommandTableTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  CommandTable table;
};

TEST_F(CommandTableTest, ErrorsComeBackAsObjectsWithCodes) {
  table.add("demo.echo", [](CallContext&, const Json& args) {
    return Json{{"name", requireString("demo.echo", args, "name")}};
  }, {.grantedToPage = true});
  table.add("demo.secret", [](CallContext&, const Json&) { return Json(true); });
  // The page grant is given here, so the refusal expected below can come only from the permission,
  // for which this table has no check installed.
  table.add("demo.guarded", [](CallContext&, const Json&) { return Json(true); },
            {.grantedToPage = true, .permission = "manage_stock"});
  CallContext page{db, Caller::Page};
  struct Case {
    std::string command;
    Json args;
    std::string code;
  };
  // In turn, the rows stop at the name lookup, the page grant, the test for an object, the
  // handler's own argument check and the permission check.
  std::vector<Case> cases = {
      {"demo.missing", Json::object(), "not_found"},
      {"demo.secret", Json::object(), "permission_denied"},
      {"demo.echo", Json::array(), "invalid_argument"},
      {"demo.echo", Json{{"name", 3}}, "invalid_argument"},
      {"demo.guarded", Json::object(), "permission_denied"},
  };
  for (const auto& c : cases) {
    Json result = table.call(page, c.command, c.args);
    // An assertion that ends the test, because the next line reads inside the error object.
    ASSERT_TRUE(CommandTable::isError(result)) << c.command;
    EXPECT_EQ(result["error"]["code"], c.code) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(table.call(page, "demo.echo", Json{{"name", "x"}}), (Json{{"name", "x"}}));
  CallContext cli{db, Caller::Support};
  // The command refused to the page above succeeds here, so the caller kind alone makes the
  // difference.
  EXPECT_EQ(table.call(cli, "demo.secret", Json::object()), Json(true));
  Json wrongType = table.call(page, "demo.echo", Json{{"name", 3}});
  EXPECT_EQ(wrongType["error"]["message"], "Invalid argument `name` for command demo.echo: expected a string");
}

// A type error thrown by the core while it read its own data used to come back
// as "Malformed arguments", blaming the caller for a fault of the core.
TEST_F(CommandTableTest, AJsonFaultInsideTheCoreIsInternalAndLogged) {
  table.add("demo.buggy", [](CallContext&, const Json&) {
    Json stored = Json{{"count", "three"}};
    // Reading the text "three" as an int makes the JSON library throw its type error 302, the
    // number looked for in the log below.
    return Json(stored["count"].get<int>());
  }, {.grantedToPage = true});
  table.add("demo.strict", [](CallContext&, const Json& args) {
    return Json(requireInteger("demo.strict", args, "count"));
  }, {.grantedToPage = true});
  CallContext page{db, Caller::Page};
  // The capture has to exist before the call, or the line logged during it would be missed.
  platform::LogCapture logs;
  EXPECT_EQ(table.call(page, "demo.buggy", Json::object()),
            CommandTable::errorResult(ErrorCode::Internal, "Command demo.buggy failed because of an internal error"));
  EXPECT_TRUE(logs.contains("[API] demo.buggy failed inside the core: [json.exception.type_error.302]"));
  // Reading the caller's arguments still answers with the caller's error.
  EXPECT_EQ(table.call(page, "demo.strict", Json{{"count", "three"}}),
            CommandTable::errorResult(ErrorCode::InvalidArgument,
                                      "Invalid argument `count` for command demo.strict: expected an integer"));
}

}  // namespace
}  // namespace kelvane::api
