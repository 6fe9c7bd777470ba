// Paying part of a sale with loyalty points at the till: which rewards a
// customer may take now, and applying one to the cart. The points move only
// at checkout, which checks the same rules again inside its transaction.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pos/cart/cart_session.h"

namespace kelvane::pos {

inline constexpr double kMinimumRewardPoints = 100;

// The rewards the till may offer in the store: active, not deleted, with a
// discount value above 0, ordered by sort_order then points_cost.
nlohmann::json offeredRewards(store::Database& db, const std::string& storeId);

// {customerId, firstName, points (unexpired), options: [{id, label,
// points_cost, discount_value, enabled, hint}]} for the picker. Refuses as
// redeemReward does for loyalty off and for the customer.
nlohmann::json rewardChoices(CartSession& session, const std::string& customerId);

// Applies reward `optionId` for customer `customerId`. Refuses, changing
// nothing: loyalty off for the store (conflict, "The loyalty programme is off
// for this store"); the customer (requireStoreCustomer); an unknown or not
// offered reward (not_found, "Reward not found"); and the redemption rules
// with their texts (invalid_argument "This reward has no points cost to
// redeem", "Rewards must cost at least 100 points to redeem"; conflict
// "Customer only has <n> unexpired points — this reward costs <cost>").
void redeemReward(CartSession& session, const std::string& optionId, const std::string& customerId);

}  // namespace kelvane::pos
