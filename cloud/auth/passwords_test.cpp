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
