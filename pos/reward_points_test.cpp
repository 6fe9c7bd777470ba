// Which loyalty points have expired: lots consumed oldest first, twelve
// calendar months back from now.
#include "pos/reward_points.h"

#include <gtest/gtest.h>

#include "platform/time_text.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// Dereferences the parse result unchecked, so it takes only literals that parse.
int64_t at(const char* iso) { return *platform::parseIsoUtc(iso); }

// Now is fixed at noon UTC on 2026-03-15, which puts the twelve-month cutoff at noon on
// 2025-03-15. In the spending row, 250 comes off the 300 lot and leaves 50 expired, with the 200
// lot untouched. In the undated spend row, the spend sorts last and so still empties the dated
// lot.
TEST(RewardPointsTest, ExpiringPointsTable) {
  const int64_t now = at("2026-03-15T12:00:00Z");
  const struct {
    const char* name;
    Json ledger;
    double balance;
    int64_t expiring;
  } cases[] = {
      {"empty ledger", Json::array(), 500, 0},
      {"no balance", Json::array({{{"points", 300}, {"created_at", "2024-01-01T00:00:00Z"}}}), 0, 0},
      {"old lot expires", Json::array({{{"points", 300}, {"created_at", "2025-03-14T12:00:00Z"}}}), 300, 300},
      {"a lot exactly a year old has not expired",
       Json::array({{{"points", 300}, {"created_at", "2025-03-15T12:00:00Z"}}}), 300, 0},
      {"spending uses the oldest lot first",
       Json::array({{{"points", 300}, {"created_at", "2025-01-01T00:00:00Z"}},
                    {{"points", 200}, {"created_at", "2026-01-01T00:00:00Z"}},
                    {{"points", -250}, {"created_at", "2026-02-01T00:00:00Z"}}}),
       250, 50},
      {"entries without a time never expire and come last",
       Json::array({{{"points", 100}}, {{"points", 100}, {"created_at", "2024-01-01T00:00:00Z"}}}), 200, 100},
      {"an undated spend is taken from the lots after the dated ones",
       Json::array({{{"points", -100}}, {{"points", 100}, {"created_at", "2024-01-01T00:00:00Z"}}}), 100, 0},
      {"capped at the balance", Json::array({{{"points", 50.7}, {"created_at", "2024-01-01T00:00:00Z"}}}), 40, 40},
  };
  for (const auto& c : cases) EXPECT_EQ(expiringPoints(c.ledger, c.balance, now), c.expiring) << c.name;
  // Index 4 is the spending row, so a row added above it shifts this check; 250 - 50 = 200 stays
  // usable.
  EXPECT_EQ(unexpiredPoints(cases[4].ledger, 250, now), 200);
}

}  // namespace
}  // namespace kelvane::pos
