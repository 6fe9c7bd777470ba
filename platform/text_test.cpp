/*
 * Checks the shared text helpers and the limits of the JSON input parser. The text cases pin down
 * the edges: padding, embedded zero bytes, and bytes above ASCII. The JSON cases build nested
 * arrays of a chosen depth and expect a JsonInputError for input that is too deep, too large or
 * malformed.
 */
#include "platform/json_input.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

TEST(Text, TrimRemovesAsciiSpaceOnlyAtTheEnds) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},           {" \t\r\n\v\f", ""}, {"  a b  ", "a b"},
      {"\ta\n", "a"},     {"\xC2\xA0x", "\xC2\xA0x"},  // a no-break space is text, not padding
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, ConstantTimeEqualsComparesWholeValues) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "ab"));
  // The explicit length 3 keeps the zero byte in the string; without it both sides would be "ab".
  EXPECT_FALSE(constantTimeEquals(std::string("ab\0", 3), "ab"));
  EXPECT_EQ(toLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(Text, Base64DecodesWithOrWithoutPaddingAndRefusesStrayCharacters) {
  EXPECT_EQ(decodeBase64("PHN2Zy8+"), "<svg/>");
  EXPECT_EQ(decodeBase64("YQ=="), "a");
  EXPECT_EQ(decodeBase64("YQ"), "a");
  EXPECT_EQ(decodeBase64(""), "");
  // Only trailing "=" is stripped, so this one reaches the alphabet check and is refused there.
  EXPECT_EQ(decodeBase64("YQ=A"), std::nullopt);
  EXPECT_EQ(decodeBase64("Y Q"), std::nullopt);
  EXPECT_EQ(decodeBase64("Y"), std::nullopt);
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonInput, AcceptsUpToTheDepthLimitAndRefusesBeyondIt) {
  // Eight levels sit exactly on the limit and must pass; nine must fail, with a message that names
  // the limit.
  JsonLimits limits{.maxDepth = 8, .maxBytes = 1024};
  EXPECT_NO_THROW(parseJsonInput(nested(8), limits));
  EXPECT_NO_THROW(parseJsonInput(R"({"a":{"b":[1,2,{"c":null}]}})", limits));
  try {
    parseJsonInput(nested(9), limits);
    FAIL() << "nine levels were accepted";
  } catch (const JsonInputError& e) {
    EXPECT_STREQ(e.what(), "The JSON input nests deeper than 8 levels.");
  }
}

// A million levels take two million bytes, under the 4 << 20 limit, so it is the depth that gets
// refused.
TEST(JsonInput, SurvivesHostileDepthAndRefusesOversizedOrBrokenInput) {
  // A million levels used to exhaust the stack of whoever walked the value.
  EXPECT_THROW(parseJsonInput(nested(1000000), {.maxDepth = 64, .maxBytes = 4 << 20}), JsonInputError);
  EXPECT_THROW(parseJsonInput(std::string(2048, ' '), {.maxDepth = 64, .maxBytes = 1024}), JsonInputError);
  // The last entry is well formed, but its number is too large for a double.
  for (const char* bad : {"", "{", "[1,]", "nul", "{\"a\":1}x", "[1e99999]"})
    EXPECT_THROW(parseJsonInput(bad), JsonInputError) << bad;
  EXPECT_EQ(parseJsonInput("7").get<int>(), 7);
}

}  // namespace
}  // namespace kelvane::platform
