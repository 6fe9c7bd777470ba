/*
 * Draws ids from seeded random sources and checks their shape, their spread and how the short form
 * derives from the full one. Equal seeds give equal bytes, so every run sees the same ids.
 */
#include "store/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/fakes/fakes.h"

namespace kelvane::store {
namespace {

TEST(Ids, UuidsAreVersionFourWithTheRfcVariantAndDistinct) {
  platform::SeededRandom random(7);
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::set<char> variants;
  for (int i = 0; i < 2000; ++i) {
    std::string id = generateId(random);
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    // Index 19 opens the fourth group: 8 + 1 + 4 + 1 + 4 + 1 characters precede it, dashes
    // included.
    variants.insert(id[19]);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));  // every variant digit occurs
}

TEST(Ids, ShortIdIsTheFirstTwoGroupsUpperCased) {
  platform::SeededRandom a(11), b(11);
  std::string uuid = generateId(a);
  std::string shortId = generateShortId(b);  // same seed: built from the same UUID
  std::string expected = uuid.substr(0, 8) + uuid.substr(9, 4);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(shortId, expected);
  EXPECT_TRUE(std::regex_match(shortId, std::regex("[0-9A-F]{12}"))) << shortId;
}

}  // namespace
}  // namespace kelvane::store
