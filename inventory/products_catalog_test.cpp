// The catalogue's derived figures against hand-worked values on a small
// fixture, the status rule, the till's rows, and the catalogue page checked
// against a plain model: every filter and sort of the page must list exactly
// what filtering and sorting the full list by hand lists.
#include "inventory/products_catalog.h"

#include <algorithm>
#include <map>

#include "inventory/overview.h"
#include "inventory/products_test_fixture.h"

namespace kelvane::inventory {
namespace {

// Writes a small catalogue of products, batches and audits through the base fixture, reads it back
// through the list, till and page functions, and compares the answers with figures worked out by
// hand. Expiry is given in days from today, so the data doesn't age. The page tests build on the
// same rows through a derived fixture, so a change to a batch here moves the expected values in
// both groups. For sorting, the expected order comes from a model built out of the full list.
struct CatalogTest : testing::CatalogueTest {
  void SetUp() override {
    CatalogueTest::SetUp();
    // mixed: stock 10 @ 100 (expires in 30 days) and 5 @ 130 (in 200 days);
    // an empty newer batch at 999 is still the last bought; an adjustment
    // batch, a deleted and an inactive batch count for nothing.
    addProduct("mixed", "mixed", Json{{"reorder_level", 20}, {"created_at", "2026-01-05T00:00:00.000Z"}});
    addBatch("m1", "mixed", 10, 100, 30, Json{{"created_at", "2026-01-01T00:00:00.000Z"}});
    addBatch("m2", "mixed", 5, 130, 200, Json{{"created_at", "2026-01-02T00:00:00.000Z"}});
    addBatch("m3", "mixed", 0, 999, 5, Json{{"created_at", "2026-01-03T00:00:00.000Z"}});
    addBatch("m4", "mixed", 0, 50, nullptr, Json{{"created_at", "2026-01-04T00:00:00.000Z"}, {"batch_number", "ADJ-1"}});
    addBatch("m5", "mixed", 100, 1, 1, Json{{"created_at", "2026-01-05T00:00:00.000Z"}, {"_deleted", 1}});
    addBatch("m6", "mixed", 7, 1, 1, Json{{"created_at", "2026-01-06T00:00:00.000Z"}, {"is_active", 0}});
    // undated: an undated batch in stock hides the dated one's expiry.
    addProduct("undated", "undated", Json{{"reorder_level", 0}, {"created_at", "2026-01-04T00:00:00.000Z"}});
    addBatch("u1", "undated", 3, 10, nullptr);
    addBatch("u2", "undated", 3, 20, 10);
    // expired: its only stock expired yesterday, and still counts as stock.
    addProduct("expired", "expired", Json{{"created_at", "2026-01-03T00:00:00.000Z"}});
    addBatch("e1", "expired", 40, 5, -1);
    // today: expiring today is expired, as on every other screen.
    addProduct("today", "today", Json{{"created_at", "2026-01-02T00:00:00.000Z"}});
    addBatch("t1", "today", 40, 5, 0);
    // empty: no batches at all.
    addProduct("empty", "empty", Json{{"reorder_level", 0}, {"created_at", "2026-01-01T00:00:00.000Z"}});
    // audits: reconciled ones count, the latest wins.
    for (const auto& [id, status, at, deleted] :
         {std::tuple{"a1", "reconciled", "2026-01-10T00:00:00.000Z", 0},
          std::tuple{"a2", "reconciled", "2026-01-12T00:00:00.000Z", 0},
          std::tuple{"a3", "pending", "2026-01-20T00:00:00.000Z", 0},
          std::tuple{"a4", "reconciled", "2026-01-25T00:00:00.000Z", 1}})
      insertRow("stock_audits", Json{{"id", id}, {"product_id", "mixed"}, {"expected_quantity", 0},
                                     {"actual_quantity", 0}, {"difference", 0}, {"user_id", "u"}, {"status", status},
                                     {"reconciled_at", at}, {"_deleted", deleted}, {"store_id", "s1"}});
  }
  // SQLite takes the day count as a modifier, so -1 becomes "-1 days" and gives yesterday. Its
  // 'now' is in UTC, so the expected expiry dates follow the UTC calendar, not the machine's local
  // one.
  std::string daysFromToday(int days) {
    return db.query("SELECT date('now', ? || ' days') AS d", Json::array({std::to_string(days)}))[0]["d"];
  }
  // Loses the order of the rows, and a repeated id keeps only its last row. Tests about order
  // therefore walk the answer itself instead.
  static Json byId(const Json& rows) {
    Json out = Json::object();
    for (const Json& r : rows) out[r["id"].get<std::string>()] = r;
    return out;
  }
};

TEST_F(CatalogTest, DerivedFiguresMatchHandWorkedValues) {
  Json rows = byId(getProductsWithDetails(db));
  struct Expected {
    const char* id;
    Json stock, cost, lastBought, nextExpiry, nextBatch, status;
  };
  // Average cost is weighted by the stock left: mixed is (10 x 100 + 5 x 130) / 15 = 110, undated
  // is (3 x 10 + 3 x 20) / 6 = 15. The last bought price ignores how much is left, so the empty
  // batch m3 gives 999. With no batches the average is null while the last bought price is 0.
  const Expected cases[] = {
      {"mixed", 15, 110.0, 999, daysFromToday(30), "B-m1", "low_stock"},
      {"undated", 6, 15.0, 20, nullptr, nullptr, "active"},
      {"expired", 40, 5.0, 5, daysFromToday(-1), "B-e1", "expired"},
      {"today", 40, 5.0, 5, daysFromToday(0), "B-t1", "expired"},
      {"empty", 0, nullptr, 0, nullptr, nullptr, "out_of_stock"},
  };
  // Stops the test when a product is missing or extra. Without it, looking up a missing id below
  // would quietly insert a null entry into `rows`.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.id);
    const Json& r = rows[e.id];
    EXPECT_EQ(r["stock_quantity"], e.stock);
    EXPECT_EQ(r["cost_price"], e.cost);
    EXPECT_EQ(r["last_bought_price"], e.lastBought);
    EXPECT_EQ(r["next_expiry"], e.nextExpiry);
    EXPECT_EQ(r["next_expiry_batch_number"], e.nextBatch);
    EXPECT_EQ(r["status"], e.status);
    // Asks for the key itself, because a key present with a null value would also be wrong here.
    EXPECT_FALSE(r.contains("next_batch_id"));
  }
  // The winner is a2. The later a3 is still pending and a4, the latest of all, is deleted.
  EXPECT_EQ(rows["mixed"]["last_audited"], "2026-01-12T00:00:00.000Z");
  EXPECT_TRUE(rows["empty"]["last_audited"].is_null());
  // The single-product functions must agree with the list: 110 and 999 again for mixed. A product
  // without stock gives no average at all, which differs from an average of 0.
  EXPECT_EQ(getAverageCostPrice(db, "mixed"), 110.0);
  EXPECT_EQ(getAverageCostPrice(db, "empty"), std::nullopt);
  EXPECT_EQ(getLastPurchaseCost(db, "mixed"), 999);
  EXPECT_EQ(getProductDetails(db, "mixed")["stock_quantity"], 15);
}

TEST_F(CatalogTest, NewestFirstAndNothingDeleted) {
  // Its February date is newer than the fixture's January ones, so it would head the list if
  // deleted rows got through.
  addProduct("gone", "gone", Json{{"_deleted", 1}, {"created_at", "2026-02-01T00:00:00.000Z"}});
  Json ids = Json::array();
  for (const Json& r : getProductsWithDetails(db)) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (Json{"mixed", "undated", "expired", "today", "empty"}));
}

// The catalogue listed only stamped rows while the overview also counted
// rows without a store, so the two screens disagreed about a legacy product.
TEST_F(CatalogTest, ProductWithoutAStoreShowsTheSameInCatalogueAndOverview) {
  // A lambda because the overview has to be asked again after the new products are written;
  // `before` keeps the earlier answer.
  auto overviewProducts = [&] { return getInventoryOverview(db, "s1", true)["stats"]["totalProducts"]; };
  Json before = overviewProducts();
  addProduct("legacy", "legacy", Json{{"store_id", nullptr}, {"created_at", "2026-03-01T00:00:00.000Z"}});
  addBatch("l1", "legacy", 4, 10, nullptr, Json{{"store_id", nullptr}});
  // Newer than "legacy", so if the other store's product leaked into the page it would take row 0
  // and fail the check on the first id.
  addProduct("other", "other", Json{{"store_id", "s2"}, {"created_at", "2026-03-02T00:00:00.000Z"}});

  // Two products were added but the count rises by one: the row without a store belongs to the
  // active store's view, the s2 row doesn't.
  EXPECT_EQ(overviewProducts(), before.get<int64_t>() + 1);
  CatalogQuery query;
  // Without this flag the page answers null for `stock_quantity`, and the check for 4 units below
  // would fail.
  query.canSeeStock = true;
  Json page = getCatalogPage(db, query);
  EXPECT_EQ(page["total"], overviewProducts());
  ASSERT_FALSE(page["rows"].empty());
  EXPECT_EQ(page["rows"][0]["id"], "legacy") << "newest first, the other store's product left out";
  EXPECT_EQ(page["rows"][0]["stock_quantity"], 4);
  EXPECT_EQ(getProductDetails(db, "legacy")["stock_quantity"], 4);
}

TEST_F(CatalogTest, StatusRuleFirstMatchWins) {
  // {stock, reorder level, expires in days (null: undated)} -> status
  struct Case {
    int64_t stock;
    Json reorder;
    Json expiresIn;
    const char* status;
  };
  // The rule is tried in the order expired, out of stock, low, active. So 5 units against a level
  // of 10 would be low, but the batch that expired 3 days ago decides first, and 0 units against
  // 10 is out of stock before it can be low.
  const Case cases[] = {
      {5, 10, -3, "expired"},      // expiry beats stock
      {0, 10, 30, "out_of_stock"},
      {-2, 10, 30, "out_of_stock"},
      {10, 10, 30, "low_stock"},   // at the level is low
      {11, 10, 30, "active"},
      {0, 0, nullptr, "out_of_stock"},  // reorder level 0 is never low
      {1, 0, nullptr, "active"},
      {1, nullptr, nullptr, "active"},
  };
  // Clears the products and batches that SetUp wrote, so only the cases below are in the list.
  db.execute("DELETE FROM products");
  db.execute("DELETE FROM stock_batches");
  int i = 0;
  for (const Case& c : cases) {
    // Ids run p0, p1 and so on in table order. The checking loop counts again from 0, so both
    // loops must walk the cases in the same order.
    std::string id = "p" + std::to_string(i++);
    addProduct(id, id, Json{{"reorder_level", c.reorder}});
    addBatch("b" + id, id, c.stock, 1, c.expiresIn);
  }
  Json rows = byId(getProductsWithDetails(db));
  i = 0;
  // The counter has already moved on when the message is built, hence `i - 1` for the index of the
  // failing case.
  for (const Case& c : cases) EXPECT_EQ(rows["p" + std::to_string(i++)]["status"], c.status) << i - 1;
}

TEST_F(CatalogTest, TillRowsCountOnlyUnexpiredStock) {
  Json rows = byId(getProductsWithStock(db));
  // Both stocked batches are unexpired, so the till sees the same 10 + 5 as the catalogue.
  EXPECT_EQ(rows["mixed"]["stock"], 15);
  EXPECT_EQ(rows["mixed"]["cost_price"], 110.0);
  // Batches holding stock, in selling order; empty, inactive and deleted ones left out.
  EXPECT_EQ(rows["mixed"]["batch_number"], "B-m1, B-m2");
  EXPECT_EQ(rows["mixed"]["reorder_level"], 20);
  EXPECT_EQ(rows["mixed"]["unit_price"], 500);
  EXPECT_EQ(rows["undated"]["reorder_level"], 10);  // 0 reads as 10 on the till
  // The dated batch sells before the undated one, although u1 was written first.
  EXPECT_EQ(rows["undated"]["batch_number"], "B-u2, B-u1");
  // Only expired stock: none to sell; the cost falls back to the last bought price.
  EXPECT_EQ(rows["expired"]["stock"], 0);
  EXPECT_EQ(rows["expired"]["cost_price"], 5);
  // A batch expiring today is already unsellable, so its 40 units count as none. The catalogue
  // list still shows 40 for the same product.
  EXPECT_EQ(rows["today"]["stock"], 0);
  EXPECT_EQ(rows["empty"]["stock"], 0);
  EXPECT_EQ(rows["empty"]["cost_price"], 0);
  EXPECT_TRUE(rows["empty"]["batch_number"].is_null());
  Json names = Json::array();
  for (const Json& r : getProductsWithStock(db)) names.push_back(r["name"]);
  // The till lists by name, unlike the newest-first catalogue.
  EXPECT_EQ(names, (Json{"empty", "expired", "mixed", "today", "undated"}));
}

TEST_F(CatalogTest, ProductListForTheSearchBox) {
  insertRow("categories", Json{{"id", "c1"}, {"name", "syrups"}, {"store_id", "s1"}});
  db.execute("UPDATE products SET category_id = 'c1', generic_name = 'g' WHERE id = 'mixed'");
  Json rows = getProductList(db);
  ASSERT_EQ(rows.size(), 5u);
  // Index 2 holds mixed because this list runs by name: empty, expired, mixed. Comparing the whole
  // object also fails on an added or dropped key, and fields with no value must be present as
  // null.
  EXPECT_EQ(rows[2], (Json{{"id", "mixed"}, {"name", "mixed"}, {"display_name", "MIXED"}, {"generic_name", "g"},
                           {"category_id", "c1"}, {"category_name", "syrups"}, {"manufacturer", nullptr},
                           {"strength", nullptr}, {"dosage_form", nullptr}}));
}

// Adds what the page's filters need on top of the base rows: categories, barcodes, a product close
// to expiry, an inactive one and units owed to customers. That makes seven products in all.
struct CatalogPageTest : CatalogTest {
  void SetUp() override {
    // Must run first, because the updates below change products that the base writes.
    CatalogTest::SetUp();
    insertRow("categories", Json{{"id", "c1"}, {"name", "syrups"}, {"store_id", "s1"}});
    insertRow("categories", Json{{"id", "c2"}, {"name", "antibiotics"}, {"store_id", "s1"}});
    // Two products share the barcode, so a barcode search has to return both.
    db.execute("UPDATE products SET category_id = 'c1', barcode = '6001234' WHERE id IN ('mixed', 'expired')");
    db.execute("UPDATE products SET category_id = 'c2', generic_name = 'amoxicillin', selling_price = 90 WHERE id = 'undated'");
    // expiring soon: in 60 days, well stocked.
    addProduct("soon", "soon syrup", Json{{"category_id", "c1"}, {"reorder_level", 1}, {"created_at", "2026-01-06T00:00:00.000Z"}});
    addBatch("s1b", "soon", 50, 10, 60);
    // Inactive and without batches. It has the latest creation date, so it leads any unfiltered
    // newest-first page.
    addProduct("off", "switched off", Json{{"is_active", 0}, {"created_at", "2026-01-07T00:00:00.000Z"}});
    // owed: 3 units owed on sale A, 1 settled; sale B owed 2 and settled 2.
    for (const auto& [id, type, qty, sale] : {std::tuple{"mv1", "backorder", 3, "A"}, std::tuple{"mv2", "backorder_settlement", -1, "A"},
                                             std::tuple{"mv3", "backorder", 2, "B"}, std::tuple{"mv4", "backorder_settlement", -2, "B"}})
      insertRow("stock_movements", Json{{"id", id}, {"product_id", "empty"}, {"movement_type", "adjustment"},
                                        {"quantity", qty}, {"reference_type", type}, {"reference_id", sale}, {"store_id", "s1"}});
    // Deleted, so its 4 units must not put "today" among the products with stock owed.
    insertRow("stock_movements", Json{{"id", "mv5"}, {"product_id", "today"}, {"movement_type", "adjustment"},
                                      {"quantity", 4}, {"reference_type", "backorder"}, {"reference_id", "C"},
                                      {"store_id", "s1"}, {"_deleted", 1}});
  }
  // Grants both permissions on its own copy of the query, so that filters and sorts can be tested
  // without refusals. Tests about hidden figures call getCatalogPage directly.
  Json page(CatalogQuery q) {
    q.canSeeCost = q.canSeeStock = true;
    return getCatalogPage(db, q);
  }
  // Keeps the order of the rows, so comparing ids also checks the sorting.
  static Json ids(const Json& answer) {
    Json out = Json::array();
    for (const Json& r : answer["rows"]) out.push_back(r["id"]);
    return out;
  }
};

TEST_F(CatalogPageTest, EveryStatusFilterListsWhatTheRuleSays) {
  // Hand-worked: expired/today expire by today; soon within 3 months; low is
  // stock <= reorder (empty has level 0 and stock 0); owed is empty's 2 units.
  const std::pair<const char*, Json> cases[] = {
      {"all", {"off", "soon", "mixed", "undated", "expired", "today", "empty"}},
      {"active", {"soon", "undated"}},
      {"inactive", {"off"}},
      {"expired", {"expired", "today"}},
      {"expiring_soon", {"soon", "mixed"}},
      {"low_stock", {"off", "mixed", "empty"}},
      {"out_of_stock", {"off", "empty"}},
      {"stock_owed", {"empty"}},
  };
  for (const auto& [status, expected] : cases) {
    SCOPED_TRACE(status);
    Json answer = page(CatalogQuery{.status = status});
    EXPECT_EQ(ids(answer), expected);
    EXPECT_EQ(answer["total"], expected.size());
    // Counts products, not units, and stays the same whichever filter is chosen.
    EXPECT_EQ(answer["statusCounts"]["stock_owed"], 1);
  }
  Json owed = page(CatalogQuery{.status = "stock_owed"})["rows"][0];
  // Sale A still owes 3 - 1 = 2 and sale B owes 2 - 2 = 0.
  EXPECT_EQ(owed["owed_units"], 2);
}

TEST_F(CatalogPageTest, SearchAndCategoryNarrowTheList) {
  // "SYRUP" finds only the product with the word in its name. Mixed and expired are in the
  // category "syrups" and stay out, so category names aren't searched. In the last case search,
  // category and status must all hold: mixed also has an "e" in its name but isn't expired.
  const std::pair<CatalogQuery, Json> cases[] = {
      {CatalogQuery{.search = "SYRUP"}, {"soon"}},
      {CatalogQuery{.search = "  amoxi "}, {"undated"}},     // generic name
      {CatalogQuery{.search = "01234"}, {"mixed", "expired"}},  // barcode
      {CatalogQuery{.search = "undat"}, {"undated"}},
      {CatalogQuery{.search = "%"}, Json::array()},           // a wildcard is a plain character
      {CatalogQuery{.search = "_"}, Json::array()},
      {CatalogQuery{.categoryId = "c1"}, {"soon", "mixed", "expired"}},
      {CatalogQuery{.search = "e", .categoryId = "c1", .status = "expired"}, {"expired"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query.search + " / " + query.categoryId.value_or(""));
    Json answer = page(query);
    EXPECT_EQ(ids(answer), expected);
    EXPECT_EQ(answer["total"], expected.size());
  }
}

TEST_F(CatalogPageTest, EverySortPagesThroughTheSameOrderAsTheWholeList) {
  Json all = getProductsWithDetails(db);
  std::map<std::string, int64_t> rowid;
  // Sorting ties are settled by rowid, which the product rows don't carry, so it is fetched
  // separately.
  for (const Json& r : db.query("SELECT id, rowid AS n FROM products")) rowid[r["id"]] = r["n"];
  // Takes the columns from the catalogue itself, so a new sort column is tested without a change
  // here, as long as the detail rows have a key of that name.
  for (const std::string& sort : catalogSortColumns())
    for (const char* direction : {"asc", "desc"}) {
      SCOPED_TRACE(sort + " " + direction);
      // The model: sort the whole list by the column, nulls first, ties in the order rows were written.
      std::vector<Json> model(all.begin(), all.end());
      // "category" is the one column whose row key has another name. A product without a category
      // sorts as an empty text, not as null.
      auto key = [&](const Json& r) { return sort == "category" ? (r["category_name"].is_null() ? Json("") : r["category_name"]) : r[sort]; };
      std::stable_sort(model.begin(), model.end(), [&](const Json& a, const Json& b) {
        Json ka = key(a), kb = key(b);
        bool asc = std::string(direction) == "asc";
        if (ka != kb) {
          // The keys differ here, so exactly one of them is null. Nulls come first ascending and
          // last descending.
          if (ka.is_null() || kb.is_null()) return asc ? ka.is_null() : kb.is_null();
          return asc ? ka < kb : kb < ka;
        }
        // Ties are reversed too, which makes the descending order the exact mirror of the
        // ascending one.
        return asc ? rowid[a["id"]] < rowid[b["id"]] : rowid[b["id"]] < rowid[a["id"]];
      });
      Json expected = Json::array();
      for (const Json& r : model) expected.push_back(r["id"]);
      Json paged = Json::array();
      // Five pages of two for seven products: offset 6 gives one row and offset 8 gives none. A
      // row repeated or skipped at a page border would make the joined list differ.
      for (int64_t offset = 0; offset < 10; offset += 2)
        for (const Json& id : ids(page(CatalogQuery{.sort = sort, .direction = std::string(direction), .offset = offset, .limit = 2})))
          paged.push_back(id);
      EXPECT_EQ(paged, expected);
    }
}

TEST_F(CatalogPageTest, OffsetAndLimitAreClamped) {
  // A negative offset becomes 0, a limit of 0 becomes 1, and a limit above 200 is cut to 200. None
  // of them is refused.
  Json answer = page(CatalogQuery{.offset = -5, .limit = 0});
  EXPECT_EQ(answer["offset"], 0);
  EXPECT_EQ(answer["limit"], 1);
  EXPECT_EQ(ids(answer), (Json{"off"}));
  EXPECT_EQ(page(CatalogQuery{.limit = 100000})["limit"], 200);
  Json past = page(CatalogQuery{.offset = 500});
  EXPECT_TRUE(past["rows"].empty());
  // The total counts the matching products, not the rows returned, so it holds even past the last
  // page.
  EXPECT_EQ(past["total"], 7);
}

TEST_F(CatalogPageTest, UnknownFiltersAndHiddenColumnsAreRefused) {
  expectError([&] { page(CatalogQuery{.status = "lost"}); }, ErrorCode::InvalidArgument, "Unknown status filter \"lost\"");
  // The whole text must equal a known column; starting with the valid "name" is not enough.
  expectError([&] { page(CatalogQuery{.sort = "name; DROP TABLE products"}); }, ErrorCode::InvalidArgument,
              "Unknown sort column \"name; DROP TABLE products\"");
  expectError([&] { page(CatalogQuery{.direction = "up"}); }, ErrorCode::InvalidArgument, "Unknown sort direction \"up\"");
  // The two permissions are separate: seeing costs doesn't allow sorting by stock.
  expectError([&] { getCatalogPage(db, CatalogQuery{.sort = "stock_quantity", .canSeeCost = true}); },
              ErrorCode::PermissionDenied, "You do not have permission to sort by stock_quantity");

  // Filtering by stock owed works without the stock permission. The product is still found and its
  // status shown, but the figures behind them come back as null.
  Json hidden = getCatalogPage(db, CatalogQuery{.status = "stock_owed"});
  const Json& r = hidden["rows"][0];
  EXPECT_TRUE(r["stock_quantity"].is_null());
  EXPECT_TRUE(r["owed_units"].is_null());
  EXPECT_TRUE(r["cost_price"].is_null());
  EXPECT_TRUE(r["last_bought_price"].is_null());
  EXPECT_EQ(r["status"], "out_of_stock");
  // The page offers only the columns this user may sort by, so stock and both price figures drop
  // out.
  EXPECT_EQ(hidden["sortable"], (Json{"name", "category", "selling_price", "reorder_level", "created_at"}));
}

}  // namespace
}  // namespace kelvane::inventory
