#include "cloud/auth/passwords.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/fakes/fakes.h"

namespace kelvane::cloud::auth {
namespace {

TEST(Passwords, DefaultHashIsCost10Bcrypt2bAndVerifies) {
  platform::SeededRandom random;
  std::string hash = hashPassword("correct horse", random);
  EXPECT_TRUE(std::regex_match(hash, std::regex(R"(^\$2b\$10\$[./A-Za-z0-9]{53}$)"))) << hash;
  EXPECT_TRUE(verifyPassword("correct horse", hash));
  EXPECT_FALSE(verifyPassword("correct horsf", hash));
}

TEST(Passwords, SameSecretGetsADifferentSaltEachTime) {
  platform::SeededRandom random;
  std::string a = hashPassword("1234", random, 4);
  std::string b = hashPassword("1234", random, 4);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 7), "$2b$04$");
  EXPECT_TRUE(verifyPassword("1234", a));
  EXPECT_TRUE(verifyPassword("1234", b));
}

TEST(Passwords, RefusesEmptySecretsAndStoredValuesThatAreNotBcrypt) {
  platform::SeededRandom random;
  std::string hash = hashPassword("secret", random, 4);
  struct Case {
    const char* secret;
    std::string stored;
  };
  const Case cases[] = {
      {"", hash},
      {"secret", "secret"},                  // a value stored in clear never matches
      {"secret", ""},
      {"secret", hash.substr(0, 59)},        // truncated
      {"secret", "*0"},                      // libxcrypt's failure token
      {"secret", "$1$abcdefgh$" + std::string(22, 'a')},  // another scheme
  };
  for (const Case& c : cases) EXPECT_FALSE(verifyPassword(c.secret, c.stored)) << c.stored;
}

TEST(Passwords, HashesOfOtherBcryptRevisionsVerify) {
  // A published bcrypt test vector ("U*U", cost 5) and its 2b/2y spellings.
  const std::string vector2a = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  EXPECT_TRUE(verifyPassword("U*U", vector2a));
  EXPECT_TRUE(verifyPassword("U*U", "$2b" + vector2a.substr(3)));
  EXPECT_TRUE(verifyPassword("U*U", "$2y" + vector2a.substr(3)));
  EXPECT_FALSE(verifyPassword("U*V", vector2a));
}

}  // namespace
}  // namespace kelvane::cloud::auth

namespace kelvane::cloud::auth {
namespace {

// bcrypt reads a C string and at most 72 bytes: without the refusal, the
// hash of "abc\0def..." was the hash of "abc", and 72 'A's plus anything
// matched the 72 'A's alone.
TEST(Passwords, SecretsBcryptWouldCutShortAreNeitherHashedNorMatched) {
  platform::SeededRandom random;
  const std::string with72 = std::string(72, 'A');
  const std::string withNul = std::string("abc\0def-long-secret", 19);
  EXPECT_TRUE(isHashableSecret(with72));
  EXPECT_FALSE(isHashableSecret(with72 + "suffix"));
  EXPECT_FALSE(isHashableSecret(withNul));
  EXPECT_THROW(hashPassword(with72 + "suffix", random, 4), std::invalid_argument);
  EXPECT_THROW(hashPassword(withNul, random, 4), std::invalid_argument);

  // Hashes made before the refusal (of the part bcrypt saw) still verify
  // with that part, and never with the longer text.
  const std::string of72 = hashPassword(with72, random, 4);
  EXPECT_TRUE(verifyPassword(with72, of72));
  EXPECT_FALSE(verifyPassword(with72 + "suffix", of72));
  const std::string ofAbc = hashPassword("abc", random, 4);
  EXPECT_TRUE(verifyPassword("abc", ofAbc));
  EXPECT_FALSE(verifyPassword(withNul, ofAbc));
}

TEST(Passwords, CheckingAgainstNothingRefusesEverything) {
  for (const std::string& secret : {std::string("correct horse"), std::string(100, 'x'), std::string("a\0b", 3)})
    EXPECT_FALSE(verifyAgainstNothing(secret, 4));
}

}  // namespace
}  // namespace kelvane::cloud::auth
