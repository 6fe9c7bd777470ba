// Reading page requests from their text, within the depth and size limits.
#include "host/bridge/bridge_request.h"

#include <gtest/gtest.h>

#include "host/bridge/fake_ports.h"

namespace kelvane::host {
namespace {

using nlohmann::json;
using testing::errorOf;

// `depth` nested arrays around 1 as the request's one argument.
std::string nestedRequest(size_t depth) {
  return R"({"command":"system.ping","args":{"v":)" + std::string(depth - 2, '[') + "1" + std::string(depth - 2, ']') +
         "}}";
}

TEST(BridgeRequest, ReadsCommandAndArguments) {
  struct Case {
    std::string text;
    json args;
  } cases[] = {
      {R"({"command":"system.ping","args":{"a":[1,{"b":2}]}})", {{"a", {1, {{"b", 2}}}}}},
      {R"({"command":"system.ping"})", json::object()},
      {R"({"command":"system.ping","args":null})", json::object()},
  };
  for (const Case& c : cases) {
    BridgeRequest request = parseBridgeRequest(c.text);
    EXPECT_TRUE(request.error.is_null()) << c.text << " " << request.error;
    EXPECT_EQ(request.command, "system.ping");
    EXPECT_EQ(request.args, c.args);
  }
  // The deepest request the limit allows still reads.
  BridgeRequest deepest = parseBridgeRequest(nestedRequest(kMaxRequestDepth));
  EXPECT_TRUE(deepest.error.is_null()) << deepest.error;
}

// Regression: a request nested 1 000 000 deep crashed the program that read it.
TEST(BridgeRequest, RefusesRequestsPastTheLimitsSayingWhich) {
  const std::string deep = "Malformed bridge request: The JSON input nests deeper than 64 levels.";
  struct Case {
    std::string name, text;
    json error;
  } cases[] = {
      {"one level too deep", nestedRequest(kMaxRequestDepth + 1), errorOf("invalid_argument", deep)},
      {"a million levels", std::string(1000000, '[') + std::string(1000000, ']'), errorOf("invalid_argument", deep)},
      // Never closed: bad JSON first of all, and refused as such.
      {"a million open brackets", std::string(1000000, '['), errorOf("invalid_argument", "Malformed bridge request")},
      {"not JSON", "{not json", errorOf("invalid_argument", "Malformed bridge request")},
      {"no command", R"({"args":{}})", errorOf("invalid_argument", "Malformed bridge request")},
      {"arguments not an object", R"({"command":"system.ping","args":[1]})",
       errorOf("invalid_argument", "Invalid arguments for system.ping: expected an object")},
  };
  for (const Case& c : cases) EXPECT_EQ(parseBridgeRequest(c.text).error, c.error) << c.name;
  const std::string large = R"({"command":"x","args":{"v":")" + std::string(kMaxRequestBytes, 'a') + "\"}}";
  EXPECT_EQ(parseBridgeRequest(large).error,
            errorOf("invalid_argument", "Malformed bridge request: The JSON input is " + std::to_string(large.size()) +
                                            " bytes; at most 33554432 are accepted."));
  EXPECT_EQ(parseBridgeRequest("[]", "Not a request").error, errorOf("invalid_argument", "Not a request"));
}

}  // namespace
}  // namespace kelvane::host
