// What the customers screen shows of the loyalty programme: the tiers and
// rewards (the store's own, or the defaults while it has none), one
// customer's points ledger, and the overview's counts and tier shares. The
// points themselves move at checkout and returns (pos/checkout).
#pragma once

#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::customers {

struct TierDefinition {
  std::string name;
  double minSpend;
  double multiplier;
  std::vector<std::string> benefits;
  std::string color;
};
// Bronze, Silver, Gold, Platinum: the ladder a store without tiers is
// measured against and shown. `pharmacy` picks Platinum's third benefit.
std::vector<TierDefinition> defaultTiers(bool pharmacy = true);

// {tiers, shown, usesDefaults}: `tiers` the store's non-deleted tiers by
// min_spend ascending ({id, name, min_spend, points_multiplier, benefits (a
// list), color, sort_order}); `shown` the same, or the defaults (id null)
// when there are none.
store::Json getLoyaltyTiers(store::Database& db, const std::string& storeId);

// {options, shown, usesDefaults}: `options` the store's non-deleted rewards
// by sort_order then points_cost; `shown` the active ones, or the defaults
// (labels and descriptions written with `currencySymbol`) when none is active.
store::Json getLoyaltyRedemptionOptions(store::Database& db, const std::string& storeId,
                                        const std::string& currencySymbol);

// {entries: [{points, type, created_at}] oldest first, points (the stored
// balance), unexpiredPoints}. Error(not_found) for a customer of no store.
store::Json getCustomerLoyaltyLedger(store::Database& db, const std::string& storeId, const std::string& customerId);

// The Overview tab: {totalCustomers, loyaltyMembers (points above 0),
// totalPoints, avgPointsPerMember (whole), segmentation: [{tier, color,
// count, percent (whole)}] from the highest threshold down, engagement:
// getCustomerRetentionMetrics}.
store::Json getCustomerOverview(store::Database& db, const std::string& storeId);

}  // namespace kelvane::customers
