/*
 * Checks the lockout from its pure arithmetic up to its behaviour on failing storage. The first
 * two tests call the schedule and the formatter directly; the others record failures and successes
 * through fake device storage and a fake clock, then read the state back. Switches on the fake
 * storage make it refuse writes or all access, which brings session storage into play.
 */
#include "identity/lockout.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "store/error.h"

namespace kelvane::identity {
namespace {

using Json = nlohmann::json;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;

// The 10th failure gives 30 s x 2^5 = 16 min. The 11th would give 32 min and is cut to 30. For 70
// the shift would be 65 bits, so the cap must be returned before shifting.
TEST(Lockout, ScheduleDoublesFromTheFifthFailureUpToHalfAnHour) {
  struct Case {
    int failures;
    int64_t lockMs;
  };
  const Case cases[] = {
      {1, 0},           {4, 0},           {5, 30 * kSecond}, {6, kMinute},      {7, 2 * kMinute},
      {8, 4 * kMinute}, {9, 8 * kMinute}, {10, 16 * kMinute}, {11, 30 * kMinute}, {12, 30 * kMinute},
      {70, 30 * kMinute},  // far past the cap, no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(lockoutDurationMs(c.failures), c.lockMs) << c.failures;
}

// Seconds are rounded up first, then minutes: 59001 ms becomes 60 s and so "1m", while 60001 ms
// becomes 61 s and so "2m".
TEST(Lockout, RemainingTimeRoundsUpToSecondsThenMinutes) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1s"},      {1, "1s"},       {1000, "1s"},     {1001, "2s"},     {59000, "59s"},
      {59001, "1m"},  {60000, "1m"},   {60001, "2m"},    {119000, "2m"},   {1800000, "30m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLockoutRemaining(c.ms), c.text) << c.ms;
}

struct LockoutStorageTest : ::testing::Test {
  platform::TestPlatform platform;
  // References into `platform`, which therefore has to be declared before them.
  platform::FakeClock& clock = platform.clock;
  platform::FakeKeyValueStorage& local = platform.localStorage;

  LockoutState fail(const std::string& identifier) {
    return recordLoginFailure(platform.ports(), identifier, clock.nowMs());
  }
  LockoutState check(const std::string& identifier) { return checkLoginLockout(platform.ports(), identifier, clock.nowMs()); }
  void succeed(const std::string& identifier) { recordLoginSuccess(platform.ports(), identifier); }
};

TEST_F(LockoutStorageTest, ALockExpiresButTheCounterStaysUntilASuccess) {
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fail("alice").locked);
  LockoutState fifth = fail("alice");
  EXPECT_TRUE(fifth.locked);
  EXPECT_EQ(fifth.remainingMs, 30 * kSecond);

  // Moves to exactly `lockedUntil`. A lock holds only while that time is later than now, so it has
  // ended at this instant.
  clock.advance(30 * kSecond);
  LockoutState expired = check("alice");
  EXPECT_FALSE(expired.locked);
  EXPECT_EQ(expired.failedAttempts, 5);

  EXPECT_EQ(fail("alice").remainingMs, kMinute);  // the sixth failure locks longer

  succeed("alice");
  EXPECT_EQ(check("alice").failedAttempts, 0);
  EXPECT_EQ(Json::parse(*local.get("vossil_login_lockout")), Json::object());
}

TEST_F(LockoutStorageTest, TheKeyIgnoresCaseAndSurroundingSpace) {
  // Three failures as "ALICE" and two as "  Alice " reach the threshold of five only if they share
  // one record.
  for (int i = 0; i < 5; ++i) fail(i % 2 ? "  Alice " : "ALICE");
  EXPECT_TRUE(check("alice").locked);
  Json records = Json::parse(*local.get("vossil_login_lockout"));
  EXPECT_EQ(records, (Json{{"alice", {{"failedAttempts", 5}, {"lockedUntil", clock.nowMs() + 30 * kSecond}}}}));
  succeed(" ALICE");
  EXPECT_FALSE(check("alice").locked);
}

TEST_F(LockoutStorageTest, MalformedRecordsCountAsNone) {
  // One sample for each level that can be malformed: the text, the top-level value, a record and
  // its fields. `fail` overwrites the stored value, so each sample is set afresh.
  for (const char* stored : {"not json", "[1,2]", R"({"bob":"x"})", R"({"bob":{"failedAttempts":"9","lockedUntil":"soon"}})"}) {
    local.set("vossil_login_lockout", stored);
    EXPECT_FALSE(check("bob").locked) << stored;
    EXPECT_EQ(fail("bob").failedAttempts, 1) << stored;
  }
}

// The fault: with device storage refusing, every check answered "not
// locked" and every failure vanished, so wrong PINs never locked.
TEST_F(LockoutStorageTest, FailuresDeviceStorageCannotKeepStillLockAndAreLoggedOnce) {
  // This failure reaches device storage before writes stop. Later ones take the higher of the two
  // counts plus one, not their sum: stored 1 and held 4 make the next one 5.
  fail("bob");
  local.failWrites = true;
  platform::LogCapture logs;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fail("bob").locked);
  LockoutState fifth = fail("bob");
  EXPECT_TRUE(fifth.locked);
  EXPECT_EQ(fifth.failedAttempts, 5);
  EXPECT_TRUE(check("bob").locked);
  EXPECT_EQ(Json::parse(*local.get("vossil_login_lockout"))["bob"]["failedAttempts"], 1);  // what storage kept

  std::vector<std::string> faults;
  for (const std::string& m : logs.messages())
    if (m.find("cannot use device storage") != std::string::npos) faults.push_back(m);
  // Four writes failed with the same cause, which is logged once. The assertion stops the test
  // before `faults[0]` could be read from an empty list.
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("quota exceeded"), std::string::npos) << faults[0];

  // Once storage takes writes again, the held failures go back into it.
  local.failWrites = false;
  clock.advance(30 * kSecond);
  EXPECT_EQ(fail("bob").failedAttempts, 6);
  EXPECT_EQ(Json::parse(*local.get("vossil_login_lockout"))["bob"]["failedAttempts"], 6);
  EXPECT_FALSE(platform.sessionStorage.get("vossil_login_lockout_unsaved"));
  succeed("bob");
  EXPECT_EQ(check("bob").failedAttempts, 0);
}

TEST_F(LockoutStorageTest, WhileDeviceStorageCannotBeReadTheStateIsUnknownAndChecksRefuse) {
  for (int i = 0; i < 4; ++i) fail("bob");
  local.refuseAccess = true;
  platform::LogCapture logs;
  // Checked twice, because the first refusal must not leave anything behind that lets the second
  // check answer.
  for (int i = 0; i < 2; ++i) {
    try {
      check("bob");
      ADD_FAILURE() << "an unreadable lockout must not read as unlocked";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::Unavailable);
      EXPECT_STREQ(e.what(), kLockoutUnknownMessage);
    }
  }
  EXPECT_GE(fail("bob").failedAttempts, 1);  // counted in this process all the same
  EXPECT_TRUE(logs.contains("storage access refused"));

  local.refuseAccess = false;
  // The stored 4 and the 1 counted meanwhile are compared, not added, so the higher one stands.
  EXPECT_EQ(check("bob").failedAttempts, 4);
}

}  // namespace
}  // namespace kelvane::identity
