/*
 * Checks the digest against fixed known answers and the generators by sampling: tokens and UUIDs
 * by the form of their text, random strings by which characters turn up and how often. Each
 * sampling test makes its own random source, so no test depends on another.
 */
#include "cloud/auth/tokens.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/fakes/fakes.h"

namespace kelvane::cloud::auth {
namespace {

TEST(Tokens, Sha256HexMatchesTheStandardVectors) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Tokens, TokensAre256BitsOfHexAndDoNotRepeat) {
  platform::SeededRandom random;
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string t = newToken(random);
    ASSERT_TRUE(std::regex_match(t, std::regex("^[0-9a-f]{64}$"))) << t;
    // The second member is false when the set already holds the value, so one repeat among the 100
    // tokens fails.
    EXPECT_TRUE(seen.insert(t).second);
  }
}

TEST(Tokens, UuidsAreVersion4) {
  platform::SeededRandom random;
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(std::regex_match(newUuid(random),
                                 std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
}

TEST(Tokens, RandomStringUsesEveryCharacterOfTheAlphabetAndNothingElse) {
  platform::SeededRandom random;
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string s = randomString(random, alphabet, 4000);
  ASSERT_EQ(s.size(), 4000u);
  std::set<char> used(s.begin(), s.end());
  // Equality fails both for a missing character and for a foreign one. With 4000 draws over 32
  // characters each is expected about 125 times, so chance alone will hardly leave one out.
  EXPECT_EQ(used, std::set<char>(alphabet.begin(), alphabet.end()));
  // A 36-character alphabet does not divide 256: rejection keeps it uniform
  // enough that no character is starved.
  std::string b36 = randomString(random, "0123456789abcdefghijklmnopqrstuvwxyz", 36000);
  for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz")) {
    auto n = std::count(b36.begin(), b36.end(), c);
    // 36000 draws over 36 characters average 1000 each; the bounds allow 20 percent either way.
    EXPECT_GT(n, 800) << c;
    EXPECT_LT(n, 1200) << c;
  }
}

}  // namespace
}  // namespace kelvane::cloud::auth
