#include "platform/bcrypt.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"

namespace kelvane::platform {
namespace {

// A published bcrypt vector (cost 5) for the phrase "U*U".
const std::string kVector = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

TEST(Bcrypt, HashesAtTheCostAskedAndVerifiesOnlyTheSameSecret) {
  SeededRandom random(11);
  std::string hash = bcryptHash(random, "correct horse", 4);
  EXPECT_EQ(hash.substr(0, 7), "$2b$04$");
  EXPECT_TRUE(isBcryptHash(hash));
  EXPECT_TRUE(bcryptVerify("correct horse", hash));
  EXPECT_FALSE(bcryptVerify("correct horsf", hash));
  EXPECT_FALSE(bcryptVerify("", hash));
  EXPECT_TRUE(bcryptVerify("U*U", kVector));
}

// The device and the cloud used to disagree here: the cloud took any
// 60-character text starting "$2b$" for a hash, the device checked the cost
// digits and the alphabet. Both now answer from this one rule.
TEST(Bcrypt, OnlyTheExactShapeIsAHash) {
  std::string body = kVector.substr(7);
  struct Case {
    std::string text;
    bool hash;
  };
  const Case cases[] = {
      {kVector, true},
      {"$2y$05$" + body, true},
      {"$2$05$" + body, true},
      {"$2b$xx$" + body, false},
      {"$2b$05$" + body.substr(1) + "!", false},
      {"$2b$05" + body + "C", false},
      {"$2x$05$" + body, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBcryptHash(c.text), c.hash) << c.text;
}

// A NUL byte would end the secret early inside the hash routine, so
// "1234\0anything" would have matched the hash of "1234".
TEST(Bcrypt, ASecretWithANulByteIsNeverHashedNorMatched) {
  SeededRandom random(11);
  std::string hash = bcryptHash(random, "1234", 4);
  EXPECT_FALSE(bcryptVerify(std::string("1234\0zz", 7), hash));
  EXPECT_THROW(bcryptHash(random, std::string("12\0", 3), 4), std::runtime_error);
}

TEST(Bcrypt, RefusalsOfTheRoutineAndTheRandomSourceAreErrorsNotWeakHashes) {
  struct Broken final : Random {
    void fill(uint8_t*, size_t) override { throw std::runtime_error("no entropy"); }
  } broken;
  EXPECT_THROW(bcryptHash(broken, "1234", 4), NoSecureRandom);
  SeededRandom random(11);
  for (int cost : {-1, 3, 32}) EXPECT_THROW(bcryptHash(random, "1234", cost), std::runtime_error) << cost;
  // A cost the routine refuses and a revision it does not know answer false.
  EXPECT_FALSE(bcryptVerify("U*U", "$2b$99$" + kVector.substr(7)));
  EXPECT_FALSE(bcryptVerify("U*U", "$2$05$" + kVector.substr(7)));
}

}  // namespace
}  // namespace kelvane::platform
