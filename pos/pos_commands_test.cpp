// The point-of-sale commands through the command table, as the page reaches
// them: their argument checks and the shape of their answers.
#include <gtest/gtest.h>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// The order of the members matters: the database is built from the platform's ports and the call
// context refers to the database, so each must be declared after what it uses. No store is open
// after SetUp and nobody is signed in; tests that need a store add one themselves.
struct PosCommandsTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};

  void SetUp() override { db.initDatabase(); }
  Json call(const std::string& command, const Json& args) { return table.call(page, command, args); }
  // Builds the expected refusal with the table's own function, so that comparing answers covers
  // the error code, the message and the shape together.
  static Json error(ErrorCode code, const std::string& message) {
    return api::CommandTable::errorResult(code, message);
  }
};

// Searches a list supplied by the caller, not the database. "bolanle" finds the second item
// directly, ignoring case. "bolanel" has its last two letters swapped and matches nothing as
// typed, so the same item comes back through the fuzzy fallback, and the flag says so.
TEST_F(PosCommandsTest, GenericFuzzySearchRanksTheGivenItems) {
  Json items = Json::array({{{"id", 1}, {"first_name", "Bola"}}, {{"id", 2}, {"first_name", "Bolanle"}}});
  Json answer = call("pos.genericFuzzySearch", {{"term", "bolanle"}, {"items", items}, {"fields", {"first_name"}}});
  EXPECT_EQ(answer, (Json{{"results", {items[1]}}, {"isFuzzyFallback", false}}));
  answer = call("pos.genericFuzzySearch", {{"term", "bolanel"}, {"items", items}, {"fields", {"first_name"}}});
  EXPECT_EQ(answer, (Json{{"results", {items[1]}}, {"isFuzzyFallback", true}}));
}

// Each case has one faulty argument and leaves the others valid, so the message can only come from
// that one. A missing array is reported in the same way as one of the wrong type, and a single
// number among the field names spoils the whole list.
TEST_F(PosCommandsTest, GenericFuzzySearchRefusesMalformedArguments) {
  struct Case {
    Json args;
    const char* message;
  } cases[] = {
      {{{"term", "a"}, {"fields", {"name"}}},
       "Invalid argument `items` for command pos.genericFuzzySearch: expected an array"},
      {{{"term", "a"}, {"items", Json::array()}, {"fields", {"name", 3}}},
       "Invalid argument `fields` for command pos.genericFuzzySearch: expected an array of strings"},
      {{{"term", 5}, {"items", Json::array()}, {"fields", {"name"}}},
       "Invalid argument `term` for command pos.genericFuzzySearch: expected a string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("pos.genericFuzzySearch", c.args), error(ErrorCode::InvalidArgument, c.message)) << c.args;
}

TEST_F(PosCommandsTest, SearchProductsAnswersOnePageAndTheTotal) {
  db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Main')");
  db.setActiveStoreId("s1");
  db.transaction([&] {
    // 260 products exceed both the default page of 50 and the largest page of 200, so both limits
    // can be seen. Numbering from 1000 keeps the names at four digits, which makes alphabetical
    // and numerical order the same.
    for (int i = 0; i < 260; ++i)
      db.execute("INSERT INTO products (id, name, store_id, barcode) VALUES (?, ?, 's1', ?)",
                 Json::array({"p" + std::to_string(i), "Item " + std::to_string(1000 + i), std::to_string(9000 + i)}));
  });
  Json answer = call("pos.searchProducts", {{"term", "item"}, {"offset", 10}, {"limit", 3}});
  // The total counts the matches, not the three rows on this page.
  EXPECT_EQ(answer["total"], 260);
  EXPECT_EQ(answer["isFuzzyFallback"], false);
  ASSERT_EQ(answer["results"].size(), 3u);
  // Skipping ten names from "Item 1000" onwards lands on "Item 1010".
  EXPECT_EQ(answer["results"][0]["name"], "Item 1010");
  for (const char* field : {"id", "name", "generic_name", "strength", "unit_price", "stock", "reorder_level",
                            "cost_price", "barcode", "batch_number", "category_id", "category_name"})
    EXPECT_TRUE(answer["results"][0].contains(field)) << field;

  // A limit above the largest page is cut to it; an offset past the end is an empty page.
  EXPECT_EQ(call("pos.searchProducts", {{"term", ""}, {"limit", 100000}})["results"].size(), 200u);
  EXPECT_EQ(call("pos.searchProducts", {{"term", ""}})["results"].size(), 50u);
  // The offset is far beyond 32 bits. It must reach the search unharmed and give an empty page,
  // with the total still at 260.
  Json past = call("pos.searchProducts", {{"term", "item"}, {"offset", int64_t{1} << 60}});
  EXPECT_EQ(past["results"], Json::array());
  EXPECT_EQ(past["total"], 260);

  struct Case {
    Json args;
    const char* message;
  } refusals[] = {
      {{{"offset", -1}}, "The offset cannot be negative"},
      {{{"limit", 0}}, "The limit must be at least 1"},
      {{{"limit", -5}}, "The limit must be at least 1"},
      {{{"limit", 2.5}}, "Invalid argument `limit` for command pos.searchProducts: expected an integer"},
      {{{"term", Json::array()}}, "Invalid argument `term` for command pos.searchProducts: expected a string"},
  };
  // Out-of-range numbers get a message about the range, while a fraction or an array is refused
  // for its type.
  for (const Case& c : refusals)
    EXPECT_EQ(call("pos.searchProducts", c.args), error(ErrorCode::InvalidArgument, c.message)) << c.args;
}

TEST_F(PosCommandsTest, ProductCardsCarryTheDisplayNameAndTheStockBadgeTheUserMayRead) {
  db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Main')");
  db.setActiveStoreId("s1");
  // p2 has a reorder level of 0 and 3 in stock and is still expected to be low, so a level of 0
  // does not switch the low badge off. p1 has 40 against a level of 5 and is plainly in stock.
  db.execute("INSERT INTO products (id, name, store_id, barcode, reorder_level) VALUES "
             "('p1', 'vitamin c', 's1', '111', 5), ('p2', 'zinc', 's1', '222', 0)");
  db.execute("INSERT INTO stock_batches (id, product_id, batch_number, quantity, store_id) VALUES "
             "('b1', 'p1', 'B1', 40, 's1'), ('b2', 'p2', 'B2', 3, 's1')");
  // Looks the product up afresh on each call, so a change to the store's settings shows in the
  // next card.
  auto card = [&](const char* code) {
    Json product = call("pos.lookupCode", {{"code", code}})["product"];
    return Json{product["display_name"], product["stock_level"], product["stock_label"]};
  };
  // Nobody signed in holds view_stock_quantities, so the badge names the level only.
  EXPECT_EQ(card("111"), (Json{"VITAMIN C", "in", "In stock"}));
  EXPECT_EQ(card("222"), (Json{"ZINC", "low", "Low stock"}));
  db.execute("UPDATE stores SET uppercase_display_enabled = 0, display_stock_levels = 0 WHERE id = 's1'");
  // Switching off the stock display removes the label but not the level. The name, stored in lower
  // case, is now capitalised word by word instead of fully upper case.
  EXPECT_EQ(card("111"), (Json{"Vitamin C", "in", nullptr}));
  Json found = call("pos.searchProducts", {{"term", "zinc"}});
  EXPECT_EQ(found["results"][0]["display_name"], "Zinc");
}

TEST_F(PosCommandsTest, LookupCodeAnswersTheProductOrNull) {
  // Asked before a store exists, the lookup is an error and not a null product, so the page can
  // tell the two situations apart.
  EXPECT_EQ(call("pos.lookupCode", {{"code", "123"}}), error(ErrorCode::NotFound, "No store is open on this device"));
  db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Main')");
  db.setActiveStoreId("s1");
  db.execute("INSERT INTO products (id, name, store_id, barcode) VALUES ('p1', 'Panadol', 's1', '0123456789012')");
  EXPECT_EQ(call("pos.lookupCode", {{"code", "0123456789012"}})["product"]["id"], "p1");
  // The explicit length keeps the zero byte in the string; built from the literal alone, it would
  // end after "0123".
  const std::string nul("0123\0", 5);
  // Odd input is simply a code that no product has. The quoted text would match every row if it
  // were pasted into the SQL instead of being treated as a value.
  for (const std::string& code : {std::string("nothing"), std::string(10000, '9'), nul, std::string("' OR 1=1 --")})
    EXPECT_EQ(call("pos.lookupCode", {{"code", code}}), (Json{{"product", nullptr}})) << code.substr(0, 20);
  EXPECT_EQ(call("pos.lookupCode", Json::object()),
            error(ErrorCode::InvalidArgument, "Invalid argument `code` for command pos.lookupCode: expected a string"));
}

// Coartem is in the cart, Panadol has stock and sits in another category, and Other has no
// category but was sold before. The three therefore land in three different groups.
TEST_F(PosCommandsTest, SuggestionsAndGroupsComeFromTheCore) {
  db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Main')");
  db.setActiveStoreId("s1");
  db.execute(
      "INSERT INTO categories (id, name, store_id) VALUES ('c1', 'Antimalarials', 's1'), ('c2', 'Analgesics', 's1')");
  db.execute(
      "INSERT INTO products (id, name, category_id, store_id) VALUES ('coartem', 'Coartem', 'c1', 's1'), "
      "('panadol', 'Panadol', 'c2', 's1'), ('other', 'Other', NULL, 's1')");
  db.execute("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('b1', 'panadol', 4, 's1')");
  db.execute(
      "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, created_at, store_id) "
      "VALUES ('l1', 's', 'other', 2, 1, 2, '2026-01-01T00:00:00.000Z', 's1')");
  EXPECT_EQ(call("pos.getSuggestions", {{"cartProductIds", {"coartem"}}})["results"][0]["id"], "panadol");
  // With an empty cart there is nothing to base a suggestion on, so the list is empty and no error
  // is raised.
  EXPECT_EQ(call("pos.getSuggestions", {{"cartProductIds", Json::array()}}), (Json{{"results", Json::array()}}));
  Json groups =
      call("pos.getProductGroups", {{"cartProductIds", {"coartem"}}, {"productIds", {"panadol", "other", "coartem"}}});
  EXPECT_EQ(groups["groups"], (Json{{"panadol", "suggestion"}, {"other", "recent"}, {"coartem", "standard"}}));
  // The product known from past sales is also listed as common, although it has no category and no
  // stock batch.
  EXPECT_EQ(groups["common"], Json::array({"other"}));
  EXPECT_EQ(call("pos.getSuggestions", {{"cartProductIds", {1}}}),
            error(ErrorCode::InvalidArgument,
                  "Invalid argument `cartProductIds` for command pos.getSuggestions: expected an array of strings"));
}

}  // namespace
}  // namespace kelvane::pos
