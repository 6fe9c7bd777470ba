/*
 * Checks the default keys of each role and the catalog data, then the permission test, the grant
 * scope, the group editor's locks and the guards of routes, tabs and navigation. The larger tests
 * walk a table of cases and print the row's name or inputs on failure, so a new rule usually needs
 * only a new row. Users and groups come from two helpers with the same default user id, which
 * makes a group belong to the user unless a test passes another id. Many expectations rest on the
 * role defaults, so changing those defaults can fail tests of the guards as well.
 */
#include "identity/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "identity/permission_catalog.h"

namespace kelvane::identity {
namespace {

using Keys = std::vector<std::string>;

// `role` is JSON rather than text so it goes into the user unchanged, whatever its case or
// content.
Json userWithRole(const Json& role, const Json& id = "u1") { return Json{{"id", id}, {"role", role}}; }
// `permissions` is stored as given, so a test can pass an array, JSON text of one or text that
// does not parse. The group's own id "g1" plays no part in ownership; only `userId` does.
Json groupOf(const Json& permissions, const Json& userId = "u1") {
  return Json{{"userId", userId}, {"id", "g1"}, {"permissions", permissions}};
}

TEST(PermissionCatalog, DefaultGrantsPerRole) {
  struct Case {
    const char* role;
    const char* key;
    bool granted;
  };
  // The rows pin the borders between roles, with keys granted next to keys withheld: a manager
  // gets manage_staff but not manage_roles_permissions, so by default it cannot open the group
  // editor.
  const Case cases[] = {
      {"admin", "factory_reset", true},          {"admin", "manage_roles_permissions", true},
      {"manager", "manage_staff", true},         {"manager", "manage_roles_permissions", false},
      {"manager", "view_activity_log", false},   {"manager", "factory_reset", false},
      {"specialist", "manage_products", true},   {"specialist", "apply_discounts", false},
      {"specialist", "manage_device_settings", true},
      {"sales_staff", "process_sales", true},    {"sales_staff", "override_price", true},
      {"sales_staff", "apply_discounts", false}, {"sales_staff", "view_cost_fields", false},
      {"auditor", "view_reports", true},         {"auditor", "view_cost_fields", true},
      {"auditor", "process_sales", false},       {"auditor", "record_expenses", false},
  };
  for (const auto& c : cases) {
    auto keys = defaultGroupPermissions(c.role);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), c.key) != keys.end(), c.granted) << c.role << " " << c.key;
  }
  // Comparing sizes makes a key added to the catalog but left out of the admin defaults fail here,
  // without naming it.
  EXPECT_EQ(defaultGroupPermissions("admin").size(), permissionCatalog().size());
  for (const char* role : {"admin", "manager", "specialist", "sales_staff", "auditor"}) {
    auto keys = defaultGroupPermissions(role);
    // Every one of these roles sees stock quantities by default, so hiding them takes a group
    // whose own list leaves the key out.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "view_stock_quantities"), keys.end()) << role;
  }
  // Both lists are empty, with different results: store_owner never needs keys, because
  // HeldPermissions returns before reading them, while "cashier" is an unknown role and ends up
  // with nothing.
  EXPECT_TRUE(defaultGroupPermissions("store_owner").empty());
  EXPECT_TRUE(defaultGroupPermissions("cashier").empty());
}

TEST(PermissionCatalog, EditorDataListsCategoriesInOrderAndMarksUnenforcedKeys) {
  Json catalog = catalogJson();
  EXPECT_EQ(catalog["version"], 3);
  // JSON arrays compare by position, so this pins the order of the categories as well as their
  // names.
  EXPECT_EQ(catalog["categories"], (Json{"Sales & POS", "Inventory & Stock", "Prescriptions", "Customers & Loyalty",
                                         "Reports & Activity", "Expenses", "Staff & Groups", "Store & Settings"}));
  int described = 0;
  for (const Json& entry : catalog["permissions"]) {
    // view_dashboard is the one key expected to be marked as not enforced; any other entry with
    // the mark fails.
    EXPECT_EQ(entry["enforced"], entry["key"] != "view_dashboard") << entry["key"];
    if (entry.contains("description")) {
      ++described;
      EXPECT_EQ(entry["key"], "view_stock_quantities");
    }
  }
  // The check inside the loop would also pass if no entry had a description, so the count proves
  // that exactly one does.
  EXPECT_EQ(described, 1);
  EXPECT_EQ(catalog["permissions"][0], (Json{{"key", "process_sales"}, {"label", "Process Sales"},
                                             {"category", "Sales & POS"}, {"enforced", true}}));
}

TEST(HasPermission, OwnersBypassAndEveryoneElseGoesByGroupOrRole) {
  struct Case {
    const char* name;
    Json user;
    Json group;
    const char* key;
    bool granted;
  };
  // Rows come in contrasting pairs. An admin without a group gets process_sales from the role
  // defaults, but a group holding only manage_staff replaces those defaults and withholds it.
  // "owner in capitals" shows that the role's case is ignored and that an empty group does not
  // narrow an owner. "another user's group" falls back to the role, while "group without owner"
  // still applies and its empty list grants nothing.
  const Case cases[] = {
      {"owner without group", userWithRole("store_owner"), nullptr, "factory_reset", true},
      {"owner in capitals", userWithRole("STORE_OWNER"), groupOf(Json::array()), "factory_reset", true},
      {"super admin", userWithRole("super_admin"), nullptr, "manage_roles_permissions", true},
      {"admin whose group lacks sales", userWithRole("admin"), groupOf({"manage_staff"}), "process_sales", false},
      {"admin without group", userWithRole("admin"), nullptr, "process_sales", true},
      {"manager without group", userWithRole("manager"), nullptr, "manage_staff", true},
      {"unknown role", userWithRole("cashier"), nullptr, "process_sales", false},
      {"no role", Json{{"id", "u1"}}, nullptr, "process_sales", false},
      {"empty role", userWithRole(""), nullptr, "process_sales", false},
      {"nobody", nullptr, nullptr, "process_sales", false},
      {"custom group grants", userWithRole("sales_staff"), groupOf({"apply_discounts"}), "apply_discounts", true},
      {"custom group withholds", userWithRole("sales_staff"), groupOf({"apply_discounts"}), "process_sales", false},
      {"permissions as JSON text", userWithRole("auditor"), groupOf("[\"process_sales\"]"), "process_sales", true},
      // The group loaded for the previous user does not apply to the next.
      {"another user's group", userWithRole("sales_staff"), groupOf(Json::array(), "u2"), "process_sales", true},
      {"group without owner", userWithRole("sales_staff"), Json{{"permissions", Json::array()}}, "process_sales", false},
      {"unreadable group grants nothing", userWithRole("manager"), groupOf("not json"), "manage_staff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasPermission(c.user, c.group, c.key), c.granted) << c.name;
}

TEST(HasPermission, AnyNeedsOneKeyAllNeedsEvery) {
  Json user = userWithRole("sales_staff");
  // Only hold_sales of the first pair is held, so that pair passes in `Any` mode and fails in
  // `All`.
  Json group = groupOf({"process_sales", "hold_sales"});
  EXPECT_TRUE(hasPermission(user, group, Keys{"apply_discounts", "hold_sales"}));
  EXPECT_FALSE(hasPermission(user, group, Keys{"apply_discounts", "hold_sales"}, PermissionMode::All));
  EXPECT_TRUE(hasPermission(user, group, Keys{"process_sales", "hold_sales"}, PermissionMode::All));
  // No mode is given, so this is `Any`, where an empty list has no key that could match.
  EXPECT_FALSE(hasPermission(user, group, Keys{}));
}

TEST(GrantScope, OnlyWhatTheEditorHoldsUnlessUnrestricted) {
  GrantScope manager = buildGrantScope("manager", defaultGroupPermissions("manager"));
  EXPECT_FALSE(manager.unrestricted);
  EXPECT_TRUE(canGrantPermission(manager, "manage_staff"));
  EXPECT_FALSE(canGrantPermission(manager, "manage_roles_permissions"));
  EXPECT_TRUE(isGroupEditable(manager, defaultGroupPermissions("sales_staff")));
  // One foreign key is enough to lock the group: the refusal comes from factory_reset, whatever
  // the other key is.
  EXPECT_FALSE(isGroupEditable(manager, {"process_sales", "factory_reset"}));

  // The scopes get no keys of their own, so each pass below can come only from the unrestricted
  // flag. The mixed-case "Store_Owner" shows that the role's case is ignored here too.
  for (const char* role : {"admin", "Store_Owner", "super_admin"}) {
    GrantScope scope = buildGrantScope(role, {});
    EXPECT_TRUE(scope.unrestricted) << role;
    EXPECT_TRUE(canGrantPermission(scope, "factory_reset")) << role;
    EXPECT_TRUE(isGroupEditable(scope, defaultGroupPermissions("admin"))) << role;
  }
}

TEST(GroupEditor, EachCellSaysWhyItIsLocked) {
  // The keys are given by hand because the manager defaults lack manage_roles_permissions, which
  // the case on the editor's own access needs in scope.
  GrantScope manager = buildGrantScope("manager", {"manage_roles_permissions", "process_sales", "hold_sales"});
  GrantScope owner = buildGrantScope("store_owner", {});
  std::optional<std::string> mine = "mine";
  // Its id equals `mine`, the editor's own group in every case; the other groups have different
  // ids, so the own-access reason cannot apply to them.
  Json own = Json{{"id", "mine"}, {"permissions", {"manage_roles_permissions", "process_sales"}}};
  Json small = Json{{"id", "g2"}, {"permissions", {"process_sales"}}};
  Json wide = Json{{"id", "g3"}, {"permissions", {"process_sales", "factory_reset"}}};
  Json unreadable = Json{{"id", "g4"}, {"permissions", "not json"}};
  struct Case {
    const char* name;
    // A reference, so the scopes must outlive the table; both are declared before it in this test.
    const GrantScope& scope;
    Json group;
    std::string key;
    std::optional<std::string> reason;
  };
  // The owner rows show that own access is locked whatever the scope, while a wide group is not.
  // In the `wide` row for the manager the key asked about is one the manager holds; the lock comes
  // from factory_reset elsewhere in the group.
  const Case cases[] = {
      {"own access in own group", manager, own, "manage_roles_permissions", kOwnAccessMessage},
      {"own access even when unrestricted", owner, own, "manage_roles_permissions", kOwnAccessMessage},
      {"another key of own group", manager, own, "hold_sales", std::nullopt},
      {"a key the editor lacks", manager, small, "factory_reset", kCannotGrantMessage},
      {"a key the editor holds", manager, small, "hold_sales", std::nullopt},
      {"a group holding more than the editor", manager, wide, "process_sales", kGroupNotEditableMessage},
      {"the same group for an owner", owner, wide, "factory_reset", std::nullopt},
      {"a group whose list cannot be read holds nothing", manager, unreadable, "process_sales", std::nullopt},
  };
  // An empty optional on both sides means that the cell may be changed.
  for (const auto& c : cases) EXPECT_EQ(editorLockReason(c.scope, mine, c.group, c.key), c.reason) << c.name;
}

// view_reports is one of the stock screen keys, so it warns alone and stops warning once
// view_stock_quantities is held too. process_sales is not one of them, so hidden quantities alone
// raise nothing.
TEST(GroupEditor, StockWarningOnlyWhenQuantitiesAreHiddenButAScreenShowsThem) {
  EXPECT_TRUE(seesStockElsewhere(Json{{"permissions", {"process_sales", "view_reports"}}}));
  EXPECT_FALSE(seesStockElsewhere(Json{{"permissions", {"view_reports", "view_stock_quantities"}}}));
  EXPECT_FALSE(seesStockElsewhere(Json{{"permissions", {"process_sales"}}}));
  EXPECT_FALSE(seesStockElsewhere(Json{{"permissions", "[\"perform_stock_audit\""}}));  // unreadable: holds nothing
}

TEST(Guards, RoutesNeedStaffManagementOrProductsPlusTheirPermission) {
  Json specialistGroup = groupOf(defaultGroupPermissions("specialist"));
  Json salesGroup = groupOf(defaultGroupPermissions("sales_staff"));
  Json auditorGroup = groupOf(defaultGroupPermissions("auditor"));
  struct Case {
    const char* name;
    Json user, group;
    std::string permission;
    bool allowSalesStaff, allowed;
  };
  // The two halves of the guard are tested apart. manage_products gets a specialist past the first
  // half, but without manage_purchase_orders the second refuses. The sales staff rows differ only
  // in `allowSalesStaff`, and the auditor row shows that this flag admits no other role, even on a
  // route without a key.
  const Case cases[] = {
      {"specialist new order", userWithRole("specialist"), specialistGroup, "manage_purchase_orders", false, true},
      {"specialist without the key", userWithRole("specialist"), groupOf({"manage_products"}), "manage_purchase_orders",
       false, false},
      {"sales staff expenses", userWithRole("sales_staff"), salesGroup, "", true, true},
      {"sales staff elsewhere", userWithRole("sales_staff"), salesGroup, "", false, false},
      {"auditor expenses", userWithRole("auditor"), auditorGroup, "", true, false},
      {"owner", userWithRole("store_owner"), nullptr, "manage_purchase_orders", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(routeAllowed(c.user, c.group, c.permission, c.allowSalesStaff), c.allowed) << c.name;

  // Entries are read by index, so reordering the guarded routes fails here as well.
  Json guarded = routeGuards();
  EXPECT_EQ(guarded[0]["path"], "/procurement/new");
  EXPECT_EQ(guarded[0]["permission"], "manage_purchase_orders");
  EXPECT_EQ(guarded[2], (Json{{"path", "/expenses"}, {"permission", nullptr}, {"allowSalesStaff", true}}));
}

TEST(Guards, SettingsTabsFallBackToAppearance) {
  Json manager = userWithRole("manager");
  Json managerGroup = groupOf(defaultGroupPermissions("manager"));
  // Despite the variable's name the role is sales_staff, which has default keys, and not the
  // unknown role "cashier" used in other tests.
  Json cashier = userWithRole("sales_staff");
  Json cashierGroup = groupOf(defaultGroupPermissions("sales_staff"));
  struct Case {
    std::string requested;
    Json user, group;
    bool inspecting, impersonating;
    std::string tab;
  };
  // "store" resolves to business-info for both users, and only the manager holds
  // manage_store_settings, so the other lands on appearance. "account" becomes personal-info,
  // which needs manage_staff. The rows for "diagnostics" differ only in `impersonating`, and
  // "nonsense" matches no tab at all.
  const Case cases[] = {
      {"store", manager, managerGroup, false, false, "business-info"},
      {"store", cashier, cashierGroup, false, false, "appearance"},
      {"account", manager, managerGroup, false, false, "personal-info"},
      {"alerts", cashier, cashierGroup, false, false, "notifications"},
      {"security", cashier, cashierGroup, false, false, "security"},
      {"roles", cashier, cashierGroup, false, false, "appearance"},
      {"data", manager, managerGroup, false, false, "data"},
      {"system", cashier, cashierGroup, false, false, "appearance"},
      {"diagnostics", manager, managerGroup, false, false, "appearance"},
      {"diagnostics", manager, managerGroup, false, true, "diagnostics"},
      {"appearance", manager, managerGroup, true, false, "diagnostics"},  // an inspection sees nothing else
      {"nonsense", manager, managerGroup, false, false, "appearance"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveSettingsTab(c.requested, c.user, c.group, c.inspecting, c.impersonating), c.tab)
        << c.requested << " " << c.user["role"];
}

TEST(Guards, NavigationForStaffAndForEveryoneElse) {
  // Only paths are compared, in order; a changed label would not fail this test.
  auto paths = [](const Json& items) {
    std::vector<std::string> out;
    for (const Json& item : items) out.push_back(item["path"]);
    return out;
  };
  // The null group makes the role defaults decide: manage_staff gives the manager the long list,
  // and the pharmacy flag puts Prescriptions between Point of Sale and Customers.
  EXPECT_EQ(paths(navigationFor(userWithRole("manager"), nullptr, true)),
            (std::vector<std::string>{"/dashboard", "/inventory", "/pos", "/prescriptions", "/customers", "/procurement",
                                      "/expenses", "/reports", "/activity-log", "/settings"}));
  // The sales staff defaults hold neither manage_staff nor manage_products, so the short list is
  // used, in which the reports path appears only with its daily close tab.
  EXPECT_EQ(paths(navigationFor(userWithRole("sales_staff"), nullptr, false)),
            (std::vector<std::string>{"/dashboard", "/inventory", "/pos", "/customers", "/expenses",
                                      "/reports?tab=daily_close"}));
}

}  // namespace
}  // namespace kelvane::identity
