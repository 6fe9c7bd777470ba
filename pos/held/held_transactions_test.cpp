// Held sales: parking a cart, listing, recalling it against a catalogue that
// moved on (prices, deleted products, services), discarding, and failures
// that must lose neither the held row nor the cart.
#include "pos/held/held_transactions.h"

#include <gtest/gtest.h>

#include "pos/testing/till_fixture.h"

namespace kelvane::pos {
namespace {

// The rows the tests park belong to store s1, while customer c2 is placed in s2 so that a test can
// try to hold a sale for somebody else's customer. The helpers go straight to the tables, which
// lets a test compare what a command answered with what was really stored.
struct HeldTest : testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    grant({"process_sales", "apply_discounts", "hold_sales", "override_price", "view_stock_quantities"});
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"last_name", "Ade"}, {"store_id", "s1"}});
    insert("customers", {{"id", "c2"}, {"first_name", "Chidi"}, {"store_id", "s2"}});
  }
  // Reads the table with no store filter, so it also sees rows that the commands hide from this
  // till. The failure tests use it to prove that a refused hold left nothing behind and that a
  // refused recall removed nothing.
  Json heldRows() { return db.query("SELECT * FROM held_transactions"); }
  // Returns the record ids queued for one kind of change to the held sales. Parking must queue an
  // INSERT and recalling a DELETE, and the size of this answer tells whether that happened once.
  Json queued(const std::string& operation) {
    return db.query("SELECT record_id FROM _sync_queue WHERE table_name = 'held_transactions' AND operation = ?",
                    Json::array({operation}));
  }
  // Parks the current cart and hands back the id that a later recall needs. Without arguments the
  // sale is held with no customer and no notes. An answer that lacks an id yields an empty string
  // instead of an exception.
  std::string hold(const Json& args = Json::object()) {
    Json answer = ok("pos.holdTransaction", args);
    return answer.value("id", "");
  }
};

// Follows one sale through its whole round trip: ring up, discount, hold, list, recall. Each stage
// is checked both in the command's answer and in the table or queue behind it.
TEST_F(HeldTest, HoldingParksTheCartAndRecallRestoresAPercentageDiscount) {
  setStore("vat_percentage", 7.5);
  addProduct("p1", "glucometer", 1234.55, 10);
  ok("pos.addToCart", {{"productId", "p1"}});
  ok("pos.setDiscountType", {{"type", "percentage"}});
  ok("pos.setDiscount", {{"value", 10}});
  Json held = ok("pos.holdTransaction", {{"customerId", "c1"}, {"notes", "back at 5"}});
  EXPECT_EQ(messages(held), std::vector<std::string>{"Transaction held successfully"});
  EXPECT_TRUE(held["cart"].empty());
  EXPECT_EQ(held["discountType"], "percentage");  // clearCart keeps the type

  Json rows = heldRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], held["id"]);
  EXPECT_EQ(rows[0]["store_id"], "s1");
  EXPECT_EQ(rows[0]["customer_name"], "Bola Ade");
  // The stored total already includes discount and VAT: 10% of 1234.55 is 123.455, rounded to
  // 123.46, which leaves 1111.09; 7.5% of that is 83.33, so the total is 1194.42.
  EXPECT_EQ(rows[0]["total_amount"], 1194.42);
  EXPECT_EQ(rows[0]["discount"], 10);
  EXPECT_EQ(rows[0]["discount_type"], "percentage");
  EXPECT_EQ(rows[0]["notes"], "back at 5");
  // The lines are stored as JSON text inside one column, so they have to be parsed before they can
  // be inspected.
  EXPECT_EQ(Json::parse(rows[0]["items_json"].get<std::string>())[0]["id"], "p1");
  EXPECT_EQ(queued("INSERT").size(), 1u);

  Json listed = ok("pos.getHeldTransactions");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["item_count"], 1);
  // The listed subtotal is the sum before discount and VAT, unlike total_amount in the same row,
  // which is 1194.42.
  EXPECT_EQ(listed[0]["subtotal"], 1234.55);
  EXPECT_EQ(ok("pos.getHeldTransactionCount")["count"], 1);

  // The till is switched to a fixed discount before the recall. Without this step the type left
  // over from the hold would still be "percentage", and the check below would pass even if recall
  // restored nothing.
  ok("pos.setDiscountType", {{"type", "fixed"}});
  Json recalled = ok("pos.recallHeldTransaction", {{"id", held["id"]}});
  EXPECT_EQ(messages(recalled), std::vector<std::string>{"Transaction recalled"});
  EXPECT_EQ(recalled["discountType"], "percentage");
  EXPECT_EQ(recalled["discount"], 10);
  EXPECT_EQ(recalled["total"], 1194.42);
  EXPECT_EQ(recalled["customerId"], "c1");
  EXPECT_TRUE(heldRows().empty());  // hard-deleted, and the delete queued
  EXPECT_EQ(queued("DELETE").size(), 1u);
  EXPECT_EQ(ok("pos.getHeldTransactionCount")["count"], 0);
}

// An override is carried over as a difference, not as a price. The reseller paid 1200 against a
// list price of 1000, a margin of 200, so when the list price moves to 1100 the recalled line
// costs 1300.
TEST_F(HeldTest, AResellerOverrideKeepsItsMarginOverTheNewPrice) {
  setStore("markup_sales_enabled", 1);
  addProduct("p1", "nebuliser", 1000, 5);
  addProduct("p2", "strips", 100, 5);
  ok("pos.addToCart", {{"productId", "p1"}});
  ok("pos.addToCart", {{"productId", "p2"}});
  ok("pos.setIsResellerSale", {{"value", true}});
  ok("pos.setMarkupType", {{"type", "store"}});
  ok("pos.updateUnitPrice", {{"lineId", "p1"}, {"price", 1200}});
  std::string id = hold();
  setPrice("p1", 1100);
  Json cart = ok("pos.recallHeldTransaction", {{"id", id}});
  EXPECT_EQ(cart["cart"][0]["unit_price"], 1300);
  // The reference price moves to today's 1100 as well, so the margin is still 200 when measured on
  // the recalled line.
  EXPECT_EQ(cart["cart"][0]["original_unit_price"], 1100);
  // The second product was neither overridden nor repriced. It shows that the adjustment is made
  // line by line and does not spill over to its neighbours.
  EXPECT_EQ(cart["cart"][1]["unit_price"], 100);
  EXPECT_EQ(cart["isResellerSale"], true);
  EXPECT_EQ(cart["markupType"], "store");
  EXPECT_EQ(messages(cart), (std::vector<std::string>{
                                "Transaction recalled",
                                "Some product prices have changed since this sale was held and were updated to "
                                "current pricing."}));
}

// Splitting gives the spot-sourced part a line of its own, with its own price and quantity. Recall
// must treat the two lines differently although both point at product p1.
TEST_F(HeldTest, APlainLineTakesTheCurrentPriceAndASplitStaysTwoLines) {
  addProduct("p1", "insulin", 1000, 5);
  ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 5}});
  ok("pos.updateSpotSourcing", {{"lineId", "p1"},
                                {"config", {{"sourcingCost", 800}, {"sellingPrice", 1100}, {"partner", "Mega"}}},
                                {"split", {{"isSplit", true}, {"shelfQuantity", 5}, {"spotQuantity", 3}}}});
  std::string id = hold();
  setPrice("p1", 1050);
  Json cart = ok("pos.recallHeldTransaction", {{"id", id}});
  ASSERT_EQ(cart["cart"].size(), 2u);
  EXPECT_EQ(cart["cart"][0]["id"], "p1");
  EXPECT_EQ(cart["cart"][0]["unit_price"], 1050);  // shelf line: today's price
  // The spot line's id is the product id with a suffix, which keeps it distinct from the shelf
  // line; product_id still names the real product for the price lookup.
  EXPECT_EQ(cart["cart"][1]["id"], "p1:spot_sourced");
  EXPECT_EQ(cart["cart"][1]["product_id"], "p1");
  // The agreed 1100 was 100 above the old list price of 1000, and 1050 + 100 gives 1150. The
  // sourcing cost stays at 800 because it is what the partner charges, not a catalogue price.
  EXPECT_EQ(cart["cart"][1]["unit_price"], 1150);  // spot line keeps its 100 over the list price
  EXPECT_EQ(cart["cart"][1]["sourcing_cost"], 800);
  EXPECT_EQ(cart["cart"][1]["sourcing_partner"], "Mega");
  EXPECT_EQ(cart["cart"][1]["quantity"], 3);
}

// Products and services follow opposite rules on recall. A deleted product is dropped and counted
// in a message, whereas a service keeps its agreed price even when the catalogue has repriced or
// deactivated it.
TEST_F(HeldTest, RecallDropsDeletedProductsAndKeepsAgreedServicePrices) {
  addProduct("p1", "zinc", 20, 9);
  insert("services", {{"id", "sv1"}, {"store_id", "s1"}, {"name", "bp check"}, {"price", 500}, {"is_active", 1}});
  insert("services", {{"id", "sv2"}, {"store_id", "s1"}, {"name", "ear piercing"}, {"price", 900}, {"is_active", 1}});
  ok("pos.addToCart", {{"productId", "p1"}});
  ok("pos.addServiceToCart", {{"serviceId", "sv1"}});
  ok("pos.addServiceToCart", {{"serviceId", "sv2"}});
  std::string id = hold();
  // The product row is marked as deleted and not removed, so recall has to look at the flag;
  // finding the row is not enough.
  db.execute("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  db.execute("UPDATE services SET price = 650, name = 'blood pressure check' WHERE id = 'sv1'");
  db.execute("UPDATE services SET is_active = 0 WHERE id = 'sv2'");
  Json cart = ok("pos.recallHeldTransaction", {{"id", id}});
  ASSERT_EQ(cart["cart"].size(), 2u);
  // The name is refreshed from the catalogue while the price stays at the agreed 500 and not the
  // new 650.
  EXPECT_EQ(cart["cart"][0]["name"], "blood pressure check");
  EXPECT_EQ(cart["cart"][0]["unit_price"], 500);
  EXPECT_EQ(cart["cart"][1]["unit_price"], 900);
  // The order of the messages is part of the check: the confirmation comes first, then the dropped
  // items, then the two notices about services.
  EXPECT_EQ(messages(cart),
            (std::vector<std::string>{
                "Transaction recalled",
                "1 item(s) from this held sale are no longer available and were not restored.",
                "Catalog prices have changed for some services since held; original agreed pricing was preserved.",
                "One or more services in this held sale are no longer active in the catalog. Preserved agreed quote."}));
}

// Losing the last line is not an error. The recall succeeds with an empty cart, and the second
// message explains where the item went.
TEST_F(HeldTest, AHeldSaleWhoseOnlyProductWasDeletedRecallsEmpty) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  std::string id = hold();
  db.execute("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  Json cart = ok("pos.recallHeldTransaction", {{"id", id}});
  EXPECT_TRUE(cart["cart"].empty());
  EXPECT_EQ(messages(cart)[1], "1 item(s) from this held sale are no longer available and were not restored.");
}

// The link to the loyalty option is not kept with the held sale. What comes back is a fixed
// discount of 500 with no redeemed option attached, so the cart no longer counts as a redemption.
TEST_F(HeldTest, ARewardIsHeldAsAPlainFixedDiscount) {
  addProduct("p1", "glucometer", 5000, 9);
  // The 600 points appear both on the customer and as an earned transaction, enough for the
  // option's cost of 500.
  insert("customers", {{"id", "c3"}, {"first_name", "Dayo"}, {"store_id", "s1"}, {"loyalty_points", 600}});
  insert("loyalty_transactions", {{"id", "l1"}, {"customer_id", "c3"}, {"points", 600}, {"type", "earned"},
                                  {"created_at", "2025-12-01T00:00:00.000Z"}});
  insert("loyalty_redemption_options",
         {{"id", "r500"}, {"store_id", "s1"}, {"label", "N500"}, {"points_cost", 500}, {"discount_value", 500}});
  ok("pos.addToCart", {{"productId", "p1"}});
  ok("pos.redeemReward", {{"optionId", "r500"}, {"customerId", "c3"}});
  std::string id = hold({{"customerId", "c3"}});
  Json cart = ok("pos.recallHeldTransaction", {{"id", id}});
  EXPECT_EQ(cart["redeemedOption"], nullptr);
  EXPECT_EQ(cart["discount"], 500);
  EXPECT_EQ(cart["discountType"], "fixed");
}

TEST_F(HeldTest, RefusalsChangeNeitherTheCartNorTheHeldRows) {
  expectError(call("pos.holdTransaction"), "conflict", "The cart is empty");
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  // The customer check must come before anything is written: no row appears, and the cart is still
  // there for the successful hold two lines below.
  expectError(call("pos.holdTransaction", {{"customerId", "c2"}}), "conflict", "This customer belongs to another store");
  EXPECT_TRUE(heldRows().empty());
  std::string id = hold();
  ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
  // The warning counts lines, not units: the cart holds one product with quantity 2 and the
  // message says 1 item.
  expectError(call("pos.recallHeldTransaction", {{"id", id}}), "conflict",
              "Your current cart has 1 item(s) that will be discarded.");
  EXPECT_EQ(heldRows().size(), 1u);
  // With replaceCart the held line takes the place of the current one. The quantity is 1, as
  // parked; merging the two carts would have given 3.
  EXPECT_EQ(ok("pos.recallHeldTransaction", {{"id", id}, {"replaceCart", true}})["cart"][0]["quantity"], 1);

  expectError(call("pos.recallHeldTransaction", {{"id", "nope"}}), "not_found", "Held transaction not found");
  expectError(call("pos.deleteHeldTransaction", {{"id", "nope"}}), "not_found", "Held transaction not found");
  // Another store's held sale is invisible here.
  insert("held_transactions", {{"id", "h-s2"}, {"store_id", "s2"}, {"items_json", "[]"}, {"total_amount", 0}});
  expectError(call("pos.deleteHeldTransaction", {{"id", "h-s2"}}), "not_found", "Held transaction not found");
  // The held sale of s2 is still in the table, yet the count is 0, so counting is limited to the
  // open store just as deleting is.
  EXPECT_EQ(ok("pos.getHeldTransactionCount")["count"], 0);
}

// A recall whose cart could not be saved once removed the held row anyway,
// losing the parked sale.
TEST_F(HeldTest, ARecallThatCannotSaveTheCartKeepsTheHeldSale) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  std::string id = hold();
  // The cart is saved in local storage and the held sale in the database, so one can fail while
  // the other works. Failing the writes here hits the recall after the sale was parked normally.
  platform.localStorage.failWrites = true;
  expectError(call("pos.recallHeldTransaction", {{"id", id}}), "unavailable", kCartNotSavedMessage);
  platform.localStorage.failWrites = false;
  EXPECT_EQ(heldRows().size(), 1u);
  EXPECT_TRUE(ok("pos.getCart")["cart"].empty());
}

// A hold whose cart could not be emptied left the sale both parked and in
// the cart, so it could be charged twice.
TEST_F(HeldTest, AHoldThatCannotEmptyTheCartParksNothing) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  // The failure is switched on after the cart has been filled, so it strikes when the hold tries
  // to empty the cart. The held row must not survive that, or the sale would exist twice.
  platform.localStorage.failWrites = true;
  expectError(call("pos.holdTransaction"), "unavailable", "Failed to hold transaction");
  platform.localStorage.failWrites = false;
  EXPECT_TRUE(heldRows().empty());
  EXPECT_EQ(ok("pos.getCart")["cart"].size(), 1u);
}

// The older row is inserted first, so a list in insertion order would fail the check. Its lines
// are not valid JSON, which must cost it its item count but not its place in the list.
TEST_F(HeldTest, TheListIsNewestFirstAndSurvivesUnreadableLines) {
  insert("held_transactions", {{"id", "h-old"}, {"store_id", "s1"}, {"items_json", "not json"}, {"total_amount", 5},
                               {"created_at", "2026-01-01T09:00:00.000Z"}});
  insert("held_transactions", {{"id", "h-new"}, {"store_id", "s1"}, {"items_json", "[]"}, {"total_amount", 0},
                               {"customer_name", ""}, {"created_at", "2026-01-02T09:00:00.000Z"}});
  Json listed = ok("pos.getHeldTransactions");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "h-new");
  // An empty customer name is shown as a walk-in customer.
  EXPECT_EQ(listed[0]["customer_name"], "Walk-in Customer");
  EXPECT_EQ(listed[1]["item_count"], 0);
  expectError(call("pos.recallHeldTransaction", {{"id", "h-old"}}), "unavailable", "Failed to recall transaction");
  EXPECT_EQ(ok("pos.getHeldTransactionCount")["count"], 2);  // an unreadable sale is kept, not thrown away
  // Discarding does not need to read the lines, so a sale that can no longer be recalled can still
  // be cleared away.
  Json deleted = ok("pos.deleteHeldTransaction", {{"id", "h-old"}});
  EXPECT_EQ(messages(deleted), std::vector<std::string>{"Held transaction discarded"});
  EXPECT_EQ(ok("pos.getHeldTransactionCount")["count"], 1);
}

}  // namespace
}  // namespace kelvane::pos
