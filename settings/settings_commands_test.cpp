// The settings commands as the page reaches them: which permission each
// change needs, what stays open to every signed-in user, and that the
// screens' flows (save an account as this device's default, set the theme)
// land where they should.
#include <gtest/gtest.h>

#include <set>

#include "api/command_table.h"
#include "settings/cloud_access.h"
#include "settings/payment_accounts.h"
#include "settings/test_fixture.h"

namespace kelvane::settings {
namespace {

using api::CallContext;
using api::Caller;
using api::CommandTable;

// Drives the commands through the table as the page does, so permission checks and the turning of
// errors into replies run along with the handlers. `granted` starts empty in each test, so a
// guarded command is refused until the test adds its key.
struct SettingsCommandsTest : SettingsFixture {
  CommandTable table = api::buildCommandTable();
  CallContext page{db, Caller::Page};
  std::set<std::string> granted;

  void SetUp() override {
    // This override replaces the base class's set-up, which runs only because it is called here.
    SettingsFixture::SetUp();
    // The check looks at `granted` at the time of each call, so a test can grant a key halfway
    // through. It ignores the signed-in user: the manager role set below opens no guarded command
    // by itself.
    table.setPermissionCheck([this](CallContext&, const std::string& key) { return granted.count(key) > 0; });
    addStore("store-a", "Ada Pharmacy");
    db.setActiveStoreId("store-a");
    db.setCurrentUser(Json{{"id", "u1"}, {"role", "manager"}, {"store_id", "store-a"}});
  }
  // A refusal comes back as a reply with an "error" object rather than as an exception, so a
  // result must be examined before it is taken as a success.
  Json call(const std::string& name, const Json& args = Json::object()) { return table.call(page, name, args); }
  static void expectError(const Json& result, const std::string& code, const std::string& message) {
    // A failed ASSERT leaves only this helper, so the fields of a missing error are not read, but
    // the calling test carries on.
    ASSERT_TRUE(CommandTable::isError(result)) << result.dump();
    EXPECT_EQ(result["error"]["code"], code);
    EXPECT_EQ(result["error"]["message"], message);
  }
};

// Reads the registered options without running the commands, so no arguments are needed. A new
// guarded command should get a row here; setTheme and updateAlerts have none because they are open
// to any signed-in user.
TEST_F(SettingsCommandsTest, EveryChangeNamesThePermissionItsScreenNeeds) {
  const std::pair<const char*, const char*> changes[] = {
      {"settings.switchStore", "manage_staff"},
      {"settings.updateStore", "manage_store_settings"},
      {"settings.saveBusinessInfo", "manage_store_settings"},
      {"settings.updatePaymentMethods", "manage_payment_accounts"},
      {"settings.savePaymentAccount", "manage_payment_accounts"},
      {"settings.deletePaymentAccount", "manage_payment_accounts"},
      {"settings.setDefaultPaymentAccount", "manage_payment_accounts"},
      {"settings.clearDefaultPaymentAccount", "manage_payment_accounts"},
      {"settings.createBranch", "manage_store_settings"},
      {"settings.updateBranch", "manage_store_settings"},
      {"settings.deleteBranch", "manage_store_settings"},
      {"settings.sendDailySummary", "manage_store_settings"},
      {"settings.updatePersonalInfo", "manage_staff"},
      {"settings.connectPaymentAccount", "manage_online_store"},
  };
  for (const auto& [name, permission] : changes) {
    const api::CommandOptions* options = table.options(name);
    // Stops the test at an unregistered name, since the lines below dereference the pointer.
    ASSERT_NE(options, nullptr) << name;
    EXPECT_TRUE(options->grantedToPage) << name;
    EXPECT_EQ(options->permission, permission) << name;
  }
  // Service-wide values are never the page's to set.
  expectError(call("settings.setSystemConfig", Json{{"key", "k"}, {"value", 1}}), "permission_denied",
              "Command settings.setSystemConfig is not allowed from the page");
}

TEST_F(SettingsCommandsTest, AChangeWithoutItsPermissionIsRefusedAndWritesNothing) {
  expectError(call("settings.updateStore", Json{{"changes", {{"vat_percentage", 5}}}}), "permission_denied",
              "You do not have permission to do this (manage_store_settings)");
  // The same call now succeeds, so the key alone made the difference.
  granted = {"manage_store_settings"};
  Json context = call("settings.updateStore", Json{{"changes", {{"vat_percentage", 5}}}});
  // The reply uses the page's camel-case name and the row the column's name. Both are checked,
  // because a correct reply alone would not show that the value was stored.
  EXPECT_EQ(context["vatPercentage"], 5);
  EXPECT_EQ(storeRow("store-a")["vat_percentage"], 5);
}

// Business details like "not-an-email" were once saved; now the refusal names the field the screen marks.
TEST_F(SettingsCommandsTest, ARefusedBusinessDetailNamesItsFieldAndWritesNothing) {
  granted = {"manage_store_settings"};
  // The name is valid and only the email is wrong. The old name must survive below, so the changes
  // are accepted or refused as a whole, never half written.
  Json result = call("settings.saveBusinessInfo", Json{{"changes", {{"name", "Ada"}, {"email", "not-an-email"}}}});
  expectError(result, "invalid_argument", "Enter a valid email address, like name@example.com");
  EXPECT_EQ(result["error"]["field"], "email");
  EXPECT_EQ(storeRow("store-a")["name"], "Ada Pharmacy");
  // A refusal that belongs to no one field carries none.
  result = call("settings.saveBusinessInfo", Json{{"changes", {{"currency", "USD"}}}});
  ASSERT_TRUE(CommandTable::isError(result));
  // contains() asks for the key itself, so even a null `field` would fail here.
  EXPECT_FALSE(result["error"].contains("field")) << result.dump();
}

// `granted` stays empty throughout, so these commands succeed without any key.
TEST_F(SettingsCommandsTest, ThemeAndAlertsAreOpenToEverySignedInUserButNoFurther) {
  Json context = call("settings.setTheme", Json{{"theme", "emerald"}});
  EXPECT_EQ(context["theme"], "emerald");
  context = call("settings.updateAlerts", Json{{"changes", {{"expiry_warning_days", 30}, {"low_stock_warning", false}}}});
  EXPECT_EQ(context["settings"]["expiry_warning_days"], 30);
  // The false sent above comes back as 0, the form in which flags are stored.
  EXPECT_EQ(context["settings"]["low_stock_warning"], 0);

  // What keeps an open command harmless to other settings is its own list of keys: a tax rate sent
  // through it is refused whatever the value.
  expectError(call("settings.updateAlerts", Json{{"changes", {{"vat_percentage", 50}}}}), "invalid_argument",
              "Command settings.updateAlerts cannot change \"vat_percentage\"");
  // Open still means signed in. Without a user the change to "ruby" is refused, and the row keeps
  // the theme set at the start.
  db.setCurrentUser(nullptr);
  expectError(call("settings.setTheme", Json{{"theme", "ruby"}}), "unauthenticated", "Not authenticated");
  EXPECT_EQ(storeRow("store-a")["theme"], "emerald");
}

TEST_F(SettingsCommandsTest, PaymentMethodsChangeOnlyThroughTheirOwnCommand) {
  granted = {"manage_payment_accounts"};
  // Switching cash off and on again moves it to the end of the list.
  call("settings.updatePaymentMethods", Json{{"changes", {{"enabled_payment_methods", {"card", "transfer", "credit", "mixed"}}}}});
  Json context = call("settings.updatePaymentMethods",
                      Json{{"changes", {{"enabled_payment_methods", {"card", "transfer", "credit", "mixed", "cash"}}}}});
  // Json lists compare in order, so cash has to come back last, where it was sent, and not in the
  // default order.
  EXPECT_EQ(context["settings"]["enabled_payment_methods"], Json({"card", "transfer", "credit", "mixed", "cash"}));
  // The permission is held here, so it is the key that is refused: holding it does not let this
  // command rename the store.
  expectError(call("settings.updatePaymentMethods", Json{{"changes", {{"name", "X"}}}}), "invalid_argument",
              "Command settings.updatePaymentMethods cannot change \"name\"");
}

TEST_F(SettingsCommandsTest, SavingAnAccountAsDefaultSetsThisDevicesDefaultForItsMethod) {
  granted = {"manage_payment_accounts"};
  // No id is given, so this creates an account. The default is filed under the active store and
  // the method that suits the account type: a POS terminal takes cards, hence "store-a_card".
  Json saved = call("settings.savePaymentAccount",
                    Json{{"fields", {{"name", "Moniepoint POS 1"}, {"account_type", "pos_terminal"}}}, {"setAsDefault", true}});
  ASSERT_FALSE(CommandTable::isError(saved)) << saved.dump();
  EXPECT_EQ(saved["created"], true);
  EXPECT_EQ(call("settings.getDefaultPaymentAccounts")["defaults"], (Json{{"store-a_card", saved["id"]}}));

  Json accounts = call("settings.getPaymentAccounts");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["type_label"], "POS Terminal");
  EXPECT_EQ(accounts[0]["default_method"], "card");
  EXPECT_EQ(accounts[0]["is_device_default"], true);
  // The default belongs to the store it was set in.
  call("settings.clearDefaultPaymentAccount", Json{{"storeId", "store-a"}, {"method", "card"}});
  // The same account is now the default for store-b only. The active store is still store-a, so
  // its list must not mark the account as the default.
  call("settings.setDefaultPaymentAccount", Json{{"storeId", "store-b"}, {"method", "card"}, {"accountId", saved["id"]}});
  EXPECT_EQ(call("settings.getPaymentAccounts")[0]["is_device_default"], false);
  call("settings.clearDefaultPaymentAccount", Json{{"storeId", "store-b"}, {"method", "card"}});
  // Puts back the single store-a default, which the count after the edit below relies on.
  call("settings.setDefaultPaymentAccount", Json{{"storeId", "store-a"}, {"method", "card"}, {"accountId", saved["id"]}});

  // An edit that leaves the box unticked keeps the default as it was.
  call("settings.savePaymentAccount", Json{{"id", saved["id"]}, {"fields", {{"name", "Till 1"}, {"account_type", "pos_terminal"}}}});
  EXPECT_EQ(call("settings.getDefaultPaymentAccounts")["defaults"].size(), 1u);
  expectError(call("settings.savePaymentAccount", Json{{"fields", {{"name", ""}}}}), "invalid_argument",
              "Account name is required");
  // The lock screen, with nobody signed in, reads no account numbers.
  db.setCurrentUser(nullptr);
  // The payment permission is still granted, so the refusal comes from having no user.
  expectError(call("settings.getPaymentAccounts"), "unauthenticated", "Not authenticated");
}

TEST_F(SettingsCommandsTest, CloudCommandsWithoutACloudClientSayTheyNeedAConnection) {
  // Granted first, so that a missing permission cannot be the reason for the refusals below. Both
  // share the code "unavailable", but the fleet overview has its own message.
  granted = {"manage_store_settings"};
  expectError(call("settings.listBranches"), "unavailable", kOfflineMessage);
  expectError(call("settings.getFleetOverview"), "unavailable",
              "Failed to load fleet overview - check your connection.");
}

TEST_F(SettingsCommandsTest, ReadsNeedNoPermission) {
  Json context = call("settings.getStoreContext");
  EXPECT_EQ(context["activeStoreId"], "store-a");
  // The row carries the schema's default type "store": retail words.
  EXPECT_EQ(context["terminology"]["category"], "Category");
  EXPECT_EQ(call("settings.getTerminology", Json{{"storeType", "general"}})["terminology"]["registration_number"],
            "Reg. No");
  Json options = call("settings.getOptions");
  // The exact count means that adding or removing a bank suggestion needs a change here.
  EXPECT_EQ(options["bankSuggestions"].size(), 51u);
  EXPECT_EQ(options["currencies"][0]["code"], "NGN");
  for (const Json& type : options["accountTypes"]) {
    // Compares each offered type with the function that picks its method, so the list and the rule
    // cannot drift apart. The label check knows only Card and Transfer; a type defaulting to
    // another method would need it extended.
    std::string method = defaultMethodForAccountType(type["value"]);
    EXPECT_EQ(type["defaultMethod"], method) << type;
    EXPECT_EQ(type["defaultMethodLabel"], method == "card" ? "Card" : "Transfer") << type;
  }
  Json info = call("settings.getSystemInfo");
  EXPECT_EQ(info["productName"], "Kelvane");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(info["deviceId"].get<std::string>().rfind("KLV-", 0), 0u);
  // An unknown key is answered with a null value, not an error.
  EXPECT_EQ(call("settings.getSystemConfig", Json{{"key", "missing"}}), (Json{{"value", nullptr}}));
}

}  // namespace
}  // namespace kelvane::settings

namespace kelvane::settings {
namespace {

TEST_F(SettingsCommandsTest, AccessFollowsTheSignedInUsersRoleAndResolvesTabs) {
  // The reply also lists the tabs a user may not open, each with its flag, so the allowed ones are
  // filtered out here. A set makes their order irrelevant.
  auto allowed = [](const Json& access) {
    std::set<std::string> tabs;
    for (const Json& t : access["settingsTabs"])
      if (t["allowed"] == true) tabs.insert(t["tab"]);
    return tabs;
  };
  Json manager = call("settings.getAccess", Json{{"tab", "store"}});
  EXPECT_EQ(manager["isAdmin"], true);
  // The requested "store" resolves by what the user may open: business-info for this manager,
  // appearance for the sales staff below.
  EXPECT_EQ(manager["resolvedTab"], "business-info");
  std::set<std::string> managerTabs = allowed(manager);
  EXPECT_TRUE(managerTabs.count("business-info") && managerTabs.count("roles") && managerTabs.count("system"));
  EXPECT_FALSE(managerTabs.count("diagnostics"));
  // These keys follow the user's role; `granted` is empty in this test. The manager sees the roles
  // tab without holding manage_roles_permissions.
  Json keys = manager["permissions"];
  EXPECT_NE(std::find(keys.begin(), keys.end(), "manage_store_settings"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "manage_roles_permissions"), keys.end());

  db.setCurrentUser(Json{{"id", "u2"}, {"role", "sales_staff"}, {"store_id", "store-a"}});
  Json staff = call("settings.getAccess", Json{{"tab", "store"}});
  EXPECT_EQ(staff["isAdmin"], false);
  EXPECT_EQ(staff["resolvedTab"], "appearance");
  // An exact match, unlike the manager's checks: a new tab open to staff must be added here.
  EXPECT_EQ(allowed(staff), (std::set<std::string>{"appearance", "security", "notifications"}));

  db.setCurrentUser(nullptr);
  // With nobody signed in this still returns a normal reply with no tab allowed, where setTheme
  // answers with an error.
  Json nobody = call("settings.getAccess");
  EXPECT_EQ(nobody["signedIn"], false);
  EXPECT_TRUE(allowed(nobody).empty());
  EXPECT_EQ(nobody["owner"], false);
}

// The owner's own controls follow the unrestricted roles, not "admin": an
// admin or a manager holding every key is still not the owner.
TEST_F(SettingsCommandsTest, OwnerFlagIsTheUnrestrictedRoles) {
  // Case does not matter, as SUPER_ADMIN shows, but spelling does: "store owner" with a space is
  // not the role store_owner.
  const std::pair<const char*, bool> cases[] = {
      {"store_owner", true}, {"SUPER_ADMIN", true}, {"admin", false}, {"manager", false}, {"store owner", false}};
  for (const auto& [role, owner] : cases) {
    db.setCurrentUser(Json{{"id", "u9"}, {"role", role}, {"store_id", nullptr}});
    EXPECT_EQ(call("settings.getAccess")["owner"], owner) << role;
  }
}

}  // namespace
}  // namespace kelvane::settings
