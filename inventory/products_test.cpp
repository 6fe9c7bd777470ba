// Product writes: the form's refusals, the category given by name, the
// store boundary, quick edits, and the delete with its blockers.
#include "inventory/products.h"

#include "inventory/categories.h"
#include "inventory/products_catalog.h"
#include "inventory/products_test_fixture.h"

namespace kelvane::inventory {
namespace {

using testing::CatalogueCommandTest;
using testing::CatalogueTest;

// Checks what product writes store, refuse and leave untouched. The first group calls the
// functions directly on the test database; the second sends named commands as a signed-in user,
// which adds the permission checks and the shape of errors as a page receives them. Refusals are
// checked twice over: the message must match, and the tables, often the sync queue too, must be as
// they were before the call.
struct ProductsTest : CatalogueTest {};

TEST_F(ProductsTest, ProductWithPaddedMixedCaseNameBulkUnitAndNewCategoryShowsInTheCatalogue) {
  // `category_id` takes an id or a name. This text is no UUID, so it is treated as a name, and a
  // category is created when none matches.
  std::string id = createProduct(db, Json{{"name", "  PaRacetamol Extra  "},
                                          {"bulk_unit", "Carton"},
                                          {"units_per_bulk", 24},
                                          {"base_unit", " Tablet "},
                                          {"selling_price", 150.5},
                                          {"category_id", "  Pain Relief "}});
  Json stored = row("products", id);
  // Product and category names are trimmed and lower-cased for storage, while units are only
  // trimmed: " Tablet " keeps its capital.
  EXPECT_EQ(stored["name"], "paracetamol extra");
  EXPECT_EQ(stored["base_unit"], "Tablet");
  EXPECT_EQ(stored["bulk_unit"], "Carton");
  EXPECT_EQ(stored["units_per_bulk"], 24);
  EXPECT_EQ(stored["store_id"], "s1");
  Json category = row("categories", stored["category_id"]);
  ASSERT_FALSE(category.is_null());
  EXPECT_EQ(category["name"], "pain relief");
  EXPECT_EQ(category["store_id"], "s1");
  EXPECT_EQ(category["is_active"], 1);

  // The default query grants no right to see stock, yet the status is still worked out from it.
  Json page = getCatalogPage(db, CatalogQuery{});
  ASSERT_EQ(page["total"], 1);
  const Json& listed = page["rows"][0];
  EXPECT_EQ(listed["id"], id);
  EXPECT_EQ(listed["display_name"], "PARACETAMOL EXTRA");
  EXPECT_EQ(listed["category_name"], "pain relief");
  EXPECT_EQ(listed["category_display_name"], "PAIN RELIEF");
  EXPECT_EQ(listed["status"], "out_of_stock");

  // The store that shows capitalised words gets them from the core.
  db.execute("UPDATE stores SET uppercase_display_enabled = 0 WHERE id = 's1'");
  // The stored name is unchanged; only the display form follows the setting, which is read again
  // for this call.
  EXPECT_EQ(getCatalogPage(db, CatalogQuery{})["rows"][0]["display_name"], "Paracetamol Extra");

  // The same category typed in another case is the same category.
  std::string second = createProduct(db, Json{{"name", "Ibuprofen"}, {"category_id", "PAIN RELIEF"}});
  // The typed name is folded before the lookup, so "PAIN RELIEF" finds the stored "pain relief"
  // and no second category appears.
  EXPECT_EQ(row("products", second)["category_id"], stored["category_id"]);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories"), 1);
}

TEST_F(ProductsTest, NewProductDefaultsAndQueuedAuditedWrite) {
  // Only the name is given, so the values below are the defaults filled in by the create.
  std::string id = createProduct(db, Json{{"name", "Gauze"}});
  Json stored = row("products", id);
  EXPECT_EQ(stored["base_unit"], "Unit");
  EXPECT_EQ(stored["units_per_bulk"], 1);
  EXPECT_EQ(stored["is_active"], 1);
  EXPECT_EQ(stored["show_online"], 1);
  EXPECT_EQ(stored["selling_price"], 0);
  EXPECT_TRUE(stored["category_id"].is_null());
  // Exactly one queue entry and one audit entry: a create that queued or logged its write twice
  // would fail here as well.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'products' AND record_id = ?", Json::array({id})), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE table_name = 'products' AND record_id = ?", Json::array({id})), 1);
}

TEST_F(ProductsTest, BadProductInputIsRefusedNamingTheFieldAndWritesNothing) {
  // `field` is the key the refusal must name and `message` the text it must carry.
  struct Case {
    Json data;
    std::string field;
    std::string message;
  };
  // Numbers must arrive as numbers: the texts "12" and "5" are refused, not converted. Limits are
  // checked on both sides of the type check, so -0.01 is a number but negative, and 0 units per
  // bulk is whole but below 1. The last case is a well-formed UUID, so it is looked up as an id
  // and not found, instead of becoming a category with that name.
  const Case cases[] = {
      {{{"name", "   "}}, "name", "Please enter a name"},
      {{{"selling_price", 10}}, "name", "Please enter a name"},
      {{{"name", "a"}, {"selling_price", -0.01}}, "selling_price", "Selling price cannot be negative"},
      {{{"name", "a"}, {"selling_price", "12"}}, "selling_price", "Selling price must be a number"},
      {{{"name", "a"}, {"reorder_level", 2.5}}, "reorder_level", "Reorder level must be a whole number"},
      {{{"name", "a"}, {"reorder_level", "5"}}, "reorder_level", "Reorder level must be a whole number"},
      {{{"name", "a"}, {"reorder_level", -1}}, "reorder_level", "Reorder level cannot be negative"},
      {{{"name", "a"}, {"units_per_bulk", 1.5}}, "units_per_bulk", "Units per bulk must be a whole number"},
      {{{"name", "a"}, {"units_per_bulk", 0}}, "units_per_bulk", "Units per bulk must be at least 1"},
      {{{"name", "a"}, {"is_controlled", 2}}, "is_controlled", "\"is_controlled\" must be 0 or 1"},
      {{{"name", "a"}, {"barcode", 123}}, "barcode", "\"barcode\" must be text"},
      // The category name comes after the refused price: no category is left behind.
      {{{"name", "a"}, {"category_id", "Brand New"}, {"selling_price", -5}}, "selling_price",
       "Selling price cannot be negative"},
      {{{"name", "a"}, {"category_id", "0b5c1e9a-2f3d-4c1b-9a7e-5d6f7a8b9c0d"}}, "category_id", "Category not found"},
  };
  for (const Case& c : cases) {
    // Prints the input with any failure, since several cases share one message.
    SCOPED_TRACE(c.data.dump());
    expectFieldError([&] { createProduct(db, c.data); }, ErrorCode::InvalidArgument, c.field, c.message);
  }
  // The store and the version aren't fields a caller may set. The refusal names the key in its
  // text only, so it is checked with expectError and not as a field error.
  expectError([&] { createProduct(db, Json{{"name", "a"}, {"store_id", "s2"}}); }, ErrorCode::InvalidArgument,
              "Unknown product field \"store_id\"");
  expectError([&] { createProduct(db, Json{{"name", "a"}, {"_version", 9}}); }, ErrorCode::InvalidArgument,
              "Unknown product field \"_version\"");
  // Checked once after all the refusals, so a single leftover product, category or queue entry
  // from any case fails the test.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
}

TEST_F(ProductsTest, ACategoryCreatedForAProductThatFailsToInsertIsRolledBack) {
  // The caller may supply the id. Reusing it gives a create that passes the input checks and fails
  // only at the insert.
  const std::string id = "0b5c1e9a-2f3d-4c1b-9a7e-5d6f7a8b9c0d";
  createProduct(db, Json{{"id", id}, {"name", "first"}});
  // The second insert fails on the taken id after its category was written.
  EXPECT_THROW(createProduct(db, Json{{"id", id}, {"name", "second"}, {"category_id", "Brand New"}}), Error);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories"), 0);
  // The queue entry has to go along with the category, or the queue would name a category that
  // doesn't exist.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'categories'"), 0);
  EXPECT_EQ(row("products", id)["name"], "first");
}

TEST_F(ProductsTest, WholeNumbersWrittenAsRealsAreAcceptedAsIntegers) {
  // A real without a fraction counts as whole, so 5.0 passes where 2.5 is refused.
  std::string id = createProduct(db, Json{{"name", "a"}, {"reorder_level", 5.0}, {"units_per_bulk", 12.0}});
  EXPECT_EQ(row("products", id)["reorder_level"], 5);
  EXPECT_EQ(row("products", id)["units_per_bulk"], 12);
}

TEST_F(ProductsTest, RecognisesUuidsAsTheCategoryIdTakesThem) {
  // The answer decides how `category_id` is read, so a wrong one would either create a category
  // named after an id or look up a name as an id. The first digit of the third group is the
  // version, and the first of the fourth is the variant. The misplaced-hyphen case still has 36
  // characters, so length alone can't settle it.
  const std::pair<const char*, bool> cases[] = {
      {"0b5c1e9a-2f3d-4c1b-9a7e-5d6f7a8b9c0d", true},
      {"0B5C1E9A-2F3D-1C1B-BA7E-5D6F7A8B9C0D", true},   // upper case, version 1, variant b
      {"0b5c1e9a-2f3d-8c1b-8a7e-5d6f7a8b9c0d", true},   // version 8
      {"0b5c1e9a-2f3d-0c1b-9a7e-5d6f7a8b9c0d", false},  // version 0
      {"0b5c1e9a-2f3d-9c1b-9a7e-5d6f7a8b9c0d", false},  // version 9
      {"0b5c1e9a-2f3d-4c1b-ca7e-5d6f7a8b9c0d", false},  // variant c
      {"0b5c1e9a2f3d-4c1b-9a7e-5d6f7a8b9c0d0", false},  // hyphen misplaced
      {"0b5c1e9a-2f3d-4c1b-9a7e-5d6f7a8b9c0g", false},
      {"Antibiotics", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(isUuid(text), expected) << text;
}

TEST_F(ProductsTest, UpdateChangesOnlyTheGivenFieldsAndARefusedCategoryChangesNothing) {
  std::string id = createProduct(db, Json{{"name", "Amoxil"}, {"selling_price", 100}, {"reorder_level", 4}});
  // An update takes a category by name as well and creates it when needed, just like a create.
  updateProduct(db, id, Json{{"selling_price", 120}, {"category_id", "Antibiotics"}});
  Json stored = row("products", id);
  EXPECT_EQ(stored["selling_price"], 120);
  EXPECT_EQ(stored["reorder_level"], 4);
  EXPECT_EQ(row("categories", stored["category_id"])["name"], "antibiotics");

  // The new name is valid by itself. It must still not be saved, because the category in the same
  // call is refused.
  expectFieldError([&] { updateProduct(db, id, Json{{"name", "Renamed"}, {"category_id", "0b5c1e9a-2f3d-4c1b-9a7e-5d6f7a8b9c0d"}}); },
                   ErrorCode::InvalidArgument, "category_id", "Category not found");
  EXPECT_EQ(row("products", id)["name"], "amoxil");
}

TEST_F(ProductsTest, ProductOfAnotherStoreCannotBeReadEditedOrDeleted) {
  addProduct("theirs", "their syrup", Json{{"store_id", "s2"}});
  // Kept whole, so that a change to any column of the other store's row shows up at the end.
  Json before = row("products", "theirs");
  // Reads and writes are held to the same rule, and the refusal has the same text as for a deleted
  // product.
  const std::function<void()> calls[] = {
      [&] { getProductDetails(db, "theirs"); },
      [&] { getProductBasicInfo(db, "theirs"); },
      [&] { getProductCreator(db, "theirs"); },
      [&] { getAverageCostPrice(db, "theirs"); },
      [&] { getProductDeletionBlockers(db, "theirs"); },
      [&] { updateProduct(db, "theirs", Json{{"selling_price", 1}}); },
      [&] { quickEditProduct(db, "theirs", QuickEdit{.categoryName = std::string("Syrups")}); },
      [&] { deleteProduct(db, "theirs"); },
  };
  for (const auto& call : calls) expectError(call, ErrorCode::NotFound, "Product not found");
  EXPECT_EQ(row("products", "theirs"), before);
  // The quick edit above named a new category "Syrups". The product has to be checked before the
  // category is created, or this count would be 1.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM categories"), 0);
  // The active store has no products of its own here, so both lists must be empty.
  EXPECT_TRUE(getProductsWithDetails(db).empty());
  EXPECT_EQ(getCatalogPage(db, CatalogQuery{})["total"], 0);
}

TEST_F(ProductsTest, QuickEditChangesOnlyWhatItIsGiven) {
  std::string id = createProduct(db, Json{{"name", "Zinc"}, {"selling_price", 50}, {"reorder_level", 8},
                                          {"category_id", "Minerals"}});
  // Kept to show later that naming this category again returns the same id.
  std::string minerals = row("products", id)["category_id"];

  // The answer is the product's category after the edit, so it comes back even when only the price
  // was given.
  EXPECT_EQ(quickEditProduct(db, id, QuickEdit{.sellingPrice = Json(75)}), minerals);
  EXPECT_EQ(row("products", id)["selling_price"], 75);
  EXPECT_EQ(row("products", id)["reorder_level"], 8);

  auto created = quickEditProduct(db, id, QuickEdit{.categoryName = std::string("  Supplements ")});
  ASSERT_TRUE(created);
  EXPECT_NE(*created, minerals);
  EXPECT_EQ(row("categories", *created)["name"], "supplements");
  // Going back to an earlier category finds the existing row by its folded name, without creating
  // another.
  EXPECT_EQ(quickEditProduct(db, id, QuickEdit{.categoryName = std::string("MINERALS")}), minerals);

  // A blank name clears the category, whereas leaving the name out, as in the price edit above,
  // keeps it.
  EXPECT_EQ(quickEditProduct(db, id, QuickEdit{.categoryName = std::string("   ")}), std::nullopt);
  EXPECT_TRUE(row("products", id)["category_id"].is_null());

  // 1.5 is refused under the same rule and with the same message as in a create, and the level
  // stays at 8.
  expectFieldError([&] { quickEditProduct(db, id, QuickEdit{.reorderLevel = Json(1.5)}); }, ErrorCode::InvalidArgument,
                   "reorder_level", "Reorder level must be a whole number");
  EXPECT_EQ(row("products", id)["reorder_level"], 8);
}

TEST_F(ProductsTest, DeleteIsRefusedWhileStockOrOpenOrdersRemain) {
  // `setUp` receives the id of a fresh product and gives it the batches and orders of the case.
  struct Case {
    const char* name;
    std::function<void(const std::string& id)> setUp;
    std::string refusal;  // empty: the delete goes through
  };
  // Shared by all cases through the lambda's reference, so order ids never repeat within the test.
  int n = 0;
  // Writes an order for the product straight into the tables. The two flags mark the lines or the
  // order itself as deleted.
  auto order = [&](const std::string& productId, const char* status, int lineDeleted = 0, int orderDeleted = 0) {
    std::string po = "po" + std::to_string(++n);
    insertRow("purchase_orders", Json{{"id", po}, {"status", status}, {"store_id", "s1"}, {"_deleted", orderDeleted}});
    for (int line = 0; line < 2; ++line)  // two lines of one order count once
      insertRow("purchase_order_items",
                Json{{"id", po + "-" + std::to_string(line)}, {"po_id", po}, {"product_id", productId},
                     {"bulk_quantity", 1}, {"units_per_bulk", 1}, {"unit_cost", 1}, {"subtotal", 1},
                     {"_deleted", lineDeleted}});
  };
  // Stock adds up over the batches, dated or not: 5 + 2 = 7. A batch of -3 counts as 3, so it
  // blocks the delete instead of passing as nothing in stock. Stock is reported before orders when
  // both are present. Sent, pending and partly received orders are open; received and cancelled
  // ones aren't.
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, ""},
      {"stock", [&](const std::string& id) { addBatch("b" + id, id, 5, 10, 30); addBatch("c" + id, id, 2, 10, nullptr); },
       "This product still has 7 in stock. Clear or write off the stock before deleting it."},
      {"negative batch counts by its size",
       [&](const std::string& id) { addBatch("b" + id, id, -3, 10, 30); },
       "This product still has 3 in stock. Clear or write off the stock before deleting it."},
      {"stock before orders", [&](const std::string& id) { addBatch("b" + id, id, 1, 10, 30); order(id, "sent"); },
       "This product still has 1 in stock. Clear or write off the stock before deleting it."},
      {"deleted and inactive batches", [&](const std::string& id) {
         // Neither batch counts as stock: one is deleted and the other is inactive, so the delete
         // goes through.
         addBatch("b" + id, id, 4, 10, 30, Json{{"_deleted", 1}});
         addBatch("c" + id, id, 4, 10, 30, Json{{"is_active", 0}});
       }, ""},
      {"one sent order, no stock", [&](const std::string& id) { order(id, "sent"); },
       "This product is on 1 open purchase order. Receive or cancel it before deleting it."},
      {"pending and partly received", [&](const std::string& id) { order(id, "pending"); order(id, "partially_received"); },
       "This product is on 2 open purchase orders. Receive or cancel them before deleting it."},
      {"closed, deleted order, deleted line", [&](const std::string& id) {
         order(id, "received");
         order(id, "cancelled");
         // A deleted order stops blocking even with live lines, and in the next call deleted lines
         // stop a live order from blocking.
         order(id, "sent", 0, 1);
         order(id, "pending", 1, 0);
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own product, so the stock and orders left by earlier cases can't affect
    // it.
    std::string id = createProduct(db, Json{{"name", c.name}});
    c.setUp(id);
    if (c.refusal.empty()) {
      deleteProduct(db, id);
      // The row stays in the table and is only marked, yet reading the product now says it isn't
      // found.
      EXPECT_EQ(row("products", id)["_deleted"], 1);
      expectError([&] { getProductRow(db, id); }, ErrorCode::NotFound, "Product not found");
    } else {
      // Counted after `setUp`, so that only the delete itself could change it. A refused delete
      // must queue nothing.
      int64_t queued = count("SELECT COUNT(*) AS n FROM _sync_queue");
      expectError([&] { deleteProduct(db, id); }, ErrorCode::Conflict, c.refusal);
      EXPECT_EQ(row("products", id)["_deleted"], 0);
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), queued);
    }
  }
}

TEST_F(ProductsTest, CreatorIsTheUserOfTheFirstInsertEntry) {
  // The blank last name has to vanish from the result: "Ada", without a trailing space.
  insertRow("users", Json{{"id", "u1"}, {"first_name", "Ada"}, {"last_name", " "}, {"username", "ada"}, {"store_id", "s1"}});
  // Has to come before the create, because the creator is taken from the user on the insert's
  // audit entry.
  db.setCurrentUser(row("users", "u1"));
  std::string id = createProduct(db, Json{{"name", "Oral Rehydration Salts"}});
  // Adds a later audit entry for the same product, which must not stand in for the insert.
  updateProduct(db, id, Json{{"selling_price", 20}});
  Json creator = getProductCreator(db, id);
  EXPECT_EQ(creator["userName"], "Ada");
  EXPECT_EQ(creator["createdAt"], row("products", id)["created_at"]);

  // A product that arrived by sync has no local insert entry.
  addProduct("pulled", "pulled item");
  // Both keys stay in the answer as null, so a caller can read them without checking first.
  EXPECT_EQ(getProductCreator(db, "pulled"), (Json{{"createdAt", nullptr}, {"userName", nullptr}}));
}

// Goes through `call`, which takes a command name and hands refusals back as a value to compare,
// not as an exception. A test that hasn't called signInAs yet runs as the fixture's starting user,
// who may create products.
struct ProductCommandsTest : CatalogueCommandTest {};

TEST_F(ProductCommandsTest, TheFormsSaveShowsInTheCatalogueWithItsNewCategory) {
  signInAs("mgr");
  Json created = call("inventory.createProduct",
                      Json{{"data", {{"name", "  AMOXIcillin 500mg "}, {"bulk_unit", "Box"}, {"units_per_bulk", 10},
                                     {"base_unit", "Capsule"}, {"selling_price", 80}, {"reorder_level", 20},
                                     {"category_id", "Antibiotics"}}}});
  // Prints the whole answer on failure, because a refused command returns an error in place of the
  // id.
  ASSERT_TRUE(created.contains("id")) << created;
  Json categories = call("inventory.getCategoryList")["rows"];
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0]["name"], "antibiotics");
  EXPECT_EQ(categories[0]["productCount"], 1);

  // Takes the category id from the list just read and adds a search, so the product must pass both
  // filters to be counted.
  Json catalogue = call("inventory.getCatalogPage", Json{{"categoryId", categories[0]["id"]}, {"search", "amoxi"}});
  ASSERT_EQ(catalogue["total"], 1) << catalogue;
  const Json& listed = catalogue["rows"][0];
  EXPECT_EQ(listed["id"], created["id"]);
  EXPECT_EQ(listed["display_name"], "AMOXICILLIN 500MG");
  EXPECT_EQ(listed["category_display_name"], "ANTIBIOTICS");
  EXPECT_EQ(listed["bulk_unit"], "Box");
  EXPECT_EQ(listed["units_per_bulk"], 10);
  // 0 and not null, so this user may see stock.
  EXPECT_EQ(listed["stock_quantity"], 0);
  EXPECT_EQ(listed["status"], "out_of_stock");
}

TEST_F(ProductCommandsTest, ChangesNeedTheUsersPermissionInTheCore) {
  signInAs("cash");
  Json data = {{"data", {{"name", "Vitamin C"}}}};
  // The error names the missing permission in brackets, and the count after it shows that the
  // refusal came before any write.
  EXPECT_EQ(call("inventory.createProduct", data),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (manage_products)"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 0);

  // The same data goes through for the manager, so the first refusal was about the user and not
  // the input.
  signInAs("mgr");
  Json created = call("inventory.createProduct", data);
  ASSERT_TRUE(created.contains("id")) << created;
  std::string id = created["id"];

  signInAs("cash");
  // The product exists by now, so this is a refusal for lack of permission and not a "not found".
  EXPECT_EQ(call("inventory.deleteProduct", Json{{"productId", id}}),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (delete_products)"));
  EXPECT_EQ(call("inventory.createCategory", Json{{"name", "Vitamins"}}),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (manage_products)"));
}

TEST_F(ProductCommandsTest, ChangingThePriceAlsoNeedsThePricePermission) {
  // Created before the group is cut down, with a price of 100 to compare against later.
  Json id = call("inventory.createProduct", Json{{"data", {{"name", "Vitamin C"}, {"selling_price", 100}}}})["id"];
  // A group that may manage products but not set prices.
  db.execute("UPDATE permission_groups SET permissions = '[\"manage_products\"]' WHERE id = ?",
             Json::array({identity::defaultPermissionGroupId("s1", "manager")}));
  signInAs("mgr");
  const Json refusal = error(ErrorCode::PermissionDenied, "You do not have permission to do this (edit_product_price)");
  // Both ways of changing a price, the quick edit and the full form, must ask for the price
  // permission; a check in only one would leave the other open.
  EXPECT_EQ(call("inventory.quickEditProduct", Json{{"productId", id}, {"sellingPrice", 90}}), refusal);
  EXPECT_EQ(call("inventory.updateProduct", Json{{"productId", id}, {"data", {{"selling_price", 90}}}}), refusal);
  EXPECT_EQ(row("products", id)["selling_price"], 100);
  // The form sends the unchanged price with every save.
  EXPECT_EQ(call("inventory.updateProduct", Json{{"productId", id}, {"data", {{"selling_price", 100}, {"reorder_level", 3}}}}),
            (Json{{"success", true}}));
  // With no price in the call, the permission to manage products is enough for the level and the
  // category.
  EXPECT_EQ(call("inventory.quickEditProduct", Json{{"productId", id}, {"reorderLevel", 6}, {"categoryName", "Vitamins"}})["success"],
            true);
  EXPECT_EQ(row("products", id)["reorder_level"], 6);
}

TEST_F(ProductCommandsTest, FieldRefusalsAndDeleteRefusalsReachThePage) {
  // The last argument is the field's name, which has to survive the trip so the page can tell
  // which input was refused.
  EXPECT_EQ(call("inventory.createProduct", Json{{"data", {{"name", "x"}, {"selling_price", -1}}}}),
            error(ErrorCode::InvalidArgument, "Selling price cannot be negative", "selling_price"));
  Json id = call("inventory.createProduct", Json{{"data", {{"name", "x"}}}})["id"];
  addBatch("b1", id, 3, 10, 30);
  // Gives the same 3 units that the refused delete reports, but as figures, and without attempting
  // the delete.
  EXPECT_EQ(call("inventory.getProductDeletionBlockers", Json{{"productId", id}}),
            (Json{{"stockOnHand", 3}, {"openPurchaseOrders", 0}}));
  EXPECT_EQ(call("inventory.deleteProduct", Json{{"productId", id}}),
            error(ErrorCode::Conflict, "This product still has 3 in stock. Clear or write off the stock before deleting it."));
}

TEST_F(ProductCommandsTest, CostFiguresReachOnlyThoseWhoMaySeeThem) {
  Json id = call("inventory.createProduct", Json{{"data", {{"name", "x"}}}})["id"];
  addBatch("b1", id, 4, 25, 30);
  // With a single batch at 25, the average and the last bought price are the same figure.
  Json full = call("inventory.getProductDetails", Json{{"productId", id}})["product"];
  EXPECT_EQ(full["cost_price"], 25);
  EXPECT_EQ(full["last_bought_price"], 25);

  signInAs("cash");
  Json rows = call("inventory.getProductsWithDetails")["rows"];
  ASSERT_EQ(rows.size(), 1u);
  // In a list the cost fields are blanked and the rest of the row still arrives, with the stock of
  // 4 visible to the cashier.
  EXPECT_TRUE(rows[0]["cost_price"].is_null());
  EXPECT_TRUE(rows[0]["last_bought_price"].is_null());
  EXPECT_EQ(rows[0]["stock_quantity"], 4);
  EXPECT_TRUE(call("inventory.getProductDetails", Json{{"productId", id}})["product"]["cost_price"].is_null());
  // Here the whole answer is a cost, so the command is refused outright and not answered with
  // null.
  EXPECT_EQ(call("inventory.getAverageCostPrice", Json{{"productId", id}}),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (view_cost_fields)"));
  // Sorting by a hidden column is refused too, since the order of the rows alone would show which
  // product costs more.
  Json answer = call("inventory.getCatalogPage", Json{{"sort", "cost_price"}});
  EXPECT_EQ(answer, error(ErrorCode::PermissionDenied, "You do not have permission to sort by cost_price"));
  answer = call("inventory.getCatalogPage");
  EXPECT_EQ(answer["canSeeCost"], false);
  EXPECT_EQ(answer["canSeeStock"], true);
  // Stock is sortable for this user because the cashier may see it. The cost columns are missing,
  // in line with the refusal above.
  EXPECT_EQ(answer["sortable"], (Json{"name", "category", "selling_price", "stock_quantity", "reorder_level", "created_at"}));
  // A cashier may not quick-edit anything, so the page is told to offer no edit.
  EXPECT_EQ(answer["editable"],
            (Json{{"product", false}, {"category", false}, {"sellingPrice", false}, {"reorderLevel", false}, {"stock", false}}));
  // The details answer has its own, shorter set of flags, with deleting listed apart from editing.
  EXPECT_EQ(call("inventory.getProductDetails", Json{{"productId", id}})["editable"], (Json{{"product", false}, {"delete", false}}));
  // Same product and same command; only the user changes, and every flag turns to true.
  signInAs("mgr");
  EXPECT_EQ(call("inventory.getCatalogPage")["editable"],
            (Json{{"product", true}, {"category", true}, {"sellingPrice", true}, {"reorderLevel", true}, {"stock", true}}));
}

}  // namespace
}  // namespace kelvane::inventory
