// The loyalty side of the customers screen through its commands: the tiers
// and rewards a store shows (its own or the defaults), one customer's points
// ledger with what has not expired, and the overview's counts and shares.
#include "customers/loyalty.h"

#include <gtest/gtest.h>

#include "customers/customers.h"

#include "platform/time_text.h"
#include "pos/testing/till_fixture.h"

namespace kelvane::customers {
namespace {

using Json = nlohmann::json;

constexpr int64_t kDay = 86400000;
// Point expiry and the 30-day metrics depend on the current time, so every test here runs at this
// fixed instant.
constexpr int64_t kNow = 1766275200000;  // 2025-12-21T00:00:00Z

// The helpers insert rows directly, which lets a test set up states such as a damaged tier or a
// customer of another store; the commands are then used only to read.
struct LoyaltyTest : pos::testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    platform.clock.set(kNow);
  }
  // Sets only the stored balance and writes no ledger entry. A test that needs a history adds its
  // own.
  void customer(const std::string& id, double points, const std::string& store = "s1") {
    insert("customers", {{"id", id}, {"first_name", id}, {"loyalty_points", points}, {"store_id", store},
                         {"created_at", "2025-01-01T00:00:00.000Z"}});
  }
  // The fixed sale date lies more than six months before the clock: it counts towards a customer's
  // spending and tier but falls outside the 30-day engagement window.
  void spent(const std::string& id, const std::string& customer, double total) {
    insert("sales", {{"id", id}, {"transaction_number", "T-" + id}, {"customer_id", customer}, {"store_id", "s1"},
                     {"subtotal", total}, {"total_amount", total}, {"transaction_date", "2025-06-01T10:00:00.000Z"},
                     {"created_at", "2025-06-01T10:00:00.000Z"}});
  }
  // `benefits` is the column's raw value, a JSON text rather than a list, so a test can also pass
  // text that does not parse. The id is built from the name, so names must differ within a test.
  void tier(const std::string& name, double minSpend, const Json& benefits, const std::string& store = "s1") {
    insert("loyalty_tiers", {{"id", "t-" + name}, {"name", name}, {"min_spend", minSpend}, {"points_multiplier", 2},
                             {"benefits", benefits}, {"color", "bg-sky-600"}, {"store_id", store}});
  }
  // Keeps the order of the rows, so comparing the result checks sorting as well as content.
  static std::vector<std::string> names(const Json& rows, const char* key) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r[key].get<std::string>());
    return out;
  }
};

TEST_F(LoyaltyTest, AStoreWithoutTiersShowsTheDefaultsAndOneWithTiersShowsOnlyItsOwn) {
  setStore("store_type", "pharmacy");
  Json none = ok("customers.getLoyaltyTiers");
  // `tiers` stays empty while `shown` carries the four defaults, which is how a caller can tell
  // that nothing is configured.
  EXPECT_EQ(none["tiers"], Json::array());
  EXPECT_EQ(none["usesDefaults"], true);
  EXPECT_EQ(names(none["shown"], "name"), (std::vector<std::string>{"Bronze", "Silver", "Gold", "Platinum"}));
  // The whole object is compared, so a missing or extra key fails too.
  EXPECT_EQ(none["shown"][3], Json::parse(R"({"id":null,"name":"Platinum","min_spend":500000,"points_multiplier":3,
    "benefits":["VIP rewards","Birthday discount 20%","Personal specialist","Early access"],
    "color":"bg-purple-600","sort_order":null})"));
  // Only the store type changes, and with it only Platinum's third benefit.
  setStore("store_type", "grocery");
  EXPECT_EQ(ok("customers.getLoyaltyTiers")["shown"][3]["benefits"][2], "Shopping assistant");

  tier("Regular", 0, R"(["Points on every sale"])");
  tier("Star", 50000, "not json");  // a damaged row shows no benefits instead of failing the tab
  // This tier of another store and the deleted one below have thresholds of 10 and 5, so either
  // would show up between Regular and Star if its filter failed.
  tier("Elsewhere", 10, "[]", "s2");
  insert("loyalty_tiers", {{"id", "t-gone"}, {"name", "Gone"}, {"min_spend", 5}, {"store_id", "s1"}, {"_deleted", 1}});
  Json own = ok("customers.getLoyaltyTiers");
  EXPECT_EQ(own["usesDefaults"], false);
  // One tier of its own is enough for a store to lose all four defaults; the two lists are never
  // mixed.
  EXPECT_EQ(own["shown"], own["tiers"]);
  EXPECT_EQ(names(own["tiers"], "name"), (std::vector<std::string>{"Regular", "Star"}));
  EXPECT_EQ(own["tiers"][0]["benefits"], Json::parse(R"(["Points on every sale"])"));
  EXPECT_EQ(own["tiers"][1]["benefits"], Json::array());
}

TEST_F(LoyaltyTest, RewardsShowTheActiveOnesOrTheDefaultsWrittenInTheStoresSymbol) {
  Json defaults = ok("customers.getLoyaltyRedemptionOptions", {{"currencySymbol", "₦"}});
  EXPECT_EQ(defaults["options"], Json::array());
  EXPECT_EQ(names(defaults["shown"], "label"), (std::vector<std::string>{"₦500 Discount", "₦1,000 Discount", "Free Delivery"}));
  EXPECT_EQ(defaults["shown"][1]["description"], "Get ₦1,000 off your next purchase");
  EXPECT_EQ(defaults["shown"][1]["points_cost"], 900);

  // An inactive reward is listed for the settings but not shown: the defaults stand in.
  insert("loyalty_redemption_options", {{"id", "r-off"}, {"label", "Old"}, {"points_cost", 100}, {"is_active", 0},
                                        {"sort_order", 0}, {"store_id", "s1"}});
  Json inactive = ok("customers.getLoyaltyRedemptionOptions", {{"currencySymbol", "$"}});
  EXPECT_EQ(names(inactive["options"], "label"), (std::vector<std::string>{"Old"}));
  EXPECT_EQ(inactive["usesDefaults"], true);
  EXPECT_EQ(inactive["shown"][0]["label"], "$500 Discount");

  // Bag goes in before Cap with the same sort_order, so Cap can only come first through its lower
  // cost, 200 against 300. Neither sets is_active, and both are read as active.
  insert("loyalty_redemption_options", {{"id", "r-b"}, {"label", "Bag"}, {"points_cost", 300}, {"sort_order", 1},
                                        {"store_id", "s1"}});
  insert("loyalty_redemption_options", {{"id", "r-a"}, {"label", "Cap"}, {"points_cost", 200}, {"sort_order", 1},
                                        {"store_id", "s1"}});
  // No symbol is passed: the store's own labels are shown as written and do not need one.
  Json own = ok("customers.getLoyaltyRedemptionOptions");
  EXPECT_EQ(own["usesDefaults"], false);
  EXPECT_EQ(names(own["shown"], "label"), (std::vector<std::string>{"Cap", "Bag"}));
  // The inactive reward is still in the full list, first because of its sort_order of 0.
  EXPECT_EQ(names(own["options"], "label"), (std::vector<std::string>{"Old", "Cap", "Bag"}));
}

TEST_F(LoyaltyTest, TheLedgerListsTheCustomersEntriesOldestFirstWithWhatHasNotExpired) {
  // The live entries below add up to 300 + 200 - 250 + 5 = 255, so the 250 expected later shows
  // that `points` comes from this stored balance and not from a sum.
  customer("ada", 250);
  customer("bayo", 10);
  customer("far", 10, "s2");
  // `at` is a Json so that an entry can be stored with a null time.
  auto entry = [&](const std::string& id, const std::string& who, double points, const std::string& type,
                   const Json& at, int deleted = 0) {
    insert("loyalty_transactions", {{"id", id}, {"customer_id", who}, {"points", points}, {"type", type},
                                    {"created_at", at}, {"_deleted", deleted}});
  };
  // Added before the two older entries, so the expected order can only come from created_at, not
  // from insertion.
  entry("l3", "ada", -250, "redeemed", platform::toIsoUtc(kNow - 30 * kDay));
  // 425 days is past twelve months, while the 60 days of the next entry are well within them.
  entry("l1", "ada", 300, "earned", platform::toIsoUtc(kNow - 425 * kDay));
  entry("l2", "ada", 200, "earned", platform::toIsoUtc(kNow - 60 * kDay));
  // Listed last for want of a time; its 5 points are not part of the 200 expected as unexpired.
  entry("l4", "ada", 5, "earned", nullptr);
  entry("l5", "ada", 999, "earned", platform::toIsoUtc(kNow - kDay), 1);
  // A deleted entry: its 999 points may appear neither in the list nor in the unexpired figure.
  entry("l6", "bayo", 10, "earned", platform::toIsoUtc(kNow - kDay));

  Json ledger = ok("customers.getCustomerLoyaltyLedger", {{"customerId", "ada"}});
  std::vector<double> points;
  for (const Json& e : ledger["entries"]) points.push_back(e["points"].get<double>());
  EXPECT_EQ(points, (std::vector<double>{300, 200, -250, 5}));
  EXPECT_EQ(ledger["entries"][2]["type"], "redeemed");
  EXPECT_EQ(ledger["points"], 250);
  // The redemption used 250 of the oldest lot; its other 50 are past twelve months.
  EXPECT_EQ(ledger["unexpiredPoints"], 200);

  // This customer exists, but in s2, and gets the same answer as an unknown id.
  expectError(call("customers.getCustomerLoyaltyLedger", {{"customerId", "far"}}), "not_found", kCustomerNotFound);
}

TEST_F(LoyaltyTest, TheOverviewCountsMembersAndSharesCustomersOutByTier) {
  // No tiers configured: the built-in ladder, where 320 000 spent is Gold.
  customer("gold", 101);
  customer("silver", 50);
  customer("bronze1", 0);
  customer("bronze2", 0);
  // Belongs to s2, so neither the customer nor the 500 points may reach the totals: 101 + 50 = 151
  // points over two members.
  customer("elsewhere", 500, "s2");
  spent("g1", "gold", 320000);
  spent("sv1", "silver", 150000);
  Json overview = ok("customers.getCustomerOverview");
  EXPECT_EQ(overview["totalCustomers"], 4);
  EXPECT_EQ(overview["loyaltyMembers"], 2);
  EXPECT_EQ(overview["totalPoints"], 151);
  EXPECT_EQ(overview["avgPointsPerMember"], 76);  // 75.5 rounds up
  // The two customers without sales are Bronze, which starts at 0. Platinum has nobody and is
  // still listed, so the page gets the whole ladder.
  EXPECT_EQ(overview["segmentation"], Json::parse(R"([
    {"tier":"Platinum","color":"bg-purple-600","count":0,"percent":0},
    {"tier":"Gold","color":"bg-yellow-500","count":1,"percent":25},
    {"tier":"Silver","color":"bg-gray-400","count":1,"percent":25},
    {"tier":"Bronze","color":"bg-amber-600","count":2,"percent":50}])"));
  // All zeros although there are sales, since they are older than the 30 days measured.
  EXPECT_EQ(overview["engagement"], Json::parse(R"({"retentionRate":0,"avgVisits":0,"avgTransactionValue":0})"));

  // The store's own tiers replace the ladder; below every threshold is the lowest tier.
  tier("Star", 200000, "[]");
  // Added after Star, so the order below comes from the thresholds. The customer with 150000
  // reaches only Regular, and the two with nothing spent fall to it as the lowest tier: three of
  // four, 75 percent.
  tier("Regular", 1000, "[]");
  Json own = ok("customers.getCustomerOverview");
  EXPECT_EQ(own["segmentation"], Json::parse(R"([
    {"tier":"Star","color":"bg-sky-600","count":1,"percent":25},
    {"tier":"Regular","color":"bg-sky-600","count":3,"percent":75}])"));
}

TEST_F(LoyaltyTest, AnEmptyStoreHasAnOverviewOfZeros) {
  Json overview = ok("customers.getCustomerOverview");
  EXPECT_EQ(overview["totalCustomers"], 0);
  EXPECT_EQ(overview["avgPointsPerMember"], 0);
  // The built-in ladder is still listed for a store without customers, so this loop does check its
  // shares, each of which would otherwise be zero divided by zero.
  for (const Json& s : overview["segmentation"]) EXPECT_EQ(s["percent"], 0);
}

}  // namespace
}  // namespace kelvane::customers
