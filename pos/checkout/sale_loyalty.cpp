/*
 * Computes the points a sale earns and the balance it leaves, using reads alone; storing the new
 * balance and the ledger entries is left to the caller. The result of pointsEarned fits the earned
 * argument of loyaltyStep, which removes expiring points first and tests the reward against what
 * remains.
 */
#include "pos/checkout/sale_loyalty.h"

#include <algorithm>
#include <cmath>

#include "pos/cart/rewards.h"
#include "pos/reward_points.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

std::string whole(double n) { return std::to_string(static_cast<int64_t>(std::floor(n))); }

}  // namespace

int64_t pointsEarned(store::Database& db, const std::string& storeId, const std::string& customerId, double total,
                     double perCurrency) {
  // The sale being made must not be stored yet, or its own total would count towards the tier.
  Json spent = db.query(
      "SELECT COALESCE(SUM(s.total_amount - COALESCE((SELECT SUM(r.total_refunded) FROM returns r "
      "WHERE r.sale_id = s.id AND COALESCE(r._deleted, 0) = 0), 0)), 0) AS spent "
      "FROM sales s WHERE s.customer_id = ? AND COALESCE(s._deleted, 0) = 0",
      Json::array({customerId}));
  double before = spent.empty() || !spent[0]["spent"].is_number() ? 0 : spent[0]["spent"].get<double>();
  Json tier = db.query(
      "SELECT points_multiplier FROM loyalty_tiers WHERE (store_id = ? OR store_id IS NULL) "
      "AND COALESCE(_deleted, 0) = 0 AND COALESCE(min_spend, 0) <= ? ORDER BY COALESCE(min_spend, 0) DESC LIMIT 1",
      Json::array({storeId, before}));
  double multiplier = 1;
  if (!tier.empty() && tier[0]["points_multiplier"].is_number()) multiplier = tier[0]["points_multiplier"].get<double>();
  double points = total * perCurrency * multiplier;
  // Converting NaN or infinity to an integer is undefined, so such products stop here.
  if (!std::isfinite(points) || points <= 0) return 0;
  return static_cast<int64_t>(std::floor(points + 1e-9));
}

LoyaltyStep loyaltyStep(store::Database& db, const std::string& customerId, double storedPoints, int64_t earned,
                        std::optional<double> rewardCost) {
  Json ledger = db.query(
      "SELECT points, created_at FROM loyalty_transactions WHERE customer_id = ? AND COALESCE(_deleted, 0) = 0",
      Json::array({customerId}));
  int64_t expiring = expiringPoints(ledger, storedPoints, db.ports().clock.nowMs());
  // With 500 stored and 80 expiring, 420 remain, and a reward costing 450 is refused.
  double unexpired = std::max(0.0, storedPoints - static_cast<double>(expiring));
  double cost = 0;
  if (rewardCost) {
    cost = *rewardCost;
    // Written as a negation so that a NaN cost is refused too.
    if (!(cost > 0)) throw LoyaltyRefusal("This reward has no points cost to redeem");
    if (cost < kMinimumRewardPoints) throw LoyaltyRefusal("Rewards must cost at least 100 points to redeem");
    // Points earned by this sale are not in unexpired, so they cannot help pay for its reward.
    if (cost > unexpired)
      throw LoyaltyRefusal("Customer only has " + whole(unexpired) + " unexpired points \u2014 this reward costs " +
                           whole(cost));
  }
  LoyaltyStep step;
  // Continuing with 63 earned and a cost of 150: 420 + 63 - 150 = 333, which the entries -80, +63
  // and -150 explain from 500.
  step.newBalance = std::max(0.0, unexpired + static_cast<double>(earned) - cost);
  if (expiring > 0) step.entries.push_back({"expired", -static_cast<double>(expiring)});
  if (earned > 0) step.entries.push_back({"earned", static_cast<double>(earned)});
  if (rewardCost) step.entries.push_back({"redeemed", -cost});
  return step;
}

}  // namespace kelvane::pos
