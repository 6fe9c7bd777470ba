// Cart suggestions from the rule table and the category groups, and the
// recently and commonly sold products read from sale lines.
#include "pos/suggestions/suggestions.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/fakes/fakes.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// Runs the suggestion code on products held in memory, and the sold-product queries on a test
// database. Shelf owns the products and hands out pointers to them; a test takes some of those
// pointers as the cart, passes the whole list beside it and compares the ids that come back, order
// included. The sold-product test writes sale lines straight into the table and reads them back
// through the two queries.
struct Shelf {
  // A deque leaves its elements where they are when it grows at the end, so the pointers in listed
  // stay valid; a vector could move them.
  std::deque<SaleProduct> rows;
  std::vector<const SaleProduct*> listed;
  const SaleProduct* add(const std::string& id, const std::string& name, const std::string& category,
                         int64_t stock = 5) {
    SaleProduct& p = rows.emplace_back();
    p.id = id;
    p.name = name;
    p.categoryName = category;
    p.stock = stock;
    listed.push_back(&p);
    return &p;
  }
};

std::vector<std::string> idsOf(const std::vector<const SaleProduct*>& products) {
  std::vector<std::string> ids;
  for (const SaleProduct* p : products) ids.push_back(p->id);
  return ids;
}

TEST(LooselyMatchesTest, EitherContainsTheOtherCaseAside) {
  EXPECT_TRUE(looselyMatches("Vitamins", "vitamins & supplements"));
  EXPECT_TRUE(looselyMatches("VITAMINS & SUPPLEMENTS", "vitamins"));
  // Every string contains the empty one, so plain containment would answer true here; an empty
  // text has to be ruled out separately.
  EXPECT_FALSE(looselyMatches("", "vitamins"));
  EXPECT_FALSE(looselyMatches("Antacids", "Analgesics"));
}

TEST(SuggestionsTest, RulesCategoryGroupsAndTheirFallbacks) {
  Shelf shelf;
  shelf.add("coartem", "Coartem", "Antimalarials");
  shelf.add("panadol", "Panadol", "Analgesics");
  shelf.add("vitc", "Vitamin C", "Vitamins & Supplements");
  shelf.add("vit-out", "Vitamin D", "Vitamins", 0);  // no stock: never offered
  shelf.add("typhi", "Typhoid Cure", "Antityphoids");
  shelf.add("rice", "Rice 5kg", "Grains & Staples");
  shelf.add("oil", "Kings Cooking Oil", "Groceries");
  shelf.add("salt", "Table Salt", "Groceries");
  shelf.add("cubes", "Maggi Seasoning Cubes", "Groceries");
  // Beans share rice's category yet are not expected for the rice cart: same-category products are
  // not added once the keyword rule has found something.
  shelf.add("beans", "Honey Beans", "Grains & Staples");
  shelf.add("strips", "Accu Test Strips", "Devices");
  shelf.add("insulin", "Insulin Pen", "Antidiabetics");
  shelf.add("lamp", "Torch Lamp", "Electricals");
  shelf.add("bulb", "Bulb", "Electricals");

  // Suggestions come in shelf order, not in the rule's: for coartem, panadol stands before vitc
  // because it was added first.
  struct Case {
    std::vector<std::string> cart;
    std::vector<std::string> suggested;
    const char* why;
  } cases[] = {
      {{}, {}, "an empty cart suggests nothing"},
      // The antimalarial rule (vitamins, analgesics, antipyretics) and its category group (antityphoids).
      {{"coartem"}, {"panadol", "vitc", "typhi"}, "rule and category group"},
      // Keywords in the name ("rice"), suggested names matched inside product names.
      {{"rice"}, {"oil", "salt", "cubes"}, "keyword rule with suggested names"},
      {{"insulin"}, {"vitc", "strips"}, "category rule with names"},
      // No rule or group for "Electricals": the other products of the cart's category.
      {{"lamp"}, {"bulb"}, "fallback to the cart's categories"},
      // Vitamins & Supplements also sits in the diabetes group; the rest are in the cart already.
      {{"coartem", "panadol", "vitc", "typhi"}, {"insulin"}, "products already in the cart are not offered"},
  };
  for (const Case& c : cases) {
    std::vector<const SaleProduct*> cart;
    // Walks the shelf, so the cart comes out in shelf order whatever order the case names its ids
    // in.
    for (const SaleProduct* p : shelf.listed)
      if (std::find(c.cart.begin(), c.cart.end(), p->id) != c.cart.end()) cart.push_back(p);
    EXPECT_EQ(idsOf(suggestProducts(cart, shelf.listed)), c.suggested) << c.why;
  }
}

TEST(SuggestionsTest, AtMostFourInListOrder) {
  Shelf shelf;
  shelf.add("cart", "Amoxil", "Antibiotics");
  for (int i = 0; i < 6; ++i) shelf.add("v" + std::to_string(i), "Vitamin " + std::to_string(i), "Vitamins");
  EXPECT_EQ(idsOf(suggestProducts({shelf.listed[0]}, shelf.listed)),
            (std::vector<std::string>{"v0", "v1", "v2", "v3"}));
}

struct SoldTest : ::testing::Test {
  // Declared before db, whose initialiser takes its ports and its directory.
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  void SetUp() override { db.initDatabase(); }
  void line(const std::string& product, int quantity, const std::string& at, const std::string& storeId = "s1",
            int deleted = 0) {
    // Static, so the ids go on counting from one call to the next and no two lines clash.
    static int n = 0;
    db.execute(
        "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, created_at, store_id, "
        "_deleted) VALUES (?, 'sale', ?, ?, 1, 1, ?, ?, ?)",
        Json::array({"line-" + std::to_string(++n), product, quantity, at, storeId, deleted}));
  }
};

TEST_F(SoldTest, RecentAndCommonFromSaleLines) {
  EXPECT_TRUE(getRecentlySoldProductIds(db, "s1").empty());
  EXPECT_TRUE(getCommonlySoldProductIds(db, "s1").empty());
  line("a", 10, "2026-01-01T10:00:00.000Z");
  line("b", 1, "2026-01-03T10:00:00.000Z");
  line("a", 1, "2026-01-04T10:00:00.000Z");  // a's newest line is the newest of all
  line("c", 30, "2026-01-02T10:00:00.000Z");
  line("d", 99, "2026-01-09T10:00:00.000Z", "s2");     // another store
  line("e", 99, "2026-01-09T10:00:00.000Z", "s1", 1);  // deleted
  for (int i = 0; i < 10; ++i) line("x" + std::to_string(i), 2, "2025-06-01T00:00:00.000Z");
  // Ordered by each product's newest line and cut at five: a leads through its second line, and
  // the tied x products fill the last two places.
  EXPECT_EQ(getRecentlySoldProductIds(db, "s1"), (std::vector<std::string>{"a", "b", "c", "x0", "x1"}));
  // Ordered by units sold and cut at eight: c has 30, a has 10 + 1 = 11, the x products have 2
  // each, and b with 1 falls off the end.
  EXPECT_EQ(getCommonlySoldProductIds(db, "s1"),
            (std::vector<std::string>{"c", "a", "x0", "x1", "x2", "x3", "x4", "x5"}));
}

TEST(ProductGroupTest, FirstGroupThatApplies) {
  // "both" and "rc" each sit in two lists, which fixes the precedence: suggested before recent,
  // recent before common.
  const std::vector<std::string> suggested{"s", "both"}, recent{"r", "both", "rc"}, common{"c", "rc"};
  EXPECT_EQ(productGroupOf("s", suggested, recent, common), "suggestion");
  EXPECT_EQ(productGroupOf("both", suggested, recent, common), "suggestion");
  EXPECT_EQ(productGroupOf("rc", suggested, recent, common), "recent");
  EXPECT_EQ(productGroupOf("c", suggested, recent, common), "common");
  EXPECT_EQ(productGroupOf("other", suggested, recent, common), "standard");
}

}  // namespace
}  // namespace kelvane::pos
