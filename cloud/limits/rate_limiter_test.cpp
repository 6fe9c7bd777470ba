#include "cloud/limits/rate_limiter.h"

#include <gtest/gtest.h>

namespace kelvane::cloud::limits {
namespace {

TEST(RateLimiter, AllowsTheBurstThenOneAttemptPerRefill) {
  RateLimiter limiter(Rule{3, 1000});
  const int64_t t0 = 1'700'000'000'000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", t0).allowed) << i;
  Decision refused = limiter.take("a", t0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterMs, 1000);
  // Part of the way to the next attempt: the wait shrinks, nothing is taken.
  refused = limiter.take("a", t0 + 400);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterMs, 600);
  EXPECT_TRUE(limiter.take("a", t0 + 1000).allowed);
  EXPECT_FALSE(limiter.take("a", t0 + 1000).allowed);
  // Long idle refills to the burst, never beyond it.
  const int64_t later = t0 + 60'000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", later).allowed) << i;
  EXPECT_FALSE(limiter.take("a", later).allowed);
}

TEST(RateLimiter, KeysAreIndependentAndPeekAndResetBehave) {
  RateLimiter limiter(Rule{2, 5000});
  const int64_t t = 10'000;
  EXPECT_TRUE(limiter.take("x", t).allowed);
  EXPECT_TRUE(limiter.take("x", t).allowed);
  EXPECT_FALSE(limiter.take("x", t).allowed);
  EXPECT_TRUE(limiter.take("y", t).allowed);

  // peek answers like take would, and takes nothing.
  EXPECT_FALSE(limiter.peek("x", t).allowed);
  EXPECT_EQ(limiter.peek("x", t).retryAfterMs, 5000);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.peek("y", t).allowed);
  EXPECT_TRUE(limiter.take("y", t).allowed);
  EXPECT_FALSE(limiter.take("y", t).allowed);

  limiter.reset("x");
  EXPECT_TRUE(limiter.take("x", t).allowed);
}

TEST(RateLimiter, ForgetsFullBucketsSoTheTableStaysSmall) {
  // A flood of one-off keys (a new address per request) must not grow the
  // table without end, and forgetting must never refill a key in use.
  auto store = std::make_shared<MemoryBucketStore>(/*maxKeys=*/8);
  RateLimiter limiter(store, "flood", Rule{2, 1000});
  for (int i = 0; i < 1000; ++i) {
    const int64_t t = 2000LL * i;
    ASSERT_TRUE(limiter.take("busy", t).allowed) << i;
    ASSERT_TRUE(limiter.take("busy", t).allowed) << i;
    limiter.take("one-off-" + std::to_string(i), t);
    ASSERT_FALSE(limiter.take("busy", t).allowed) << i;
  }
  EXPECT_LE(store->size(), 8u);
}

TEST(RateLimiter, LimitersSharingAStoreKeepTheirOwnBuckets) {
  auto store = std::make_shared<MemoryBucketStore>();
  RateLimiter tight(store, "tight", Rule{1, 60'000});
  RateLimiter loose(store, "loose", Rule{3, 60'000});
  EXPECT_TRUE(tight.take("k", 0).allowed);
  EXPECT_FALSE(tight.take("k", 0).allowed);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(loose.take("k", 0).allowed) << i;
  loose.reset("k");
  EXPECT_FALSE(tight.take("k", 0).allowed);
}

TEST(RateLimiter, ZeroOrNegativeRulesAreTreatedAsOne) {
  RateLimiter limiter(Rule{0, 0});
  EXPECT_EQ(limiter.rule().burst, 1);
  EXPECT_EQ(limiter.rule().refillMs, 1);
  EXPECT_TRUE(limiter.take("k", 0).allowed);
  EXPECT_FALSE(limiter.take("k", 0).allowed);
  EXPECT_TRUE(limiter.take("k", 1).allowed);
}

TEST(RateLimiter, ADisabledLimiterAllowsEverything) {
  RateLimiter limiter(Rule{1, 60'000});
  EXPECT_TRUE(limiter.take("k", 0).allowed);
  EXPECT_FALSE(limiter.take("k", 0).allowed);
  limiter.disable();
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter.take("k", 0).allowed);
  EXPECT_TRUE(limiter.peek("k", 0).allowed);
}

}  // namespace
}  // namespace kelvane::cloud::limits
