// The cart's rules over a model catalogue: adding within and beyond stock,
// quantity changes, removal and undo, spot sourcing and splits, reseller
// prices and catalogue repricing, discounts and rewards.
#include "pos/cart/cart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "store/testing/expect_error.h"

namespace kelvane::pos {
namespace {

using store::testing::expectError;

// Replaces the database behind CartEnvironment with two maps that are read afresh on each lookup,
// so a test can change a price or erase a product between operations and the next one sees it. The
// cart in state carries over from one operation to the next, while each test gets a new fixture.
struct CartModel : ::testing::Test {
  std::map<std::string, Json> products;
  std::map<std::string, Json> services;
  CartEnvironment env;
  CartState state;

  CartModel() {
    env.canSeeQuantities = true;
    // An unknown id answers null, as saleScreenProduct and catalogueService do. The count check
    // comes first because operator[] on the map would insert an entry for the missing id.
    env.product = [this](const std::string& id) { return products.count(id) ? products[id] : Json(nullptr); };
    env.service = [this](const std::string& id) { return services.count(id) ? services[id] : Json(nullptr); };
  }
  // Calling this again with the same id replaces the product. The fields have the names
  // saleScreenProduct returns, so the editor and cartView see the same shape as in production.
  void product(const std::string& id, const std::string& name, double price, double stock, double cost = 40) {
    products[id] = Json{{"id", id},        {"name", name},         {"generic_name", ""}, {"strength", ""},
                        {"unit_price", price}, {"stock", stock},   {"reorder_level", 10}, {"cost_price", cost},
                        {"barcode", ""},   {"batch_number", "B1"}, {"category_id", ""},  {"category_name", ""}};
  }
  // Runs one operation on a fresh editor and answers its notices' texts.
  template <class Fn>
  std::vector<std::string> run(Fn&& fn) {
    // A new editor per call means the returned texts belong to this operation alone, as they would
    // in a separate command. Tests that ignore the result still rely on the operation not
    // throwing.
    CartEditor editor(state, env);
    fn(editor);
    std::vector<std::string> out;
    for (const Notice& n : editor.notices()) out.push_back(n.level + ": " + n.message);
    return out;
  }
  // Expects the operation to be refused with `message`, the cart unchanged.
  template <class Fn>
  void expectRefused(Fn&& fn, ErrorCode code, const std::string& message) {
    // The comparison covers all of CartState, including the undo slot and discount, so an
    // operation that changes something before it throws fails here. Pass a single operation: an
    // earlier successful call in the same function would count as a change.
    CartState before = state;
    CartEditor editor(state, env);
    expectError([&] { fn(editor); }, code, message);
    EXPECT_TRUE(state == before) << message;
  }
  // Returns a reference into the live cart, so it must be fetched again after an operation that
  // adds or removes lines. A bad index throws instead of reading past the array.
  Json& line(size_t i) { return state.cart.at(i); }
  using Texts = std::vector<std::string>;
};

// With 2 in stock, the first add creates the line and announces it, the second raises it to 2
// silently, and a third would need 3 and is refused.
TEST_F(CartModel, AddingWithinStockThenAtItsEnd) {
  product("p1", "panadol extra", 250, 2);
  EXPECT_EQ(run([](CartEditor& e) { e.addToCart("p1", 1, nullptr); }), Texts{"success: PANADOL EXTRA added to cart"});
  ASSERT_EQ(state.cart.size(), 1u);
  EXPECT_EQ(line(0)["id"], "p1");
  EXPECT_EQ(line(0)["quantity"], 1);
  // The JSON library compares integers and floating-point numbers by value, so a price held as
  // 250.0 equals 250.
  EXPECT_EQ(line(0)["unit_price"], 250);
  EXPECT_EQ(line(0)["original_unit_price"], 250);
  EXPECT_EQ(line(0)["subtotal"], 250);
  EXPECT_EQ(line(0)["stock"], 2);
  EXPECT_EQ(line(0)["is_spot_sourced"], false);

  EXPECT_TRUE(run([](CartEditor& e) { e.addToCart("p1", 1, nullptr); }).empty());  // a second tap adds one
  EXPECT_EQ(line(0)["quantity"], 2);
  EXPECT_EQ(line(0)["subtotal"], 500);
  expectRefused([](CartEditor& e) { e.addToCart("p1", 1, nullptr); }, ErrorCode::Conflict,
                "Insufficient stock \u2014 only 2 units available");
  // The refusal is the same but its wording must no longer reveal the stock figure. The flag stays
  // off for the rest of this test.
  env.canSeeQuantities = false;
  expectRefused([](CartEditor& e) { e.addToCart("p1", 1, nullptr); }, ErrorCode::Conflict,
                "Not enough stock for that quantity");

  product("p0", "empty shelf", 100, 0);
  expectRefused([](CartEditor& e) { e.addToCart("p0", 1, nullptr); }, ErrorCode::Conflict, "This item is out of stock");
  expectRefused([](CartEditor& e) { e.addToCart("gone", 1, nullptr); }, ErrorCode::NotFound, "Product not found");
  // Several units at once are checked as a whole, not one by one.
  product("p3", "three left", 10, 3);
  expectRefused([](CartEditor& e) { e.addToCart("p3", 4, nullptr); }, ErrorCode::Conflict,
                "Not enough stock for that quantity");
}

// The warning depends on crossing the stock level, not on being above it. With 4 in stock, going
// from 3 to 5 crosses it and leaves 1 owed, whereas going from 5 to 6 starts beyond it and stays
// silent.
TEST_F(CartModel, SellingWithoutStockWarnsOnceOnCrossingTheStock) {
  env.settings.allowSaleWithoutStock = true;
  product("p0", "empty shelf", 100, 0);
  EXPECT_EQ(run([](CartEditor& e) { e.addToCart("p0", 1, nullptr); }),
            Texts{"warning: Nothing in stock. 1 will be recorded as owed until stock is received."});

  product("p1", "amoxil", 50, 4);
  run([](CartEditor& e) { e.addToCart("p1", 3, nullptr); });
  EXPECT_EQ(run([](CartEditor& e) { e.updateQuantity("p1", 5); }),
            Texts{"warning: Only 4 in stock. 1 will be recorded as owed until stock is received."});
  EXPECT_TRUE(run([](CartEditor& e) { e.updateQuantity("p1", 6); }).empty());  // already beyond: no second warning
  // The p0 line was added first and still holds index 0, so p1 is at index 1.
  EXPECT_EQ(line(1)["quantity"], 6);
  EXPECT_EQ(line(1)["subtotal"], 300);
}

// Products and services share the quantity operations, but only products are held to stock. The
// service goes to 40 units, giving 40 * 1500 = 60000, and adding 2 more makes 42, while p1 is
// refused at 5 against a stock of 4.
TEST_F(CartModel, QuantityChangesWithinStockServicesAndZero) {
  product("p1", "amoxil", 50, 4);
  services["s1"] = Json{{"id", "s1"}, {"name", "ear piercing"}, {"category", "clinic"}, {"code", "EP"},
                        {"price", 1500}, {"is_active", 1}};
  run([](CartEditor& e) {
    e.addToCart("p1", 1, nullptr);
    e.addServiceToCart("s1", 1);
  });
  EXPECT_EQ(line(1)["item_type"], "service");
  EXPECT_EQ(line(1)["stock"], nullptr);
  EXPECT_EQ(line(1)["generic_name"], "clinic");
  expectRefused([](CartEditor& e) { e.updateQuantity("p1", 5); }, ErrorCode::Conflict,
                "Insufficient stock \u2014 only 4 units available");
  run([](CartEditor& e) { e.updateQuantity("s1", 40); });  // a service has no stock
  EXPECT_EQ(line(1)["subtotal"], 60000);
  run([](CartEditor& e) { e.addServiceToCart("s1", 2); });
  EXPECT_EQ(line(1)["quantity"], 42);
  // Adding onto a line counts the sum against the line limit, not only what is added.
  expectRefused([](CartEditor& e) { e.addServiceToCart("s1", kMaxLineQuantity); }, ErrorCode::InvalidArgument,
                "Quantity is too large");
  // Zero is a valid quantity here and removes the line with the usual notice. The service line
  // remains, and a later update of p1 finds nothing to change.
  EXPECT_EQ(run([](CartEditor& e) { e.updateQuantity("p1", 0); }), Texts{"info: AMOXIL removed from cart"});
  ASSERT_EQ(state.cart.size(), 1u);
  expectRefused([](CartEditor& e) { e.updateQuantity("p1", 2); }, ErrorCode::NotFound,
                "That item is no longer in the cart");
}

TEST_F(CartModel, UndoPutsTheRemovedLineBackAtTheEndOnlyOnce) {
  product("p1", "amoxil", 50, 4);
  product("p2", "zinc", 20, 9);
  run([](CartEditor& e) {
    e.addToCart("p1", 2, nullptr);
    e.addToCart("p2", 1, nullptr);
  });
  // One editor is used directly because run returns only level and message, and this test also
  // needs the notice's action. The undo is called on the same editor that removed the line.
  CartEditor editor(state, env);
  editor.removeFromCart("p1");
  ASSERT_EQ(editor.notices().size(), 1u);
  EXPECT_EQ(editor.notices()[0].action, "undo");
  editor.undoRemove();
  ASSERT_EQ(state.cart.size(), 2u);
  // Removing p1 leaves p2 at index 0, and the undo appends p1 with its quantity of 2 rather than
  // restoring its old position. The undo also empties the slot, which is why the next one is
  // refused.
  EXPECT_EQ(line(1)["id"], "p1");
  EXPECT_EQ(line(1)["quantity"], 2);
  expectRefused([](CartEditor& e) { e.undoRemove(); }, ErrorCode::NotFound, "There is nothing to undo");

  // Re-added meanwhile: the undo does not put a second line with that id.
  run([](CartEditor& e) {
    e.removeFromCart("p2");
    e.addToCart("p2", 1, nullptr);
    e.undoRemove();
  });
  EXPECT_EQ(state.cart.size(), 2u);
}

// Follows a product through the split and back. The shelf part keeps the id p1 and the sourced
// part gets the id p1:spot_sourced, while product_id ties both to the same product. Code that
// looks up stock for a split line must therefore use product_id and not the line id.
TEST_F(CartModel, SpotSourcingASplitAndBackToTheShelf) {
  product("p1", "insulin", 1000, 5, 700);
  run([](CartEditor& e) { e.addToCart("p1", 5, nullptr); });
  product("p2", "zinc", 20, 9);
  run([](CartEditor& e) { e.addToCart("p2", 1, nullptr); });

  // Stock 5, 8 requested with "Split Allocation".
  SpotConfig config;
  config.sourcingCost = 800;
  config.paymentSource = "external";
  config.paymentSourceGiven = true;
  config.partner = "Mega Chemists";
  config.partnerGiven = true;
  config.sellingPrice = 1100;
  // SpotSplit gives the shelf quantity first and the sourced quantity second: 5 stay at the list
  // price and 3 take the config's price, 3 * 1100 = 3300. Both parts go to the end of the cart, so
  // p2 moves up to index 0.
  run([&](CartEditor& e) { e.updateSpotSourcing("p1", &config, SpotSplit{5, 3}); });
  ASSERT_EQ(state.cart.size(), 3u);
  EXPECT_EQ(line(0)["id"], "p2");
  EXPECT_EQ(line(1)["id"], "p1");
  EXPECT_EQ(line(1)["product_id"], "p1");
  EXPECT_EQ(line(1)["quantity"], 5);
  EXPECT_EQ(line(1)["is_spot_sourced"], false);
  EXPECT_FALSE(line(1).contains("sourcing_cost"));
  EXPECT_EQ(line(2)["id"], "p1:spot_sourced");
  EXPECT_EQ(line(2)["product_id"], "p1");
  EXPECT_EQ(line(2)["quantity"], 3);
  EXPECT_EQ(line(2)["unit_price"], 1100);
  EXPECT_EQ(line(2)["subtotal"], 3300);
  EXPECT_EQ(line(2)["sourcing_cost"], 800);
  EXPECT_EQ(line(2)["sourcing_payment_source"], "external");
  EXPECT_EQ(line(2)["sourcing_partner"], "Mega Chemists");

  // A forged split claiming more shelf units than the shelf holds.
  expectRefused([&](CartEditor& e) { e.updateSpotSourcing("p1", &config, SpotSplit{9, 1}); }, ErrorCode::Conflict,
                "Insufficient stock \u2014 only 5 units available");

  // A null config asks for the line to go back to the shelf. The other p1 line already holds all 5
  // shelf units, so the sourced line is removed instead of being converted.
  EXPECT_EQ(run([](CartEditor& e) { e.updateSpotSourcing("p1:spot_sourced", nullptr, std::nullopt); }),
            Texts{"info: INSULIN removed from cart (no shelf stock available)"});
  EXPECT_EQ(state.cart.size(), 2u);

  // An out-of-stock product comes in only as spot-sourced, with the product's cost by default.
  product("p0", "rare serum", 5000, 0, 3500);
  // With nothing filled in, the cost comes from the product (3500), the payment source is the cash
  // drawer and the partner is empty.
  SpotConfig plain;
  EXPECT_EQ(run([&](CartEditor& e) { e.addToCart("p0", 2, &plain); }), Texts{"success: RARE SERUM added as spot-sourced"});
  EXPECT_EQ(line(2)["quantity"], 2);
  EXPECT_EQ(line(2)["sourcing_cost"], 3500);
  EXPECT_EQ(line(2)["sourcing_payment_source"], "cash_drawer");
  EXPECT_EQ(line(2)["sourcing_partner"], "");
  // No config is passed, yet the line stays spot-sourced: the add raises the existing line from 2
  // to 3 although the stock is 0.
  EXPECT_TRUE(run([](CartEditor& e) { e.addToCart("p0", 1, nullptr); }).empty());  // spot lines pass the stock check
  EXPECT_EQ(line(2)["quantity"], 3);
  // Back to the shelf with no shelf stock: the line goes.
  run([](CartEditor& e) { e.updateSpotSourcing("p0", nullptr, std::nullopt); });
  EXPECT_EQ(state.cart.size(), 2u);
}

// Spot sourcing allows 6 units at 1300 against a stock of 3. Going back to the shelf keeps only
// what the shelf can cover and drops the special price, so the subtotal becomes 3 * 1000 = 3000.
TEST_F(CartModel, RevertingToTheShelfCapsTheQuantityAndRestoresTheListPrice) {
  product("p1", "insulin", 1000, 3);
  SpotConfig config;
  config.sellingPrice = 1300;
  run([&](CartEditor& e) { e.addToCart("p1", 6, &config); });
  EXPECT_EQ(line(0)["is_spot_sourced"], true);
  run([](CartEditor& e) { e.updateSpotSourcing("p1", nullptr, std::nullopt); });
  EXPECT_EQ(line(0)["is_spot_sourced"], false);
  EXPECT_EQ(line(0)["quantity"], 3);
  EXPECT_EQ(line(0)["unit_price"], 1000);
  EXPECT_EQ(line(0)["subtotal"], 3000);
}

// A reseller price is kept as a margin over the list price. Raising 100 to 150 is a margin of 50,
// so when the catalogue moves to 120 the line becomes 120 + 50 = 170, and two units cost 340.
TEST_F(CartModel, ResellerPricesCarryOverACatalogueRise) {
  env.settings.markupSalesEnabled = true;
  product("p1", "glucometer", 100, 10);
  run([](CartEditor& e) { e.addToCart("p1", 2, nullptr); });
  expectRefused([](CartEditor& e) { e.updateUnitPrice("p1", 150); }, ErrorCode::Conflict,
                "Prices can be changed only during a reseller sale");
  expectRefused([](CartEditor& e) { e.setMarkupType("store"); }, ErrorCode::Conflict, "Turn on the reseller sale first");
  run([](CartEditor& e) {
    e.setIsResellerSale(true);
    e.setMarkupType("reseller");
    e.updateUnitPrice("p1", 150);
  });
  EXPECT_EQ(line(0)["subtotal"], 300);

  // Edits the model catalogue directly, as a price change made elsewhere between two commands
  // would appear. The cart learns of it only through reconcile.
  products["p1"]["unit_price"] = 120;
  EXPECT_EQ(run([](CartEditor& e) { e.reconcile(); }), Texts{"warning: Price updated from the catalog: GLUCOMETER"});
  EXPECT_EQ(line(0)["unit_price"], 170);
  EXPECT_EQ(line(0)["original_unit_price"], 120);
  EXPECT_EQ(line(0)["subtotal"], 340);
  // The first pass stored 120 as the original price, so the second finds no difference. Otherwise
  // the margin would be added again on each command.
  EXPECT_TRUE(run([](CartEditor& e) { e.reconcile(); }).empty());  // repricing settles

  // Ending the reseller sale puts lines back at the current list price of 120, not the 100 they
  // were first added at, and clears the markup type.
  run([](CartEditor& e) { e.setIsResellerSale(false); });
  EXPECT_EQ(line(0)["unit_price"], 120);
  EXPECT_EQ(state.markupType, nullptr);
}

// Changing a setting must also reach carts that already used it: reconcile ends the reseller sale,
// puts the price back from 130 to 100, and takes the reward and its discount away together.
TEST_F(CartModel, StoreSettingsTurnedOffUndoWhatTheyAllowed) {
  env.settings.markupSalesEnabled = true;
  product("p1", "glucometer", 100, 10);
  run([](CartEditor& e) {
    e.addToCart("p1", 1, nullptr);
    e.setIsResellerSale(true);
    e.updateUnitPrice("p1", 130);
    e.redeemReward(Json{{"id", "r1"}, {"label", "N500 Discount"}, {"points_cost", 500}, {"discount_value", 50}});
  });
  // The reward arrives with points_cost and discount_value but is kept as pointsCost and
  // discountValue, the names the stored record uses.
  EXPECT_EQ(state.redeemedOption,
            (Json{{"id", "r1"}, {"label", "N500 Discount"}, {"pointsCost", 500}, {"discountValue", 50}}));
  env.settings.markupSalesEnabled = false;
  env.settings.loyaltyEnabled = false;
  // The return value is checked inside the lambda because run passes back only notices.
  run([](CartEditor& e) { EXPECT_TRUE(e.reconcile()); });
  EXPECT_FALSE(state.isResellerSale);
  EXPECT_EQ(line(0)["unit_price"], 100);
  EXPECT_EQ(state.redeemedOption, nullptr);
  EXPECT_EQ(state.discount, 0);
  expectRefused([](CartEditor& e) { e.setIsResellerSale(true); }, ErrorCode::Conflict,
                "Reseller sales are not turned on for this store");
}

// The discount's type and value belong together, so the type is set before the value throughout:
// switching type resets the value to 0, and the reverse order would lose it.
TEST_F(CartModel, DiscountsRewardsAndClearing) {
  product("p1", "zinc", 20, 9);
  run([](CartEditor& e) {
    e.addToCart("p1", 1, nullptr);
    e.setDiscountType("percentage");
    e.setDiscount(10);
  });
  expectRefused([](CartEditor& e) { e.setDiscount(101); }, ErrorCode::InvalidArgument,
                "A percentage discount cannot be above 100");
  expectRefused([](CartEditor& e) { e.setDiscount(-1); }, ErrorCode::InvalidArgument, "Discount cannot be below 0");
  expectRefused([](CartEditor& e) { e.setDiscountType("half"); }, ErrorCode::InvalidArgument,
                "Discount type must be \"fixed\" or \"percentage\"");
  run([](CartEditor& e) { e.setDiscountType("percentage"); });
  EXPECT_EQ(state.discount, 10);  // the same type keeps the value
  run([](CartEditor& e) { e.setDiscountType("fixed"); });
  EXPECT_EQ(state.discount, 0);  // 10 % is not 10 naira

  run([](CartEditor& e) {
    e.setDiscountType("percentage");
    e.redeemReward(Json{{"id", "r1"}, {"label", "N500 Discount"}, {"points_cost", 500}, {"discount_value", 500}});
  });
  // A reward is a money amount, so redeeming it switches the type from percentage to fixed. Kept
  // as a percentage, 500 would exceed the limit of 100.
  EXPECT_EQ(state.discountType, "fixed");
  EXPECT_EQ(state.discount, 500);
  run([](CartEditor& e) { e.setDiscount(5); });
  EXPECT_EQ(state.redeemedOption, nullptr);  // typing a discount drops the reward

  run([](CartEditor& e) {
    e.setDiscountType("percentage");
    e.setDiscount(5);
    e.clearCart();
  });
  EXPECT_TRUE(state.cart.empty());
  EXPECT_EQ(state.discount, 0);
  EXPECT_EQ(state.discountType, "percentage");  // clearing the cart keeps the type
  // Unlike clearCart, clearStorage also returns the discount type to its default.
  run([](CartEditor& e) { e.clearStorage(); });
  EXPECT_EQ(state.discountType, "fixed");
}

// The last known stock of 9 would cover a quantity of 4, but the lookup now answers null and the
// increase is refused. Lowering to 1 still works, and cartView marks the line as unavailable.
TEST_F(CartModel, AProductDeletedWhileInTheCartCanOnlyGoDown) {
  product("p1", "zinc", 20, 9);
  run([](CartEditor& e) { e.addToCart("p1", 3, nullptr); });
  products.erase("p1");
  EXPECT_TRUE(run([](CartEditor& e) { e.reconcile(); }).empty());  // left alone, not repriced
  expectRefused([](CartEditor& e) { e.updateQuantity("p1", 4); }, ErrorCode::Conflict,
                "ZINC is no longer in the catalog; its quantity can only be lowered or removed");
  run([](CartEditor& e) { e.updateQuantity("p1", 1); });
  EXPECT_EQ(line(0)["quantity"], 1);
  Json view = cartView(state, env);
  EXPECT_EQ(view["cart"][0]["available"], false);
}

// Title case raises only the first character of each word. In "1000mg" that is a digit, so the
// "mg" stays lower case.
TEST_F(CartModel, NamesFollowTheStoresDisplayCase) {
  env.settings.uppercaseDisplay = false;
  product("p1", "vitamin c 1000mg", 20, 9);
  EXPECT_EQ(run([](CartEditor& e) { e.addToCart("p1", 1, nullptr); }),
            Texts{"success: Vitamin C 1000mg added to cart"});
}

// Rounding happens at each step. The subtotal is 1234.55 + 500 = 1734.55 and 10 % of it, 173.455,
// becomes 173.46. VAT is 7.5 % of 1561.09, or 117.08, and the total is 1561.09 + 117.08 = 1678.17.
// Rounding only at the end would give 1678.18.
TEST_F(CartModel, CartViewTotalsAndShortfall) {
  env.settings.vatPercentage = 7.5;
  env.settings.allowSaleWithoutStock = true;
  product("p1", "glucometer", 1234.55, 10);
  product("p2", "strips", 100, 2);
  run([](CartEditor& e) {
    e.addToCart("p1", 1, nullptr);
    e.addToCart("p2", 5, nullptr);
    e.setDiscountType("percentage");
    e.setDiscount(10);
  });
  Json view = cartView(state, env);
  EXPECT_EQ(view["subtotal"], 1734.55);
  EXPECT_EQ(view["discountAmount"], 173.46);
  EXPECT_EQ(view["tax"], 117.08);
  EXPECT_EQ(view["total"], 1678.17);
  EXPECT_EQ(view["cart"][0]["short_by"], 0);
  // The line asks for 5 with 2 in stock, so 3 are short; a fully covered line reports 0.
  EXPECT_EQ(view["cart"][1]["short_by"], 3);
  EXPECT_EQ(view["discountType"], "percentage");
  EXPECT_EQ(view["cart"][0]["display_name"], "GLUCOMETER");
}

TEST_F(CartModel, OffersFollowTheStoreSettingsAndAnEmptyCartOffersNoResellerSale) {
  env.settings.markupSalesEnabled = true;
  env.settings.loyaltyEnabled = false;
  EXPECT_EQ(cartView(state, env)["offers"]["resellerSale"], false);
  product("p1", "zinc", 20, 9);
  run([](CartEditor& e) { e.addToCart("p1", 1, nullptr); });
  Json offers = cartView(state, env)["offers"];
  // Comparing the whole object means an offer added, dropped or renamed fails this test too.
  EXPECT_EQ(offers, (Json{{"resellerSale", true}, {"rewards", false}, {"stockLevels", true}, {"saleWithoutStock", false}}));
}

// The minimum picks the wording: 0 is refused as below 1 when the minimum is 1, and -2 as negative
// when it is 0. A value of 1e308 counts as whole but is beyond the limit, so it gets the size
// message, while text, null and NaN are refused as not whole.
TEST(CartArgumentsTest, QuantitiesAndPricesAreRefusedWithTheirReason) {
  const struct {
    Json value;
    int64_t minimum;
    const char* message;
  } quantities[] = {
      {0, 1, "Quantity must be at least 1"},         {-2, 0, "Quantity cannot be negative"},
      {2.5, 1, "Quantity must be a whole number"},   {1e308, 1, "Quantity is too large"},
      {"3", 1, "Quantity must be a whole number"},   {nullptr, 1, "Quantity must be a whole number"},
      {Json(std::nan("")), 1, "Quantity must be a whole number"},
  };
  for (const auto& q : quantities)
    expectError([&] { checkedQuantity(q.value, q.minimum); }, ErrorCode::InvalidArgument, q.message);
  EXPECT_EQ(checkedQuantity(0, 0), 0);
  // A whole value written as 3.0 is accepted and converted, unlike in a stored cart line, where
  // usableLine requires an integer.
  EXPECT_EQ(checkedQuantity(3.0, 1), 3);

  expectError([] { checkedPrice(-0.01, "Price"); }, ErrorCode::InvalidArgument, "Price cannot be below 0");
  expectError([] { checkedPrice(1e308, "Price"); }, ErrorCode::InvalidArgument, "Price is too large");
  expectError([] { parseSpotConfig(Json{{"paymentSource", "card"}}); }, ErrorCode::InvalidArgument,
              "Payment source must be \"cash_drawer\" or \"external\"");
  expectError([] { parseSpotConfig(Json{{"sourcingCost", -5}}); }, ErrorCode::InvalidArgument,
              "Sourcing cost cannot be below 0");
  EXPECT_EQ(parseSpotConfig(Json{{"partner", "  Mega  "}}).partner, "Mega");
}

}  // namespace
}  // namespace kelvane::pos
