/*
 * Checks two pieces of the bridge that need no web view: how posted text is parsed into a request,
 * and which commands go to the serial lane.
 */
#include "host/linux/script_bridge.h"

#include <gtest/gtest.h>

namespace kelvane::host::gtk {
namespace {

using Json = nlohmann::json;

// Missing and null args both have to arrive as an empty object, so commands need not tell the two
// apart.
TEST(ScriptBridge, ReadsWellFormedRequests) {
  struct Case {
    const char* text;
    const char* command;
    Json args;
  } cases[] = {
      {R"({"command":"system.ping","args":{}})", "system.ping", Json::object()},
      {R"({"command":"system.ping"})", "system.ping", Json::object()},
      {R"({"command":"system.ping","args":null})", "system.ping", Json::object()},
      {R"({"command":"plugin:sql|select","args":{"db":"sqlite:kelvane.db","query":"SELECT 1","values":[]}})",
       "plugin:sql|select", Json{{"db", "sqlite:kelvane.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}},
  };
  for (const Case& c : cases) {
    BridgeRequest request = parseBridgeRequest(c.text);
    EXPECT_TRUE(request.error.is_null()) << c.text << " " << request.error;
    EXPECT_EQ(request.command, c.command);
    EXPECT_EQ(request.args, c.args);
  }
}

// Text that yields no command name gets the general error. Once the name is known, wrong args are
// reported with it, as the last check shows for an array.
TEST(ScriptBridge, RefusesMalformedRequestsWithAnArgumentError) {
  const Json malformed = {{"error", {{"message", "Malformed bridge request"}, {"code", "invalid_argument"}}}};
  for (const char* text : {"", "not json", "[]", "\"system.ping\"", "{}", R"({"command":7})", R"({"args":{}})"}) {
    EXPECT_EQ(parseBridgeRequest(text).error, malformed) << text;
  }
  EXPECT_EQ(parseBridgeRequest(R"({"command":"system.ping","args":[1]})").error,
            (Json{{"error",
                   {{"message", "Invalid arguments for system.ping: expected an object"}, {"code", "invalid_argument"}}}}));
}

// The last name contains the SQL prefix one character in, which proves that the match is anchored
// at the start.
TEST(ScriptBridge, OnlySqlRunsOnTheSerialLane) {
  EXPECT_TRUE(runsSerially("plugin:sql|execute"));
  EXPECT_TRUE(runsSerially("plugin:sql|select"));
  EXPECT_FALSE(runsSerially("plugin:fs|read_file"));
  EXPECT_FALSE(runsSerially("system.ping"));
  EXPECT_FALSE(runsSerially("xplugin:sql|execute"));
}

}  // namespace
}  // namespace kelvane::host::gtk
