// The cart commands against a real database and device storage: stock read
// from batches, what survives a restart and what a sign-out or store change
// clears, the permission each command needs, and bad input refused with the
// cart unchanged.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "identity/session.h"
#include "platform/native/file_storage.h"
#include "pos/cart/cart_state.h"
#include "pos/testing/till_fixture.h"
#include "settings/store_profile.h"
#include "store/preferences.h"

namespace kelvane::pos {
namespace {

using testing::TillFixture;

// Runs the cart commands by name through the command table and checks the answered cart, the error
// code and text, and what is left in the database and in device storage. A test first seeds
// products, batches, settings or permissions through the fixture, then calls commands that load
// the stored cart, change it and save it again. Because the cart lives in storage between calls, a
// later pos.getCart shows what an earlier command really kept. Several tests go below the commands
// and read the storage record, reopen the database, kill a child process or run two threads, to
// check that an answered change is a saved one.
struct CartCommandsTest : TillFixture {};

// Five batches hold 26 units in total, but the expected stock is 3 + 2 = 5. An empty expiry date
// counts as undated and stays sellable, while an expired, deleted or inactive batch adds nothing.
TEST_F(CartCommandsTest, StockCountsOnlyActiveUnexpiredBatches) {
  addProduct("p1", "amoxil", 50, 0);
  addBatch("b-ok", "p1", 3, 40, "2099-01-01");
  addBatch("b-undated", "p1", 2, 40, "");
  addBatch("b-expired", "p1", 10, 40, "2020-01-01");
  addBatch("b-deleted", "p1", 7, 40, nullptr, Json{{"_deleted", 1}});
  addBatch("b-off", "p1", 4, 40, nullptr, Json{{"is_active", 0}});

  // Taking exactly 5 uses up the whole countable stock, so the add must pass and the step to 6
  // must be the first refusal.
  Json cart = ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 5}});
  EXPECT_EQ(cart["cart"][0]["stock"], 5);
  EXPECT_EQ(cart["cart"][0]["cost_price"], 40);
  expectError(call("pos.updateQuantity", {{"lineId", "p1"}, {"quantity", 6}}), "conflict",
              "Insufficient stock \u2014 only 5 units available");
  grant({"process_sales"});  // without view_stock_quantities the figure is not told
  expectError(call("pos.updateQuantity", {{"lineId", "p1"}, {"quantity", 6}}), "conflict",
              "Not enough stock for that quantity");
  expectError(call("pos.addToCart", {{"productId", "p0"}}), "not_found", "Product not found");
}

TEST_F(CartCommandsTest, CostIsTheWeightedBatchCostElseTheLastBoughtPrice) {
  addProduct("p1", "amoxil", 50, 0);
  addBatch("b1", "p1", 1, 10, nullptr);
  addBatch("b2", "p1", 3, 30, nullptr);
  addProduct("p2", "zinc", 20, 0);
  addBatch("z-old", "p2", 0, 12, nullptr, Json{{"created_at", "2025-01-01T00:00:00.000Z"}});
  addBatch("ADJ-1", "p2", 0, 99, nullptr, Json{{"batch_number", "ADJ-1"}, {"created_at", "2026-02-01T00:00:00.000Z"}});
  // These four units carry no cost, so they give no weighted figure and must not pull the cost to
  // 0. The fallback then has to pass over the newer ADJ-1 at 99 and reach z-old at 12, even though
  // z-old has no units left.
  addBatch("z-free", "p2", 4, 0, nullptr);
  setStore("allow_sale_without_stock", 1);
  Json cart = ok("pos.addToCart", {{"productId", "p1"}});
  cart = ok("pos.addToCart", {{"productId", "p2"}});
  EXPECT_EQ(cart["cart"][0]["cost_price"], 25);  // (1·10 + 3·30) / 4
  EXPECT_EQ(cart["cart"][1]["cost_price"], 12);  // adjustment batches are not purchases
}

TEST_F(CartCommandsTest, TheCartSurvivesARestartUnderItsStorageKey) {
  // The figures force rounding at each step: 10% of 1234.55 is 123.455, kept as 123.46; 7.5% of
  // the remaining 1111.09 is 83.33; and 1111.09 + 83.33 gives 1194.42. VAT is therefore taken
  // after the discount.
  setStore("vat_percentage", 7.5);
  addProduct("p1", "glucometer", 1234.55, 10);
  ok("pos.addToCart", {{"productId", "p1"}});
  ok("pos.setDiscountType", {{"type", "percentage"}});
  Json before = ok("pos.setDiscount", {{"value", 10}});
  EXPECT_EQ(before["discountAmount"], 123.46);
  EXPECT_EQ(before["tax"], 83.33);
  EXPECT_EQ(before["total"], 1194.42);

  // Reads the raw record instead of asking a command, which pins the stored layout: the store id
  // sits beside the state, and the cart fields are nested under it. Carts already saved on a till
  // depend on this key and shape.
  Json stored = Json::parse(*platform.localStorage.get("pos-cart-storage"));
  EXPECT_EQ(stored["storeId"], "s1");
  EXPECT_EQ(stored["state"]["discountType"], "percentage");
  EXPECT_EQ(stored["state"]["cart"][0]["id"], "p1");

  // The reset has to come first. Assigning the new object directly would construct it while the
  // old one still had the same file open.
  database.reset();  // the program ends; a new one opens the same file and storage
  database = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
  database->initDatabase();
  // The active store and the user are set again on the new object before the call, because
  // pos.getCart is refused without a user and a cart is shown only to the store it was saved for.
  database->setActiveStoreId("s1");
  database->setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
  api::CallContext again{*database, api::Caller::Page};
  Json after = table.call(again, "pos.getCart", Json::object());
  // Notices belong to the answer that raised them and are not part of the saved cart, so both
  // sides drop them before the whole views are compared.
  after.erase("notices");
  before.erase("notices");
  EXPECT_EQ(after, before);
}

TEST_F(CartCommandsTest, SignOutAnotherUserAndAStoreChangeEmptyTheCart) {
  addProduct("p1", "zinc", 20, 9);
  const std::function<void()> clearings[] = {
      [&] { identity::logout(db); },
      [&] { identity::clearLocalDrafts(db, true); },  // what a different user's sign-in runs
      [&] { settings::switchStore(db, Json{{"id", "u1"}}, "s2"); },
  };
  // Each round signs in afresh, since the clearing before it may have ended the session or moved
  // to another store.
  for (const auto& clear : clearings) {
    db.setActiveStoreId("s1");
    db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
    ok("pos.addToCart", {{"productId", "p1"}});
    // A discount type other than the default shows that the clearing resets the whole state and
    // not just the lines; it must read "fixed" again afterwards.
    ok("pos.setDiscountType", {{"type", "percentage"}});
    clear();
    // Going back to s1 matters: under another store the cart would look empty anyway, so only the
    // same store and user can show that the record itself is gone.
    db.setActiveStoreId("s1");
    db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
    Json cart = ok("pos.getCart");
    EXPECT_TRUE(cart["cart"].empty());
    EXPECT_EQ(cart["discountType"], "fixed");
  }
  // A cart record left behind by another store is never shown in this one.
  ok("pos.addToCart", {{"productId", "p1"}});
  // Sets the active store directly instead of through switchStore, so the s1 record stays in
  // storage and the empty answer has to come from comparing store ids.
  db.setActiveStoreId("s2");
  EXPECT_TRUE(ok("pos.getCart")["cart"].empty());
}

TEST_F(CartCommandsTest, EveryCommandNamesThePermissionItsControlNeeds) {
  // The permission follows the control, not the data touched: listing or counting held sales needs
  // process_sales, while holding, recalling or deleting one needs hold_sales. A new cart command
  // should get a row here.
  const std::pair<const char*, const char*> commands[] = {
      {"pos.getCart", "process_sales"},           {"pos.addToCart", "process_sales"},
      {"pos.addServiceToCart", "process_sales"},  {"pos.updateQuantity", "process_sales"},
      {"pos.removeFromCart", "process_sales"},    {"pos.undoRemoveFromCart", "process_sales"},
      {"pos.clearCart", "process_sales"},         {"pos.clearPOSCartStorage", "process_sales"},
      {"pos.setDiscount", "apply_discounts"},     {"pos.setDiscountType", "apply_discounts"},
      {"pos.redeemReward", "process_sales"},      {"pos.clearRedemption", "process_sales"},
      {"pos.getRewardChoices", "process_sales"},  {"pos.updateUnitPrice", "override_price"},
      {"pos.updateSpotSourcing", "process_sales"}, {"pos.setIsResellerSale", "process_sales"},
      {"pos.setMarkupType", "process_sales"},     {"pos.holdTransaction", "hold_sales"},
      {"pos.recallHeldTransaction", "hold_sales"}, {"pos.deleteHeldTransaction", "hold_sales"},
      {"pos.getHeldTransactions", "process_sales"}, {"pos.getHeldTransactionCount", "process_sales"},
  };
  for (const auto& [name, permission] : commands) {
    const api::CommandOptions* options = table.options(name);
    // Stops the test on an unregistered name, because the next checks dereference the pointer.
    ASSERT_NE(options, nullptr) << name;
    EXPECT_TRUE(options->grantedToPage) << name;
    EXPECT_EQ(options->permission, permission) << name;
  }
  addProduct("p1", "zinc", 20, 9);
  // The table above proves what is declared; from here one refusal is run for real. A cashier with
  // process_sales alone can add a line but not set a discount, and the discount stays 0.
  grant({"process_sales"});
  ok("pos.addToCart", {{"productId", "p1"}});
  expectError(call("pos.setDiscount", {{"value", 5}}), "permission_denied",
              "You do not have permission to do this (apply_discounts)");
  EXPECT_EQ(ok("pos.getCart")["discount"], 0);
  // With nobody signed in, even reading the cart is refused.
  db.setCurrentUser(nullptr);
  expectError(call("pos.getCart"), "permission_denied", "You do not have permission to do this (process_sales)");
}

TEST_F(CartCommandsTest, BadInputIsRefusedAndChangesNothing) {
  addProduct("p1", "zinc", 20, 9);
  // Reseller sales must be allowed before the sale can be switched to one below, which in turn
  // lets the markup type case be refused for its value.
  setStore("markup_sales_enabled", 1);
  // Grants the permissions the cases need, so that a refusal comes from the argument check and not
  // from permission_denied.
  grant({"process_sales", "apply_discounts", "override_price"});
  ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
  ok("pos.setIsResellerSale", {{"value", true}});
  // Parsed rather than kept as text, so the later comparisons look at content and not at
  // formatting.
  const Json stored = Json::parse(*platform.localStorage.get("pos-cart-storage"));
  // Some rows look alike but hit different rules. A quantity of -1 is "negative" while 0 is "at
  // least 1", and 1e308 is refused as beyond kMaxLineQuantity. NaN is still a JSON number in
  // memory, so a type check alone would let it through, and the text "5" is not converted. The
  // split of 0 and 2 adds up to the line's 2 units, yet fails because each part needs at least
  // one.
  const struct {
    const char* command;
    Json args;
    const char* code;
    const char* message;
  } cases[] = {
      {"pos.addToCart", {{"productId", "p1"}, {"quantity", 0}}, "invalid_argument", "Quantity must be at least 1"},
      {"pos.addToCart", {{"productId", "p1"}, {"quantity", -1}}, "invalid_argument", "Quantity cannot be negative"},
      {"pos.addToCart", {{"productId", "p1"}, {"quantity", 1.5}}, "invalid_argument", "Quantity must be a whole number"},
      {"pos.addToCart", {{"productId", "p1"}, {"quantity", 1e308}}, "invalid_argument", "Quantity is too large"},
      {"pos.addToCart", {{"quantity", 1}}, "invalid_argument",
       "Invalid argument `productId` for command pos.addToCart: expected a string"},
      {"pos.updateQuantity", {{"lineId", "p1"}, {"quantity", -3}}, "invalid_argument", "Quantity cannot be negative"},
      {"pos.updateQuantity", {{"lineId", "p1"}, {"quantity", 0.5}}, "invalid_argument",
       "Quantity must be a whole number"},
      {"pos.updateQuantity", {{"lineId", "p9"}, {"quantity", 1}}, "not_found", "That item is no longer in the cart"},
      {"pos.setDiscount", {{"value", Json(std::nan(""))}}, "invalid_argument", "Discount must be a number"},
      {"pos.setDiscount", {{"value", 1e308}}, "invalid_argument", "Discount is too large"},
      {"pos.setDiscount", {{"value", "5"}}, "invalid_argument", "Discount must be a number"},
      {"pos.updateUnitPrice", {{"lineId", "p1"}, {"price", -1}}, "invalid_argument", "Price cannot be below 0"},
      {"pos.updateUnitPrice", {{"lineId", "p1"}, {"price", 1e308}}, "invalid_argument", "Price is too large"},
      {"pos.addToCart", {{"productId", "p1"}, {"spotSourcing", {{"sellingPrice", -2}}}}, "invalid_argument",
       "Selling price cannot be below 0"},
      {"pos.updateSpotSourcing", {{"lineId", "p1"}, {"config", nullptr}, {"split", {{"isSplit", true},
       {"shelfQuantity", 0}, {"spotQuantity", 2}}}}, "invalid_argument", "Quantity must be at least 1"},
      {"pos.setMarkupType", {{"type", "agent"}}, "invalid_argument", "Markup type must be \"reseller\" or \"store\""},
  };
  for (const auto& c : cases) {
    expectError(call(c.command, c.args), c.code, c.message);
    // Compared after each case rather than once at the end, so a failure names the command that
    // changed the cart.
    EXPECT_EQ(Json::parse(*platform.localStorage.get("pos-cart-storage")), stored) << c.command << c.args.dump();
  }
}

// A cart change answered as made but lost at the next restart once passed
// silently, because the storage accessor only logs a failed write.
TEST_F(CartCommandsTest, AChangeStorageRefusesIsNotAnsweredAsMade) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  platform.localStorage.failWrites = true;
  expectError(call("pos.addToCart", {{"productId", "p1"}}), "unavailable", kCartNotSavedMessage);
  platform.localStorage.failWrites = false;
  // Writes work again, so this shows the refused add left no trace: the quantity is still 1, not 2
  // from a copy held in memory.
  EXPECT_EQ(ok("pos.getCart")["cart"][0]["quantity"], 1);
}

// Two commands at once (the window and the loopback server) each read the
// cart and saved their own change, so one of the two adds was lost.
// The till process is killed right after pos.addToCart answered, before its
// background flush could run: the next start still finds the line.
TEST_F(CartCommandsTest, ACartChangeAnsweredBeforeTheProcessIsKilledIsKept) {
  // Added before the fork, so the child finds the product in the database file it opens for
  // itself.
  addProduct("p1", "glucometer", 1234.55, 10);
  const std::string prefs = platform.dir.file("preferences.json");
  const std::vector<std::string> working = store::preferences::workingStateKeys();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The one-hour interval keeps the background flush from running during the test. What the
    // parent later finds on disk must have been written by the command itself, for the keys listed
    // in `working`.
    platform::FileKeyValueStorage local(prefs, 0600, working, std::chrono::hours(1));
    platform::Platform ports{platform.clock,       platform.random, local, platform.sessionStorage,
                             platform.credentials, platform.files,  platform.crashReporter};
    store::Database till(ports, platform.dir.file("kelvane.db"));
    till.initDatabase();
    till.setActiveStoreId("s1");
    till.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
    api::CallContext ctx{till, api::Caller::Page};
    Json answer = table.call(ctx, "pos.addToCart", Json{{"productId", "p1"}, {"quantity", 2}});
    // One byte tells the parent that the command has answered, and whether with an error ('e') or
    // a cart ('a'). The child then pauses without leaving this block, so no destructor gets a
    // chance to write the cart out late.
    char done = api::CommandTable::isError(answer) ? 'e' : 'a';
    if (::write(fds[1], &done, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  char done = 0;
  // Blocks until the child has answered, which puts the kill after the answer. The parent closed
  // its own write end first, so a child that dies early gives end of file and a failed check
  // instead of an endless wait.
  ASSERT_EQ(::read(fds[0], &done, 1), 1);
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Confirms that the signal ended the child; a normal exit would mean it never reached the pause.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(done, 'a') << "the add was refused";

  platform::FileKeyValueStorage reopened(prefs, 0600, working);
  // Loads the cart straight from the reopened file, with no command in between that could reprice
  // or save it.
  CartState cart = loadCart(reopened, "s1");
  ASSERT_EQ(cart.cart.size(), 1u);
  EXPECT_EQ(cart.cart[0]["id"], "p1");
  EXPECT_EQ(cart.cart[0]["quantity"], 2);
}

TEST_F(CartCommandsTest, AddsArrivingTogetherAreAllKept) {
  // Stock of 1000 is far above the 100 units added, so no add can be refused for stock and hide a
  // lost one.
  addProduct("p1", "zinc", 20, 1000);
  auto adds = [&] {
    // Each thread has its own call context over the one shared database, like two callers arriving
    // at once.
    api::CallContext context{db, api::Caller::Page};
    for (int i = 0; i < 50; ++i) table.call(context, "pos.addToCart", Json{{"productId", "p1"}});
  };
  std::thread a(adds), b(adds);
  a.join();
  b.join();
  // Two threads of 50 adds, each with the default quantity of 1, make 100. A lower figure means
  // one command saved over a cart the other had just changed.
  EXPECT_EQ(ok("pos.getCart")["cart"][0]["quantity"], 100);
}

TEST_F(CartCommandsTest, AProductDeletedWhileInTheCartIsFlaggedAndCannotGrow) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}, {"quantity", 2}});
  db.execute("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  Json cart = ok("pos.getCart");
  EXPECT_EQ(cart["cart"][0]["available"], false);
  expectError(call("pos.addToCart", {{"productId", "p1"}}), "not_found", "Product not found");
  // Nine units are still recorded, so going from 2 to 3 is refused because the product is no
  // longer listed, not for lack of stock. Removing the line must keep working, or the cashier
  // could not clear it.
  expectError(call("pos.updateQuantity", {{"lineId", "p1"}, {"quantity", 3}}), "conflict",
              "ZINC is no longer in the catalog; its quantity can only be lowered or removed");
  EXPECT_TRUE(ok("pos.removeFromCart", {{"lineId", "p1"}})["cart"].empty());
}

TEST_F(CartCommandsTest, AnotherStoresProductIsNotForSaleHere) {
  // The product exists and has stock, but in s2. The answer is the same as for an unknown id.
  addProduct("p2", "zinc", 20, 9, "s2");
  expectError(call("pos.addToCart", {{"productId", "p2"}}), "not_found", "Product not found");
}

TEST_F(CartCommandsTest, CatalogueRepricingIsReportedOnceAndSaved) {
  addProduct("p1", "zinc", 20, 9);
  ok("pos.addToCart", {{"productId", "p1"}});
  setPrice("p1", 25);
  // Reading the cart also reprices it. The new price is saved with that same call, so the second
  // read finds nothing to change and raises no notice.
  Json cart = ok("pos.getCart");
  EXPECT_EQ(messages(cart), std::vector<std::string>{"Price updated from the catalog: ZINC"});
  EXPECT_EQ(cart["cart"][0]["unit_price"], 25);
  EXPECT_TRUE(messages(ok("pos.getCart")).empty());
}

TEST_F(CartCommandsTest, ServicesComeFromTheStoresCatalogue) {
  insert("services", {{"id", "sv1"}, {"store_id", "s1"}, {"name", "blood pressure check"}, {"price", 500},
                      {"code", "BP"}, {"is_active", 1}});
  insert("services", {{"id", "sv2"}, {"store_id", "s1"}, {"name", "retired"}, {"price", 10}, {"is_active", 0}});
  // The stored name is lower case and the notice shows it in the store's display case. The
  // service's code fills the line's barcode field, and 2 × 500 gives the subtotal of 1000.
  Json cart = ok("pos.addServiceToCart", {{"serviceId", "sv1"}, {"quantity", 2}});
  EXPECT_EQ(messages(cart), std::vector<std::string>{"BLOOD PRESSURE CHECK added to cart"});
  EXPECT_EQ(cart["cart"][0]["subtotal"], 1000);
  EXPECT_EQ(cart["cart"][0]["barcode"], "BP");
  // An inactive service is still found, so the refusal is a conflict and not "not found".
  expectError(call("pos.addServiceToCart", {{"serviceId", "sv2"}}), "conflict", "This service is no longer offered");
}

// Starts each reward test with a 5000 line in the cart, a customer of this store with 600 points,
// a customer of another store, and three rewards: one affordable, one too dear and one under the
// 100-point minimum.
struct RewardCommandsTest : TillFixture {
  void SetUp() override {
    // Must run first, since the lines below already use the database and the commands.
    TillFixture::SetUp();
    addProduct("p1", "glucometer", 5000, 9);
    ok("pos.addToCart", {{"productId", "p1"}});
    insert("customers", {{"id", "c1"}, {"first_name", "Bola"}, {"store_id", "s1"}, {"loyalty_points", 600}});
    // Has 9000 points, more than any reward here costs, so a refusal for this customer can only be
    // about the store.
    insert("customers", {{"id", "c2"}, {"first_name", "Chidi"}, {"store_id", "s2"}, {"loyalty_points", 9000}});
    // Backs the 600 points with a dated earning. Redemption counts unexpired points from these
    // rows, so the figure on the customer record is not enough.
    insert("loyalty_transactions", {{"id", "l1"}, {"customer_id", "c1"}, {"points", 600}, {"type", "earned"},
                                    {"created_at", "2025-12-01T00:00:00.000Z"}});
    insert("loyalty_redemption_options",
           {{"id", "r500"}, {"store_id", "s1"}, {"label", "N500 Discount"}, {"points_cost", 500}, {"discount_value", 500}});
    insert("loyalty_redemption_options",
           {{"id", "r900"}, {"store_id", "s1"}, {"label", "N1,000 Discount"}, {"points_cost", 900},
            {"discount_value", 1000}, {"sort_order", 1}});
    insert("loyalty_redemption_options",
           {{"id", "r50"}, {"store_id", "s1"}, {"label", "Tiny"}, {"points_cost", 50}, {"discount_value", 50},
            {"sort_order", 2}});
  }
};

TEST_F(RewardCommandsTest, ARewardWithinTheUnexpiredBalanceBecomesAFixedDiscount) {
  Json choices = ok("pos.getRewardChoices", {{"customerId", "c1"}});
  EXPECT_EQ(choices["points"], 600);
  EXPECT_EQ(choices["firstName"], "Bola");
  ASSERT_EQ(choices["options"].size(), 3u);
  EXPECT_EQ(choices["options"][0]["enabled"], true);
  EXPECT_EQ(choices["options"][1]["enabled"], false);  // 900 > 600
  // Its 50 points are well within the balance of 600; the minimum is what rules it out, and the
  // hint says so.
  EXPECT_EQ(choices["options"][2]["hint"], "Minimum redemption is 100 points");

  // Starts from a percentage so that redeeming has to switch the type. Left as a percentage, the
  // reward's 500 would not be taken as an amount; as fixed, 5000 - 500 gives 4500.
  ok("pos.setDiscountType", {{"type", "percentage"}});
  Json cart = ok("pos.redeemReward", {{"optionId", "r500"}, {"customerId", "c1"}});
  EXPECT_EQ(cart["redeemedOption"],
            (Json{{"id", "r500"}, {"label", "N500 Discount"}, {"pointsCost", 500}, {"discountValue", 500}}));
  EXPECT_EQ(cart["discountType"], "fixed");
  EXPECT_EQ(cart["total"], 4500);

  setStore("loyalty_program_enabled", 0);  // turning loyalty off drops the applied reward
  cart = ok("pos.getCart");
  EXPECT_EQ(cart["redeemedOption"], nullptr);
  EXPECT_EQ(cart["total"], 5000);
  // The 600 points would still cover the reward, so this refusal comes from the store setting
  // alone.
  expectError(call("pos.redeemReward", {{"optionId", "r500"}, {"customerId", "c1"}}), "conflict",
              "The loyalty programme is off for this store");
}

TEST_F(RewardCommandsTest, RedemptionRefusals) {
  const struct {
    const char* option;
    const char* customer;
    const char* code;
    const char* message;
  } cases[] = {
      {"r900", "c1", "conflict", "Customer only has 600 unexpired points \u2014 this reward costs 900"},
      {"r50", "c1", "invalid_argument", "Rewards must cost at least 100 points to redeem"},
      {"r500", "c2", "conflict", "This customer belongs to another store"},
      {"r500", "c9", "not_found", "Customer not found"},
      {"nope", "c1", "not_found", "Reward not found"},
  };
  for (const auto& c : cases)
    expectError(call("pos.redeemReward", {{"optionId", c.option}, {"customerId", c.customer}}), c.code, c.message);
  // None of the refusals above may leave a reward applied to the cart.
  EXPECT_EQ(ok("pos.getCart")["redeemedOption"], nullptr);

  // Points earned over a year ago have expired, though the balance still shows them.
  db.execute("UPDATE loyalty_transactions SET created_at = '2020-01-01T00:00:00.000Z'");
  expectError(call("pos.redeemReward", {{"optionId", "r500"}, {"customerId", "c1"}}), "conflict",
              "Customer only has 0 unexpired points \u2014 this reward costs 500");
}

}  // namespace
}  // namespace kelvane::pos
