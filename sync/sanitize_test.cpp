/*
 * Checks sanitizePayload by comparing whole JSON results, so a field that is lost, added or left
 * unmasked fails a test. The cases cover masking by key name, the cut of long lists on both sides
 * of its limit, and string input that is or is not JSON.
 */
#include "sync/sanitize.h"

#include <gtest/gtest.h>

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

TEST(SanitizePayload, MasksSecretKeysAtAnyDepthAndKeepsTheRest) {
  struct Case {
    const char* name;
    Json input;
    Json expected;
  };
  const Case cases[] = {
      {"pin", Json{{"pin", "1234"}, {"name", "Ada"}}, Json{{"pin", "********"}, {"name", "Ada"}}},
      {"case and compounds",
       Json{{"Password", "a"}, {"newPassword", "b"}, {"auth_token", "c"}, {"resetCode", "d"}, {"Credentials", "e"}},
       Json{{"Password", "********"},
            {"newPassword", "********"},
            {"auth_token", "********"},
            {"resetCode", "********"},
            {"Credentials", "********"}}},
      {"whole value masked, even an object", Json{{"credentials", {{"user", "u"}}}}, Json{{"credentials", "********"}}},
      {"nested object", Json{{"user", {{"token", "t"}, {"email", "e@x"}}}},
       Json{{"user", {{"token", "********"}, {"email", "e@x"}}}}},
      {"objects inside a short list", Json::array({Json{{"pin", "1"}}, 2}), Json::array({Json{{"pin", "********"}}, 2})},
      {"scalars unchanged", Json(42), Json(42)},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizePayload(c.input), c.expected) << c.name;
}

// Eleven is the first length that is cut and ten the last that is kept, so the pair pins the
// limit.
TEST(SanitizePayload, ListsLongerThanTenKeepThreeSanitisedItems) {
  Json eleven = Json::array();
  // The ids show that the first three items survive, in order; the pins show that they are still
  // masked after the cut.
  for (int i = 0; i < 11; ++i) eleven.push_back(Json{{"id", i}, {"pin", "0000"}});
  Json expected = Json::array({"Array(11)", Json{{"id", 0}, {"pin", "********"}}, Json{{"id", 1}, {"pin", "********"}},
                               Json{{"id", 2}, {"pin", "********"}}, "...truncated"});
  EXPECT_EQ(sanitizePayload(eleven), expected);

  Json ten = Json::array();
  for (int i = 0; i < 10; ++i) ten.push_back(i);
  EXPECT_EQ(sanitizePayload(ten), ten);
}

TEST(SanitizePayload, JsonTextIsReadFirstAndOtherTextKeptAsGiven) {
  // The input is one JSON string, not an object, so an object result shows that the text was
  // parsed. The parentheses around the expected value keep its commas from splitting the macro's
  // arguments.
  EXPECT_EQ(sanitizePayload(Json(R"({"email":"a@b","password":"hunter2"})")),
            (Json{{"email", "a@b"}, {"password", "********"}}));
  EXPECT_EQ(sanitizePayload(Json("<html>oops</html>")), Json("<html>oops</html>"));
}

}  // namespace
}  // namespace kelvane::sync
