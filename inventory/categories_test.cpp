// Categories: names compared folded, the store boundary (shared rows seen,
// another store's not), the listing and its counts, and the suggestions of
// the new-category dialog.
#include "inventory/categories.h"

#include "inventory/form_suggestions.h"
#include "inventory/products_catalog.h"
#include "inventory/products_test_fixture.h"

namespace kelvane::inventory {
namespace {

// The tests act as store s1, which the fixture makes active; rows marked s2 stand for another
// store.
struct CategoriesTest : testing::CatalogueTest {};

TEST_F(CategoriesTest, NamesAreFoldedAndLookedUpIgnoringCase) {
  std::string id = createCategory(db, "  Cough & Cold ");
  // Both foldings show here: the outer blanks are gone and the capitals are lowered, while the
  // blanks inside the name stay.
  EXPECT_EQ(row("categories", id)["name"], "cough & cold");
  EXPECT_EQ(row("categories", id)["store_id"], "s1");
  EXPECT_EQ(row("categories", id)["is_active"], 1);
  for (const char* typed : {"cough & cold", "COUGH & COLD", "  Cough & Cold"}) EXPECT_EQ(getCategoryByName(db, typed), id) << typed;
  // The whole name is compared, so the first word alone finds nothing.
  EXPECT_EQ(getCategoryByName(db, "cough"), std::nullopt);
  EXPECT_EQ(getCategoryByName(db, "   "), std::nullopt);
}

TEST_F(CategoriesTest, ATakenNameOrABlankOneIsRefused) {
  std::string id = createCategory(db, "Antibiotics");
  std::string other = createCategory(db, "Vitamins");
  // The name is trimmed but not folded before the message is built, so the trailing blank is
  // missing from the quoted name and the capitals are kept.
  expectFieldError([&] { createCategory(db, "ANTIBIOTICS "); }, ErrorCode::Conflict, "name",
                   "A category named \"ANTIBIOTICS\" already exists");
  expectFieldError([&] { createCategory(db, " "); }, ErrorCode::InvalidArgument, "name", "Please enter a category name");
  expectFieldError([&] { renameCategory(db, other, "antibiotics"); }, ErrorCode::Conflict, "name",
                   "A category named \"antibiotics\" already exists");
  // The look-up finds this very row, whose id equals the excepted one, so the rename goes through.
  renameCategory(db, id, "  ANTIBIOTICS");  // its own name in another case
  EXPECT_EQ(row("categories", id)["name"], "antibiotics");
  renameCategory(db, id, "Anti-infectives");
  EXPECT_EQ(row("categories", id)["name"], "anti-infectives");
  // Two rows, from the two accepted creations: the refused calls inserted nothing and the renames
  // changed a row in place.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories"), 2);
}

TEST_F(CategoriesTest, SharedCategoriesAreSeenAndAnotherStoresAreNot) {
  // Without a store_id the row is shared, so s1 finds it by name.
  insertRow("categories", Json{{"id", "shared"}, {"name", "first aid"}});
  insertRow("categories", Json{{"id", "theirs"}, {"name", "their own"}, {"store_id", "s2"}});
  EXPECT_EQ(getCategoryByName(db, "First Aid"), "shared");
  EXPECT_EQ(getCategoryByName(db, "their own"), std::nullopt);
  // Both calls stop at the same visibility check, before anything is written; the row is read
  // again below to show that it kept its name and was not deleted.
  for (const auto& call : std::vector<std::function<void()>>{[&] { renameCategory(db, "theirs", "mine"); },
                                                             [&] { deleteCategory(db, "theirs"); }})
    expectError(call, ErrorCode::NotFound, "Category not found");
  EXPECT_EQ(row("categories", "theirs")["name"], "their own");
  EXPECT_EQ(row("categories", "theirs")["_deleted"], 0);
  // Typing another store's category name makes this store its own.
  auto resolved = resolveCategoryName(db, "Their Own");
  // An assertion that ends the test, because the value is dereferenced on the next lines.
  ASSERT_TRUE(resolved);
  EXPECT_NE(*resolved, "theirs");
  EXPECT_EQ(row("categories", *resolved)["store_id"], "s1");
}

// Of the five categories, the one with is_active 0 and the deleted one drop out, while a null
// is_active counts as listed. For "c-a" the deleted p3 is not counted, leaving 2; p4 sits in the
// shared category but belongs to s2, so s1 sees 0 there.
TEST_F(CategoriesTest, ListShowsListedCategoriesWithTheStoresProductCounts) {
  insertRow("categories", Json{{"id", "c-b"}, {"name", "beverages"}, {"store_id", "s1"}});
  insertRow("categories", Json{{"id", "c-a"}, {"name", "analgesics"}, {"store_id", "s1"}, {"is_active", nullptr}});
  insertRow("categories", Json{{"id", "c-off"}, {"name", "hidden"}, {"store_id", "s1"}, {"is_active", 0}});
  insertRow("categories", Json{{"id", "c-del"}, {"name", "deleted"}, {"store_id", "s1"}, {"_deleted", 1}});
  insertRow("categories", Json{{"id", "c-shared"}, {"name", "common"}});
  addProduct("p1", "a", Json{{"category_id", "c-a"}});
  addProduct("p2", "b", Json{{"category_id", "c-a"}});
  addProduct("p3", "c", Json{{"category_id", "c-a"}, {"_deleted", 1}});
  addProduct("p4", "d", Json{{"category_id", "c-shared"}, {"store_id", "s2"}});
  Json expected = Json::array({
      {{"id", "c-a"}, {"name", "analgesics"}, {"display_name", "ANALGESICS"}, {"productCount", 2}},
      {{"id", "c-b"}, {"name", "beverages"}, {"display_name", "BEVERAGES"}, {"productCount", 0}},
      {{"id", "c-shared"}, {"name", "common"}, {"display_name", "COMMON"}, {"productCount", 0}},
  });
  // Compares order as well as content: "beverages" was inserted before "analgesics" but is listed
  // after it.
  EXPECT_EQ(getCategoryList(db), expected);
}

TEST_F(CategoriesTest, DeletedCategoryLeavesItsProductsUncategorized) {
  std::string id = createCategory(db, "Syrups");
  addProduct("p1", "linctus", Json{{"category_id", id}});
  deleteCategory(db, id);
  EXPECT_EQ(row("categories", id)["_deleted"], 1);
  // The product row keeps the id of the deleted category; only the joined name disappears from the
  // listing below.
  EXPECT_EQ(row("products", "p1")["category_id"], id);
  Json listed = getProductsWithDetails(db)[0];
  EXPECT_TRUE(listed["category_name"].is_null());
  EXPECT_EQ(listed["category_display_name"], "Uncategorized");
  EXPECT_EQ(getCategoryByName(db, "syrups"), std::nullopt);
  EXPECT_NE(createCategory(db, "Syrups"), id);  // the name is free again
}

TEST_F(CategoriesTest, SuggestionsAreTheStoreTypesCategoriesNotYetUsed) {
  // The suggestions depend on the store's type, so the type is set before they are read and
  // changed again further down.
  db.execute("UPDATE stores SET store_type = 'pharmacy' WHERE id = 's1'");
  createCategory(db, "analgesics");
  Json names = getCategorySuggestions(db);
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(names[0], "Antacids");
  EXPECT_EQ(names.back(), "Vitamins & Supplements");

  db.execute("UPDATE stores SET store_type = 'supermarket' WHERE id = 's1'");
  // Entered in capitals on purpose: the suggestion "Beverages" has to go although its spelling
  // differs from the name typed.
  createCategory(db, "BEVERAGES");
  names = getCategorySuggestions(db);
  EXPECT_EQ(names.size(), 29u);
  EXPECT_EQ(std::count(names.begin(), names.end(), Json("Beverages")), 0);
}

}  // namespace
}  // namespace kelvane::inventory
