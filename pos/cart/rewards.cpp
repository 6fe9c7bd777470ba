/*
 * Lists the loyalty rewards a customer can pick and puts the chosen one on the cart. Both entry
 * points pass the loyalty switch and the customer check first, then read the same offered list and
 * weigh each cost against the customer's unexpired points. The picker marks what is out of reach,
 * while redeeming throws for it and touches the cart editor only in its last step.
 */
#include "pos/cart/rewards.h"

#include <cmath>

#include "pos/reward_points.h"
#include "store/error.h"

namespace kelvane::pos {
namespace {

// Rounds down, so a balance of 149.9 is quoted as 149 and not as 150 points.
std::string points(double n) { return std::to_string(static_cast<int64_t>(std::floor(n))); }

void requireLoyalty(CartSession& session) {
  if (!session.environment().settings.loyaltyEnabled)
    throw Error(ErrorCode::Conflict, "The loyalty programme is off for this store");
}

}  // namespace

Json offeredRewards(store::Database& db, const std::string& storeId) {
  return db.query(
      "SELECT id, label, points_cost, discount_value FROM loyalty_redemption_options "
      "WHERE COALESCE(_deleted, 0) = 0 AND COALESCE(is_active, 1) = 1 AND discount_value > 0 "
      "AND (store_id = ? OR store_id IS NULL) ORDER BY sort_order, points_cost",
      Json::array({storeId}));
}

Json rewardChoices(CartSession& session, const std::string& customerId) {
  requireLoyalty(session);
  Json customer = requireStoreCustomer(session.db(), session.storeId(), customerId);
  double balance = customerUnexpiredPoints(session.db(), customerId);
  Json options = Json::array();
  for (Json option : offeredRewards(session.db(), session.storeId())) {
    // A cost that is not a number counts as 0, which falls under the minimum and leaves the option
    // disabled.
    double cost = option["points_cost"].is_number() ? option["points_cost"].get<double>() : 0;
    bool tooCheap = cost < kMinimumRewardPoints;
    // With 180 points, a 150-point reward is enabled; a 250-point one is disabled without a hint.
    option["enabled"] = !tooCheap && cost <= balance;
    option["hint"] = tooCheap ? Json("Minimum redemption is 100 points") : Json(nullptr);
    options.push_back(std::move(option));
  }
  return Json{{"customerId", customerId},
              {"firstName", customer["first_name"]},
              {"points", std::floor(balance)},
              {"options", std::move(options)}};
}

void redeemReward(CartSession& session, const std::string& optionId, const std::string& customerId) {
  requireLoyalty(session);
  requireStoreCustomer(session.db(), session.storeId(), customerId);
  Json chosen;
  for (const Json& option : offeredRewards(session.db(), session.storeId()))
    if (option["id"] == optionId) chosen = option;
  if (chosen.is_null()) throw Error(ErrorCode::NotFound, "Reward not found");
  double cost = chosen["points_cost"].is_number() ? chosen["points_cost"].get<double>() : 0;
  // Tested before the minimum so that a missing, zero or negative cost gets its own message; a
  // cost of 50 passes here and fails next.
  if (!(cost > 0)) throw Error(ErrorCode::InvalidArgument, "This reward has no points cost to redeem");
  if (cost < kMinimumRewardPoints)
    throw Error(ErrorCode::InvalidArgument, "Rewards must cost at least 100 points to redeem");
  double balance = customerUnexpiredPoints(session.db(), customerId);
  if (cost > balance)
    throw Error(ErrorCode::Conflict,
                "Customer only has " + points(balance) + " unexpired points \u2014 this reward costs " + points(cost));
  session.editor().redeemReward(chosen);
}

}  // namespace kelvane::pos
