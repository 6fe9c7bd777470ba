// The loyalty side of a sale: the points it earns (by the customer's tier)
// and, inside the sale's transaction, the customer's new points balance and
// the ledger rows that explain it (points expired, earned, redeemed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/error.h"

namespace kelvane::pos {

// A reward that cannot be paid for at checkout. Checkout rolls the sale back
// and removes the reward from the cart.
class LoyaltyRefusal : public Error {
 public:
  explicit LoyaltyRefusal(const std::string& message) : Error(ErrorCode::Conflict, message) {}
};

// The customer's spending before this sale (their sales' totals less what
// was refunded) picks the tier with the highest min_spend not above it;
// points = ⌊total × perCurrency × the tier's multiplier (1 without one)⌋.
// A product that lands within 1e-9 of a whole number counts as that number,
// so 0.07 × 100 earns 7 and not 6.
int64_t pointsEarned(store::Database& db, const std::string& storeId, const std::string& customerId, double total,
                     double perCurrency);

struct LedgerEntry {
  std::string type;  // "expired", "earned", "redeemed"
  double points = 0;
};

struct LoyaltyStep {
  double newBalance = 0;
  std::vector<LedgerEntry> entries;
};

// The balance after the sale: max(0, unexpired + earned − cost), with the
// ledger rows in order. A reward whose cost is ≤ 0, below 100 or above the
// unexpired balance throws LoyaltyRefusal with the till's text.
LoyaltyStep loyaltyStep(store::Database& db, const std::string& customerId, double storedPoints, int64_t earned,
                        std::optional<double> rewardCost);

}  // namespace kelvane::pos
