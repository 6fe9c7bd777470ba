#include "identity/pin_hash.h"

#include <gtest/gtest.h>


#include "platform/fakes/fakes.h"
#include "store/error.h"

namespace kelvane::identity {
namespace {

// Published bcrypt vectors (cost 5) for the phrase "U*U": the same salt and
// hash under the three revision tags, as other systems write them.
const std::string kVectorHash = "CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

struct CountingRandom final : platform::Random {
  size_t bytes = 0;
  platform::SeededRandom inner{3};
  void fill(uint8_t* out, size_t size) override {
    bytes += size;
    inner.fill(out, size);
  }
};

struct BrokenRandom final : platform::Random {
  void fill(uint8_t*, size_t) override { throw std::runtime_error("no entropy"); }
};

TEST(PinHash, HashIsCost10Revision2bWithAFreshSaltFromTheSecureSource) {
  CountingRandom random;
  std::string first = hashPin(random, "4821");
  std::string second = hashPin(random, "4821");
  ASSERT_EQ(first.size(), 60u);
  EXPECT_EQ(first.substr(0, 7), "$2b$10$");
  EXPECT_EQ(first.find_first_not_of("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 7),
            std::string::npos)
      << first;
  EXPECT_EQ(random.bytes, 32u);  // 16 bytes of salt per hash
  EXPECT_NE(first.substr(0, 29), second.substr(0, 29));
  EXPECT_TRUE(pinMatches("4821", first));
  EXPECT_TRUE(pinMatches("4821", second));
  EXPECT_FALSE(pinMatches("4822", first));
}

TEST(PinHash, HashingAHashReturnsItUnchanged) {
  platform::SeededRandom random;
  std::string hash = hashPin(random, "4821");
  EXPECT_EQ(hashPin(random, hash), hash);
  EXPECT_EQ(hashPin(random, "$2y$05$" + kVectorHash), "$2y$05$" + kVectorHash);
}

TEST(PinHash, WithoutASecureRandomSourceHashingFailsInsteadOfWeakening) {
  BrokenRandom random;
  try {
    hashPin(random, "4821");
    ADD_FAILURE() << "hashing without randomness must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_STREQ(e.what(), "No secure random source is available to hash the PIN");
  }
}

TEST(PinHash, HashesOfEveryAcceptedRevisionVerify) {
  for (const char* revision : {"$2a$", "$2b$", "$2y$"}) {
    std::string stored = std::string(revision) + "05$" + kVectorHash;
    EXPECT_TRUE(isBcryptHash(stored)) << stored;
    EXPECT_TRUE(pinMatches("U*U", stored)) << stored;
    EXPECT_FALSE(pinMatches("U*U*", stored)) << stored;
    EXPECT_FALSE(needsPinRehash(stored)) << stored;
  }
}

TEST(PinHash, StoredValuesThatAreNotBcryptAreLegacyPins) {
  std::string body53 = kVectorHash;
  struct Case {
    std::string stored;
    bool bcrypt;
  };
  const Case cases[] = {
      {"$2b$10$" + body53, true},
      {"$2$05$" + body53, true},               // the revision letter is optional
      {"$2x$05$" + body53, false},             // not a revision accepted here
      {"$2b$5$" + body53 + "C", false},        // cost must be two digits
      {"$2b$05$" + body53.substr(1), false},   // 52 characters
      {"$2b$05$" + body53 + "C", false},       // 54 characters
      {"$2b$05$" + body53.substr(1) + "!", false},
      {"1234", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBcryptHash(c.stored), c.bcrypt) << c.stored;
    EXPECT_EQ(needsPinRehash(c.stored), !c.bcrypt && !c.stored.empty()) << c.stored;
  }
}

TEST(PinHash, MatchingRules) {
  std::string vector = "$2a$05$" + kVectorHash;
  struct Case {
    std::string entered, stored;
    bool matches;
  };
  const Case cases[] = {
      {"1234", "1234", true},  // legacy plain PIN: exact equality
      {"1234", "1235", false},
      {"1234 ", "1234", false},
      {"", "1234", false},
      {"", "", false},
      {"1234", "", false},
      {"U*U", vector, true},
      {"", vector, false},
      // A value shaped like a hash is never compared as text, even by itself:
      // a cost the hash routine refuses answers false.
      {"$2b$99$" + kVectorHash, "$2b$99$" + kVectorHash, false},
      {vector, vector, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pinMatches(c.entered, c.stored), c.matches) << c.entered << " / " << c.stored;
}

}  // namespace
}  // namespace kelvane::identity
