// The loyalty reads of the customers screen; see the header.
#include "customers/loyalty.h"

#include <cmath>

#include "customers/customers.h"
#include "inventory/store_scope.h"
#include "pos/reward_points.h"
#include "store/json_fields.h"

namespace kelvane::customers {
namespace {

using store::Json;
using store::numberField;
using store::textField;

// Benefits are stored as the JSON text of a list of texts; anything else
// (a hand-edited or damaged row) shows no benefits rather than failing the tab.
Json benefitList(const Json& stored) {
  Json out = Json::array();
  if (!stored.is_string()) return out;
  // The last argument turns exceptions off: bad text gives a discarded value, which is not an
  // array and so ends in the empty list below.
  Json parsed = Json::parse(stored.get<std::string>(), nullptr, false);
  if (!parsed.is_array()) return out;
  // Entries that are not texts are dropped one by one, so `["A", 3]` still shows "A".
  for (const Json& b : parsed)
    if (b.is_string()) out.push_back(b);
  return out;
}

// A store with no row or an empty type counts as a pharmacy; only another type that is actually
// set gives false. The answer decides nothing but the wording of one default benefit.
bool isPharmacy(store::Database& db, const std::string& storeId) {
  Json rows = db.query("SELECT store_type FROM stores WHERE id = ?", Json::array({storeId}));
  return rows.empty() || textField(rows[0], "store_type") == "pharmacy" || textField(rows[0], "store_type").empty();
}

// Has the same keys as a stored tier, so a caller can read either kind alike. `id` and
// `sort_order` are null because no row stands behind a default.
Json tierJson(const TierDefinition& t) {
  return Json{{"id", nullptr},       {"name", t.name},     {"min_spend", t.minSpend}, {"points_multiplier", t.multiplier},
              {"benefits", t.benefits}, {"color", t.color}, {"sort_order", nullptr}};
}

}  // namespace

std::vector<TierDefinition> defaultTiers(bool pharmacy) {
  // Keep these in ascending order of threshold: getLoyaltyTiers shows them as they stand, and
  // getCustomerOverview reverses them to get the highest first.
  return {
      {"Bronze", 0, 1, {"Basic rewards", "Birthday discount 5%"}, "bg-amber-600"},
      {"Silver", 100000, 1.5, {"Enhanced rewards", "Birthday discount 10%", "Priority support"}, "bg-gray-400"},
      {"Gold", 300000, 2, {"Premium rewards", "Birthday discount 15%", "Exclusive offers"}, "bg-yellow-500"},
      {"Platinum",
       500000,
       3,
       {"VIP rewards", "Birthday discount 20%", pharmacy ? "Personal specialist" : "Shopping assistant", "Early access"},
       "bg-purple-600"},
  };
}

Json getLoyaltyTiers(store::Database& db, const std::string& storeId) {
  Json tiers = Json::array();
  // The text from inActiveStoreSql carries the placeholder that storeId binds to. A null min_spend
  // reads as 0 and so sorts with the lowest tiers; equal thresholds fall back to sort_order, then
  // to insertion order.
  for (const Json& row : db.query("SELECT id, name, COALESCE(min_spend, 0) AS min_spend, "
                                  "COALESCE(points_multiplier, 1) AS points_multiplier, benefits, color, sort_order "
                                  "FROM loyalty_tiers WHERE COALESCE(_deleted, 0) = 0 AND " +
                                      inventory::inActiveStoreSql("") + " ORDER BY min_spend, sort_order, rowid",
                                  Json::array({storeId}))) {
    Json tier = row;
    tier["benefits"] = benefitList(row["benefits"]);
    tiers.push_back(std::move(tier));
  }
  // `tiers` stays as the store has it, even when empty, since usesDefaults is read from it; only
  // the copy is filled with the defaults.
  Json shown = tiers;
  if (tiers.empty())
    for (const TierDefinition& t : defaultTiers(isPharmacy(db, storeId))) shown.push_back(tierJson(t));
  return Json{{"tiers", tiers}, {"shown", shown}, {"usesDefaults", tiers.empty()}};
}

Json getLoyaltyRedemptionOptions(store::Database& db, const std::string& storeId, const std::string& currencySymbol) {
  // Inactive rewards are selected too, because `options` has to list them. A null is_active counts
  // as active.
  Json options = db.query(
      "SELECT id, label, COALESCE(points_cost, 0) AS points_cost, COALESCE(discount_value, 0) AS discount_value, "
      "COALESCE(description, '') AS description, COALESCE(icon_key, 'tag') AS icon_key, COALESCE(is_active, 1) AS "
      "is_active, sort_order FROM loyalty_redemption_options WHERE COALESCE(_deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql("") + " ORDER BY sort_order, points_cost, rowid",
      Json::array({storeId}));
  Json shown = Json::array();
  for (const Json& o : options)
    if (numberField(o, "is_active") != 0) shown.push_back(o);
  // Decided on the active rewards, not on all of them, so usesDefaults can be true while `options`
  // has rows.
  const bool defaults = shown.empty();
  if (defaults) {
    const std::string& s = currencySymbol;
    // Builds a default with the same keys as a queried row, marked active and without an id.
    auto reward = [](std::string label, double cost, double value, std::string description, const char* icon) {
      return Json{{"id", nullptr},       {"label", std::move(label)}, {"points_cost", cost},
                  {"discount_value", value}, {"description", std::move(description)}, {"icon_key", icon},
                  {"is_active", 1},      {"sort_order", nullptr}};
    };
    shown.push_back(reward(s + "500 Discount", 500, 500, "Get " + s + "500 off your next purchase", "tag"));
    shown.push_back(reward(s + "1,000 Discount", 900, 1000, "Get " + s + "1,000 off your next purchase", "tag"));
    shown.push_back(reward("Free Delivery", 200, 0, "Free delivery on your next order", "truck"));
  }
  return Json{{"options", options}, {"shown", shown}, {"usesDefaults", defaults}};
}

Json getCustomerLoyaltyLedger(store::Database& db, const std::string& storeId, const std::string& customerId) {
  // This must come first: the query below filters by customer alone, so this check is what keeps
  // another store's ledger from being read. It throws before any entry is fetched.
  Json customer = requireCustomer(db, storeId, customerId);
  // Entries without a time come last, as the expiry rule reads them.
  Json entries = db.query(
      "SELECT points, type, created_at FROM loyalty_transactions WHERE customer_id = ? AND COALESCE(_deleted, 0) = 0 "
      "ORDER BY created_at IS NULL, created_at, rowid",
      Json::array({customerId}));
  // `points` is the balance stored on the customer, while unexpiredPoints is worked out
  // separately, so the two can differ.
  return Json{{"entries", entries},
              {"points", numberField(customer, "loyalty_points")},
              {"unexpiredPoints", pos::customerUnexpiredPoints(db, customerId)}};
}

Json getCustomerOverview(store::Database& db, const std::string& storeId) {
  // One read of the directory feeds every count below, so the member totals and the tier shares
  // describe the same set of customers.
  Json customers = getCustomers(db, storeId);
  double totalPoints = 0;
  int64_t members = 0;
  for (const Json& c : customers) {
    double points = numberField(c, "points");
    totalPoints += points;
    // A customer without points counts as a customer but not as a member, and so does not pull
    // down the average per member.
    if (points > 0) ++members;
  }
  // Highest threshold first, as the customers' tiers are chosen.
  Json tiers = getLoyaltyTiers(db, storeId)["tiers"];
  std::vector<std::pair<std::string, std::string>> ladder;  // name, colour
  if (tiers.empty()) {
    // Inserting each tier at the front turns Bronze to Platinum into Platinum to Bronze. The
    // pharmacy argument can be left at its default because only names and colours are used.
    for (const TierDefinition& t : defaultTiers()) ladder.insert(ladder.begin(), {t.name, t.color});
  } else {
    // The tiers arrive by ascending threshold, so walking them backwards gives the highest first.
    for (auto it = tiers.rbegin(); it != tiers.rend(); ++it) ladder.emplace_back(textField(*it, "name"), textField(*it, "color"));
  }
  Json segmentation = Json::array();
  const double total = static_cast<double>(customers.size());
  // Customers are matched to a tier by name, against the `tier` the directory gave them. A tier
  // nobody has reached is still listed, with a count of 0.
  for (const auto& [name, color] : ladder) {
    int64_t count = 0;
    for (const Json& c : customers)
      if (textField(c, "tier") == name) ++count;
    // Each share is rounded on its own, so they need not add up to 100: three tiers with one
    // customer each give 33, 33 and 33. The check on `total` avoids dividing zero by zero in an
    // empty store.
    segmentation.push_back(Json{{"tier", name},
                                {"color", color},
                                {"count", count},
                                {"percent", total > 0 ? std::lround(static_cast<double>(count) / total * 100) : 0}});
  }
  // The average is taken over members only and is 0 when there are none, which also avoids a
  // division by zero.
  return Json{{"totalCustomers", customers.size()},
              {"loyaltyMembers", members},
              {"totalPoints", totalPoints},
              {"avgPointsPerMember", members > 0 ? std::lround(totalPoints / static_cast<double>(members)) : 0},
              {"segmentation", segmentation},
              {"engagement", getCustomerRetentionMetrics(db, storeId)}};
}

}  // namespace kelvane::customers
