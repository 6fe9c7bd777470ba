// The frame's answers for routes and users: the page table's prefix order,
// the header actions with their rules and fallbacks, the navigation lists per
// user and store type, the route guard's destinations, the store switcher,
// and the frame commands against a real database.
#include "settings/page_frame.h"

#include <gtest/gtest.h>

#include "api/command_table.h"
#include "identity/session.h"
#include "settings/test_fixture.h"

namespace kelvane::settings {
namespace {

// The id is built from the role, so userAs("admin") yields "u-admin", the same id that groupFor
// writes as the group's userId. The username is the bare role, which the greeting test relies on
// when the first name is empty.
Json userAs(const std::string& role) {
  return Json{{"id", "u-" + role}, {"role", role}, {"first_name", "Ada"}, {"username", role}};
}
// Takes the same role string as userAs; with a different one the group's userId would no longer
// point at the user it is paired with.
Json groupFor(const std::string& role, const Json& permissions) {
  return Json{{"id", "g-" + role}, {"userId", "u-" + role}, {"permissions", permissions}};
}

// A user with the matching permission group, kept together so that factsFor can't be handed one
// person's user and another's group.
struct Person {
  Json user;
  Json group;
};

// An administrator who can manage stock batches, a stock manager who is no
// administrator, a sales_staff member and a specialist, both with
// record_expenses.
const Json kAdminKeys = Json::array({"manage_staff", "manage_products", "perform_stock_audit", "record_expenses", "manage_suppliers",
                         "manage_purchase_orders", "manage_store_settings"});
// Holds manage_staff, the key behind the administrator rule, so this person passes the rules that
// the stock manager fails.
Person admin() { return {userAs("admin"), groupFor("admin", kAdminKeys)}; }
// Has manage_products alone: enough for Add Product, but neither an administrator nor allowed to
// audit, so on the ledger page the secondary action is null.
Person stockManager() { return {userAs("manager"), groupFor("manager", Json::array({"manage_products"}))}; }
// Carries the same permission list as the specialist below. A difference between the two in the
// expenses cases therefore comes from the role and not from a missing permission.
Person salesStaff() { return {userAs("sales_staff"), groupFor("sales_staff", Json::array({"record_expenses", "process_sales"}))}; }
Person specialist() { return {userAs("specialist"), groupFor("specialist", Json::array({"record_expenses", "process_sales"}))}; }

// Ids and names count from 1, so stores(2) gives s1 "Store 1" and s2 "Store 2". With 0 the loop is
// skipped and the result is an empty array, not null.
Json stores(int n) {
  Json out = Json::array();
  for (int i = 1; i <= n; ++i) out.push_back(Json{{"id", "s" + std::to_string(i)}, {"name", "Store " + std::to_string(i)}});
  return out;
}

// Builds the facts by hand, so these tests need no database. Fields not set here keep their
// defaults: no drafts, no pending changes, no inspection, no badge. The active store is s1 named
// "Store 1" whatever the count, so a test with storeCount 0 has to clear the name itself.
FrameFacts factsFor(const Person& person, int storeCount = 1, const std::string& storeType = "pharmacy") {
  FrameFacts facts;
  facts.user = person.user;
  facts.group = person.group;
  facts.localStores = stores(storeCount);
  facts.activeStoreId = "s1";
  facts.storeName = "Store 1";
  facts.storeType = storeType;
  return facts;
}

// The null test must come first: action is const, and indexing a const null value by key throws in
// nlohmann::json. A missing action thus becomes null and can be compared with a nullptr in the
// case table.
Json labelOf(const Json& action) { return action.is_null() ? Json(nullptr) : action["label"]; }

// Each row fixes a route, a person and a store count, then names the title and both action labels.
// A nullptr label means that no button is drawn.
TEST(PageFrame, HeaderTitleAndActionsFollowThePageTable) {
  struct Case {
    const char* name;
    std::string route;
    Person person;
    int stores;
    Json title;
    Json primary;
    Json secondary;
  };
  // The ledger rows walk through one primary action. Transfer Stock needs an administrator and a
  // second store; the administrator with one store and the stock manager with two both drop to the
  // fallback Add Product, and sales_staff fails the fallback too and gets null. The later rows
  // cover matching: "/inventory/batches" takes its parent's row, while "/inventoryx" must not,
  // because a match ends at a path segment.
  const Case cases[] = {
      {"ledger, one store: the fallback", "/inventory/ledger", admin(), 1, "Stock Movements", "Add Product",
       "Start Audit"},
      {"ledger, two stores, administrator", "/inventory/ledger", admin(), 2, "Stock Movements", "Transfer Stock",
       "Start Audit"},
      {"ledger, two stores, no administrator", "/inventory/ledger", stockManager(), 2, "Stock Movements",
       "Add Product", nullptr},
      {"ledger, no stock rights: neither", "/inventory/ledger", salesStaff(), 2, "Stock Movements", nullptr, nullptr},
      {"sales_staff may add an expense", "/expenses", salesStaff(), 1, "Expenses", "Add Expense", nullptr},
      {"another non-administrator may not", "/expenses", specialist(), 1, "Expenses", nullptr, nullptr},
      {"stock manager without record_expenses", "/expenses", stockManager(), 1, "Expenses", nullptr, nullptr},
      {"below vendors takes the vendors row", "/procurement/vendors/v-9", admin(), 1, "Vendors & Suppliers",
       "Add Supplier", nullptr},
      {"vendors without manage_suppliers", "/procurement/vendors", stockManager(), 1, "Vendors & Suppliers", nullptr,
       nullptr},
      {"procurement itself", "/procurement", admin(), 1, "Procurement", "Create Order", nullptr},
      {"a query and trailing slash do not change the row", "/inventory/catalog/?action=add", admin(), 1,
       "Product Catalog", "Add Product", "Start Audit"},
      {"below inventory without its own row", "/inventory/batches", admin(), 1, "Inventory Dashboard", "Add Product",
       "Start Audit"},
      {"a look-alike prefix is no match", "/inventoryx", admin(), 1, "Kelvane", nullptr, nullptr},
      {"a route without a row", "/activity-log", admin(), 1, "Kelvane", nullptr, nullptr},
      {"dashboard for everyone", "/dashboard", salesStaff(), 1, "Dashboard", "New Sale", nullptr},
  };
  // EXPECT lets the loop carry on after a mismatch, so one run reports every failing row; the
  // streamed name tells which row it was.
  for (const Case& c : cases) {
    Json frame = pageFrame(factsFor(c.person, c.stores), c.route);
    EXPECT_EQ(frame["title"], c.title) << c.name;
    EXPECT_EQ(labelOf(frame["primaryAction"]), c.primary) << c.name;
    EXPECT_EQ(labelOf(frame["secondaryAction"]), c.secondary) << c.name;
  }
  Json kelvane = pageFrame(factsFor(admin()), "/activity-log");
  EXPECT_EQ(kelvane["description"], nullptr);
  // The table above compares labels alone, so the whole action object is checked once here,
  // including the opens key that goes along with the target route.
  Json audit = pageFrame(factsFor(admin()), "/inventory")["secondaryAction"];
  EXPECT_EQ(audit, (Json{{"label", "Start Audit"}, {"to", "/inventory/audits"}, {"opens", "stock_count"}}));
  // Two stores are needed here, since with one store the ledger offers Add Product instead and the
  // target would differ.
  EXPECT_EQ(pageFrame(factsFor(admin(), 2), "/inventory/ledger")["primaryAction"]["to"],
            "/inventory/ledger?action=transfer");
}

TEST(PageFrame, GreetingOnlyOnTheDashboardAndTheStart) {
  EXPECT_EQ(pageFrame(factsFor(admin()), "/dashboard")["greeting"], (Json{{"firstName", "Ada"}}));
  EXPECT_EQ(pageFrame(factsFor(admin()), "/")["greeting"], (Json{{"firstName", "Ada"}}));
  EXPECT_EQ(pageFrame(factsFor(admin()), "/customers")["greeting"], nullptr);
  FrameFacts noFirstName = factsFor(admin());
  // An empty string counts as no first name, just like a missing one would read to the user: the
  // greeting falls back to the username, here "admin".
  noFirstName.user["first_name"] = "";
  EXPECT_EQ(pageFrame(noFirstName, "/dashboard")["greeting"]["firstName"], "admin");
}

// Collects one key from each item in list order, so comparing the result checks order as well as
// content. An item whose value is not a string makes get throw and fails the test.
std::vector<std::string> field(const Json& items, const char* key) {
  std::vector<std::string> out;
  for (const Json& item : items) out.push_back(item[key].get<std::string>());
  return out;
}

TEST(PageFrame, NavigationPerUserAndStoreType) {
  Json full = pageFrame(factsFor(admin(), 1, "pharmacy"), "/procurement/new");
  EXPECT_EQ(field(full["sidebarItems"], "path"),
            (std::vector<std::string>{"/dashboard", "/inventory", "/pos", "/prescriptions", "/customers", "/procurement",
                                      "/expenses", "/reports", "/activity-log", "/settings"}));
  EXPECT_EQ(full["sidebarItems"][1]["icon"], "pill");
  EXPECT_EQ(full["sidebarItems"][3]["tooltip"], "Manage prescription queues and fulfillments");
  EXPECT_EQ(full["sidebarItems"][5]["tooltip"], "Manage purchase orders and vendor relations");
  // The More drawer holds what the bottom bar leaves out: the ten sidebar items less dashboard,
  // inventory, point of sale and customers give these six, in sidebar order.
  EXPECT_EQ(field(full["moreItems"], "path"), (std::vector<std::string>{"/prescriptions", "/procurement", "/expenses",
                                                                         "/reports", "/activity-log", "/settings"}));
  // Only the procurement item is current on a page below it; More lights up for it.
  std::vector<std::string> active;
  for (const Json& item : full["sidebarItems"])
    if (item["active"] == true) active.push_back(item["path"]);
  EXPECT_EQ(active, (std::vector<std::string>{"/procurement"}));
  EXPECT_EQ(full["moreActive"], true);

  // The grocery store has no prescriptions item and shows a package icon for inventory where the
  // pharmacy shows a pill.
  Json till = pageFrame(factsFor(salesStaff(), 1, "grocery"), "/pos");
  // For sales_staff the reports item leads straight to the daily close tab, so its path carries a
  // query. It is listed in the sidebar but not in the More drawer checked below.
  EXPECT_EQ(field(till["sidebarItems"], "path"), (std::vector<std::string>{"/dashboard", "/inventory", "/pos",
                                                                            "/customers", "/expenses",
                                                                            "/reports?tab=daily_close"}));
  EXPECT_EQ(till["sidebarItems"][1]["icon"], "package");
  EXPECT_EQ(field(till["moreItems"], "path"), (std::vector<std::string>{"/expenses"}));
  EXPECT_EQ(field(till["bottomItems"], "label"),
            (std::vector<std::string>{"Home", "Inventory", "Point of Sale", "Customers"}));
  EXPECT_EQ(till["bottomItems"][2]["raised"], true);
  EXPECT_EQ(till["bottomItems"][2]["active"], true);
  // The current page is the till, which sits in the bottom bar, so More stays unlit.
  EXPECT_EQ(till["moreActive"], false);
  EXPECT_EQ(till["layout"], "pos");
  EXPECT_EQ(till["inventoryBadge"], nullptr);

  EXPECT_EQ(pageFrame(factsFor(admin()), "/settings/roles")["layout"], "settings");
  // The header is hidden on narrow screens for the order form but not for the procurement list, so
  // this flag does not pass from the parent route to its children or back.
  EXPECT_EQ(pageFrame(factsFor(admin()), "/procurement/new")["hideHeaderOnNarrow"], true);
  EXPECT_EQ(pageFrame(factsFor(admin()), "/procurement")["hideHeaderOnNarrow"], false);
}

TEST(PageFrame, RouteGuardSendsEachUserToTheirDestination) {
  struct Case {
    const char* name;
    std::string route;
    FrameFacts facts;
    Json redirect;
  };
  // Default facts have a null user, which is how the frame sees that nobody is signed in.
  FrameFacts nobody;
  // An administrator is signed in here on purpose: the redirect to /inspect then can't be put down
  // to a missing user or a missing right.
  FrameFacts inspecting = factsFor(admin());
  inspecting.inspecting = true;
  const Json denied = {{"to", "/dashboard"}, {"notice", kNoPermissionNotice}};
  // A nullptr redirect means the user stays. /inspect itself must answer null during an
  // inspection, or the page would be sent to itself again and again. A refused settings tab leads
  // to another tab without a notice, whereas a refused page leads to the dashboard with one.
  const Case cases[] = {
      {"nobody signed in", "/dashboard", nobody, {{"to", "/login"}}},
      {"an inspection goes to /inspect", "/settings/staff", inspecting, {{"to", "/inspect"}}},
      {"an inspection stays on /inspect", "/inspect", inspecting, nullptr},
      {"purchase order page without the right", "/procurement/new", factsFor(stockManager()), denied},
      {"purchase order edit below the guard", "/procurement/edit/po-1", factsFor(salesStaff()), denied},
      {"purchase order page with the right", "/procurement/new", factsFor(admin()), nullptr},
      {"expenses open to sales_staff", "/expenses", factsFor(salesStaff()), nullptr},
      {"expenses closed to a specialist", "/expenses", factsFor(specialist()), denied},
      {"a staff tab typed by a cashier", "/settings/staff", factsFor(salesStaff()), {{"to", "/settings/appearance"}}},
      {"an alias of a refused tab", "/settings/store", factsFor(salesStaff()), {{"to", "/settings/appearance"}}},
      {"an alias the user may open", "/settings/store", factsFor(admin()), nullptr},
      {"the general tab is everyone's", "/settings/general", factsFor(salesStaff()), nullptr},
      {"the settings list itself", "/settings", factsFor(salesStaff()), nullptr},
      {"an ordinary page", "/customers", factsFor(salesStaff()), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(pageFrame(c.facts, c.route)["redirect"], c.redirect) << c.name;
  // With nobody signed in the frame is still built, with an empty sidebar next to the redirect.
  EXPECT_TRUE(pageFrame(nobody, "/dashboard")["sidebarItems"].empty());
}

TEST(PageFrame, StoreSwitcherMenuOnlyForAdministrators) {
  // Both stores are listed and the one whose id equals activeStoreId, s1, is marked active.
  // Comparing the whole object also catches an extra or missing key.
  Json menu = pageFrame(factsFor(admin(), 2), "/dashboard")["storeSwitcher"];
  EXPECT_EQ(menu, (Json{{"canSwitch", true},
                        {"storeName", "Store 1"},
                        {"stores", {{{"id", "s1"}, {"name", "Store 1"}, {"active", true}},
                                    {{"id", "s2"}, {"name", "Store 2"}, {"active", false}}}},
                        {"switchQuestion", nullptr}}));
  // The device has two stores here too, so the empty list comes from the user's rights and not
  // from a lack of stores.
  Json name = pageFrame(factsFor(salesStaff(), 2), "/dashboard")["storeSwitcher"];
  EXPECT_EQ(name["canSwitch"], false);
  EXPECT_TRUE(name["stores"].empty());
  FrameFacts noProfile = factsFor(salesStaff(), 0);
  // Without a store name the switcher shows the application name instead of an empty label.
  noProfile.storeName = nullptr;
  EXPECT_EQ(pageFrame(noProfile, "/dashboard")["storeSwitcher"]["storeName"], "Kelvane");
}

TEST(PageFrame, SwitchingStoresAsksOnlyWithWorkInProgress) {
  struct Case {
    bool audit;
    bool adjustment;
    Json storeName;
    Json question;
  };
  // Two drafts at once get their own title and wording, not two questions. In the last row the
  // store name is null and the text says "this store" in its place.
  const Case cases[] = {
      {false, false, "Store 1", nullptr},
      {true, true, "Store 1",
       {{"title", "Work in Progress"},
        {"text", "You have an unfinished stock audit and adjustment in progress for Store 1. Your in-progress work stays "
                 "saved locally on this device and will be waiting when you return."}}},
      {false, true, "Store 1",
       {{"title", "Stock Adjustment in Progress"},
        {"text", "You have an unfinished stock adjustment in progress for Store 1. Your in-progress items stay saved "
                 "locally on this device and will be waiting when you return."}}},
      {true, false, nullptr,
       {{"title", "Stock Audit in Progress"},
        {"text", "You have an active stock count in progress for this store. Your counted rows stay saved locally on "
                 "this device and will be waiting when you return."}}},
  };
  for (const Case& c : cases) {
    FrameFacts facts = factsFor(admin(), 2);
    facts.auditDraft = c.audit;
    facts.adjustmentDraft = c.adjustment;
    facts.storeName = c.storeName;
    // These rows have no name, so the two flags are printed to tell which one failed.
    EXPECT_EQ(pageFrame(facts, "/dashboard")["storeSwitcher"]["switchQuestion"], c.question) << c.audit << c.adjustment;
  }
}

TEST(PageFrame, LeavingAsksOnlyWhenWorkWouldBeLeftBehind) {
  struct Case {
    const char* name;
    bool count;
    int64_t pending;
    Json switchTitle;
    Json logoutTitle;
    Json logoutConfirm;
  };
  // A count in progress asks on both ways out, while pending changes matter on logout alone. When
  // both apply, the last row shows the unsynced warning winning on logout and the count question
  // still standing for the switch.
  const Case cases[] = {
      {"nothing waiting: neither asks", false, 0, nullptr, nullptr, nullptr},
      {"pending changes ask only on logout", false, 3, nullptr, "Unsynced Changes Detected", "Sign Out Anyway"},
      {"a count asks on both", true, 0, "Cycle count in progress", "Cycle count in progress", "Sign out"},
      {"both on logout", true, 1, "Cycle count in progress", "Unsynced Changes Detected", "Sign Out Anyway"},
  };
  for (const Case& c : cases) {
    FrameFacts facts = factsFor(admin());
    facts.countInProgress = c.count;
    facts.pendingChanges = c.pending;
    Json questions = pageFrame(facts, "/dashboard")["exitQuestions"];
    // Test for null before indexing: questions is not const, and operator[] with a key would
    // silently turn a null question into an object instead of failing.
    EXPECT_EQ(questions["switch"].is_null() ? Json(nullptr) : questions["switch"]["title"], c.switchTitle) << c.name;
    EXPECT_EQ(questions["logout"].is_null() ? Json(nullptr) : questions["logout"]["title"], c.logoutTitle) << c.name;
    EXPECT_EQ(questions["logout"].is_null() ? Json(nullptr) : questions["logout"]["confirmLabel"], c.logoutConfirm)
        << c.name;
  }
  // One pending row checks the singular "1 offline transaction"; the table above looks at titles
  // and button labels but not at this text.
  FrameFacts one = factsFor(admin());
  one.pendingChanges = 1;
  EXPECT_EQ(pageFrame(one, "/dashboard")["exitQuestions"]["logout"]["text"],
            "You have 1 offline transaction pending sync. If you log out now, another user logging into this device "
            "will sync them on their account.");
  FrameFacts counting = factsFor(admin());
  counting.countInProgress = true;
  Json asked = pageFrame(counting, "/dashboard")["exitQuestions"]["switch"];
  EXPECT_EQ(asked["confirmLabel"], "Switch account");
  EXPECT_EQ(asked["cancelLabel"], "Stay signed in");
  EXPECT_EQ(asked["destructive"], false);
}

// Runs the same frame through the command table against a database, so FrameFacts::read and the
// argument checks are exercised too. The base class is constructed before these members, so db is
// ready when page takes it.
struct FrameCommandsTest : SettingsFixture {
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page};

  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base version has to be called by hand,
    // before the stores are added.
    SettingsFixture::SetUp();
    addStore("store-a", "Ada Pharmacy");
    addStore("store-b", "Bea Pharmacy");
    // The tests below build on this: store-a decides which drafts and products count, and "Ola" is
    // the expected greeting.
    db.setActiveStoreId("store-a");
    db.setCurrentUser(Json{{"id", "owner"}, {"role", "store_owner"}, {"first_name", "Ola"}});
  }
  // Every command goes out as a page call with the same context. Without args an empty object is
  // sent, as system.lock does for a plain lock.
  Json call(const std::string& name, const Json& args = Json::object()) { return table.call(page, name, args); }
};

TEST_F(FrameCommandsTest, ReadsTheSignedInUserStoresAndDrafts) {
  Json frame = call("system.getPageFrame", Json{{"route", "/inventory/ledger"}});
  EXPECT_EQ(frame["primaryAction"]["label"], "Transfer Stock");
  EXPECT_EQ(frame["storeSwitcher"]["stores"].size(), 2u);
  EXPECT_EQ(frame["storeSwitcher"]["switchQuestion"], nullptr);
  db.execute("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES ('store-a', '[]')");
  // This draft belongs to the store that is not active. Were it counted, the title would be "Work
  // in Progress" for two drafts, so the audit title below proves that drafts are read per store.
  db.execute("INSERT INTO stock_adjustment_drafts (store_id, draft_json) VALUES ('store-b', '{}')");
  frame = call("system.getPageFrame", Json{{"route", "/dashboard"}});
  EXPECT_EQ(frame["storeSwitcher"]["switchQuestion"]["title"], "Stock Audit in Progress");
  EXPECT_EQ(frame["greeting"], (Json{{"firstName", "Ola"}}));

  // A route without a leading slash comes back as an error object in the answer, not as an
  // exception, so the test reads its code and message.
  Json bad = call("system.getPageFrame", Json{{"route", "dashboard"}});
  EXPECT_EQ(bad["error"]["code"], "invalid_argument");
  EXPECT_EQ(bad["error"]["message"], "Command system.getPageFrame needs a route starting with \"/\"");
}

TEST_F(FrameCommandsTest, SidebarCollapsedUnlessStoredAsFalse) {
  // Asks for a new frame at each call, so a stored change is seen. The plain auto return type
  // copies the value out; a reference would point into the frame that is destroyed when the lambda
  // returns.
  auto collapsed = [&] { return call("system.getPageFrame", Json{{"route", "/dashboard"}})["sidebarCollapsed"]; };
  EXPECT_EQ(collapsed(), true);
  EXPECT_EQ(call("system.setSidebarCollapsed", Json{{"collapsed", false}}), (Json{{"sidebarCollapsed", false}}));
  EXPECT_EQ(stored("sidebar_collapsed"), "false");
  EXPECT_EQ(collapsed(), false);
  // Written straight to device storage, past the command, to place a value the command would not
  // store. Anything unexpected must read as collapsed, which is also the answer when nothing is
  // stored.
  platform.localStorage.set("sidebar_collapsed", "no");
  EXPECT_EQ(collapsed(), true);
}

TEST_F(FrameCommandsTest, LockKeepsAccountSelectionUntilTheNextSignIn) {
  EXPECT_EQ(call("system.getLockState"), (Json{{"isLocked", false}, {"forceAccountSelection", false}}));
  EXPECT_EQ(call("system.lock", Json{{"accountSelection", true}}),
            (Json{{"isLocked", true}, {"forceAccountSelection", true}}));
  // Reads the saved state itself and not the command's answer, to show that the lock really
  // reached storage.
  EXPECT_EQ(Json::parse(*stored("vossil_autolock"))["isLocked"], true);
  // Calls the unlock directly, without going through a whole sign-in.
  identity::unlockAutoLock(db);
  // The selection flag of an earlier switch must not force the tiles on the next plain lock.
  EXPECT_EQ(call("system.getLockState"), (Json{{"isLocked", false}, {"forceAccountSelection", false}}));
  EXPECT_EQ(call("system.lock"), (Json{{"isLocked", true}, {"forceAccountSelection", false}}));
}

// The badge is null rather than 0 when nothing needs attention. No stock is added for the
// products, so the reorder level decides: a1 and a2 with level 5 count, a3 with level 0 does not,
// and b1 belongs to store-b, which leaves 2 of the 4.
TEST_F(FrameCommandsTest, InventoryBadgeCountsTheActiveStoresProductsNeedingAttention) {
  EXPECT_EQ(call("system.getPageFrame", Json{{"route", "/dashboard"}})["inventoryBadge"], nullptr)
      << "nothing to flag draws no badge";
  // Two products at or below their reorder level in store-a, one in store-b.
  db.execute("INSERT INTO products (id, name, reorder_level, store_id) VALUES ('a1', 'x', 5, 'store-a'), "
             "('a2', 'y', 5, 'store-a'), ('b1', 'z', 5, 'store-b'), ('a3', 'w', 0, 'store-a')");
  EXPECT_EQ(call("system.getPageFrame", Json{{"route", "/dashboard"}})["inventoryBadge"], 2);
  // The kept count must follow a change made after it was read.
  db.execute("UPDATE products SET reorder_level = 0 WHERE id = 'a1'");
  // Setting a1's level to 0 takes it out of the count, leaving a2 alone. A count kept from the
  // earlier call would still answer 2.
  EXPECT_EQ(call("system.getPageFrame", Json{{"route", "/dashboard"}})["inventoryBadge"], 1);
}

}  // namespace
}  // namespace kelvane::settings
