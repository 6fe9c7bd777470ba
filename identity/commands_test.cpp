// The identity commands through the command table, as the page and the CLI
// reach them: the permission check on data-changing commands, the limits on
// managing staff, and what stays off the page.
#include <gtest/gtest.h>

#include "api/command_table.h"
#include "identity/permission_groups.h"
#include "identity/test_fixture.h"
#include "platform/fakes/fake_http.h"
#include "sync/api_client.h"

namespace kelvane::identity {
namespace {

using api::Caller;
using api::CallContext;
using testing::hashed;

// Each test starts with one store, its seeded groups and three users: `owner` with no store or
// group, and `mgr` and `cash` in the default groups of their roles. SetUp signs nobody in, so a
// test that needs a session picks its user itself.
struct CommandsTest : testing::IdentityTest {
  api::CommandTable table = api::buildCommandTable();
  // Both contexts share one database, and with it the signed-in user, so calls through them differ
  // in the caller alone.
  CallContext page{db, Caller::Page};
  CallContext support{db, Caller::Support};

  // The base SetUp runs first because the lines after it write to the database. The groups are
  // seeded before the users, as `mgr` and `cash` refer to them by id.
  void SetUp() override {
    IdentityTest::SetUp();
    addStore("s1");
    db.setActiveStoreId("s1");
    ensurePermissionGroupsSeeded(db);
    addUser("owner", "olu", hashed("1111"), "store_owner", nullptr);
    addUser("mgr", "mia", hashed("2222"), "manager", "s1",
            Json{{"permission_group_id", defaultPermissionGroupId("s1", "manager")}});
    addUser("cash", "cal", hashed("3333"), "sales_staff", "s1",
            Json{{"permission_group_id", defaultPermissionGroupId("s1", "sales_staff")}});
  }
  Json call(const std::string& command, const Json& args, CallContext& ctx) { return table.call(ctx, command, args); }
  Json call(const std::string& command, const Json& args = Json::object()) { return call(command, args, page); }
  // Puts the users row straight into the session without going through identity.login, so a test
  // needs neither a PIN nor a lockout record to act as someone.
  void signInAs(const std::string& id) { db.setCurrentUser(row("users", id)); }
  // Builds a whole expected result, so comparing with it covers the code and the message together.
  // An error that also names a field needs errorResult with its third argument.
  static Json error(ErrorCode code, const std::string& message) { return api::CommandTable::errorResult(code, message); }
};

TEST_F(CommandsTest, DataChangingCommandsNeedTheSignedInUsersPermission) {
  Json newUser = {{"data",
                   {{"first_name", "New"}, {"last_name", "Hire"}, {"username", "newbie"}, {"pin", "5555"},
                    {"permission_group_id", defaultPermissionGroupId("s1", "sales_staff")}}}};
  // The message ends in the missing permission's key, so each comparison also pins which
  // permission a command asks for: manage_staff to create or delete a user,
  // manage_roles_permissions to toggle a group's permission.
  const Json refusal = error(ErrorCode::PermissionDenied, "You do not have permission to do this (manage_staff)");
  EXPECT_EQ(call("identity.createUser", newUser), refusal);  // nobody signed in
  signInAs("cash");
  EXPECT_EQ(call("identity.createUser", newUser), refusal);
  EXPECT_EQ(call("identity.deleteUser", Json{{"id", "mgr"}}), refusal);
  EXPECT_EQ(call("permissions.toggle", Json{{"groupId", defaultPermissionGroupId("s1", "sales_staff")},
                                            {"key", "apply_discounts"}}),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (manage_roles_permissions)"));
  // A refusal in the result would not show a row written before the check, so the table is counted
  // as well.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE username = 'newbie'"), 0);

  // The CLI is held to the same rule.
  EXPECT_EQ(call("identity.createUser", newUser, support), refusal);

  // The payload that was refused three times now goes through unchanged, which shows that the
  // refusals came from the caller's permissions and not from the data.
  signInAs("mgr");
  Json created = call("identity.createUser", newUser);
  ASSERT_TRUE(created.contains("id")) << created;
  EXPECT_EQ(row("users", created["id"])["username"], "newbie");
}

TEST_F(CommandsTest, StaffAddedFromTheRosterNeedAPin) {
  signInAs("owner");
  const Json refusal =
      api::CommandTable::errorResult(ErrorCode::InvalidArgument, "PIN must be at least 4 digits", "pin");
  const Json form = {{"first_name", "No"}, {"last_name", "Pin"}, {"username", "nopin"},
                     {"permission_group_id", defaultPermissionGroupId("s1", "sales_staff")}};
  // A form can leave the PIN out or send it as null. These are different JSON values, and both
  // have to end in the same refusal, tied to the `pin` field.
  Json withNull = form;
  withNull["pin"] = nullptr;
  for (const Json& data : {form, withNull})
    EXPECT_EQ(call("identity.createUser", Json{{"data", data}}), refusal) << data;
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE username = 'nopin'"), 0);
}

TEST_F(CommandsTest, TheRoleComesFromTheStoredRowNotFromTheSession) {
  // A session that claims more than the users row holds gains nothing.
  db.setCurrentUser(Json{{"id", "cash"}, {"role", "store_owner"}});
  // The session says store_owner, but the stored row of `cash` says sales_staff, and that role's
  // group lacks manage_staff. A check that trusted the session's role would answer true here.
  EXPECT_EQ(call("identity.hasPermission", Json{{"permission", "manage_staff"}}), (Json{{"granted", false}}));
  EXPECT_EQ(call("identity.deleteUser", Json{{"id", "mgr"}})["error"]["code"], "permission_denied");
  // A group change on another till applies at once.
  db.execute("UPDATE permission_groups SET permissions = '[\"manage_staff\"]' WHERE id = ?",
             Json::array({defaultPermissionGroupId("s1", "sales_staff")}));
  // Given a list and no mode, one held permission is enough: the group now has manage_staff but
  // not factory_reset, and the answer is true.
  EXPECT_EQ(call("identity.hasPermission", Json{{"permission", Json::array({"factory_reset", "manage_staff"})}}),
            (Json{{"granted", true}}));
  // The same list with mode "all" is refused for the missing factory_reset.
  EXPECT_EQ(call("identity.hasPermission",
                 Json{{"permission", Json::array({"factory_reset", "manage_staff"})}, {"mode", "all"}}),
            (Json{{"granted", false}}));
}

// The row and its group are read together; what each check falls back to
// when one of them is gone stays as it was.
TEST_F(CommandsTest, ADeletedGroupFallsBackToTheRolesDefaultsAndADeletedRowToTheSession) {
  signInAs("cash");
  db.execute("UPDATE permission_groups SET _deleted = 1 WHERE id = ?", Json::array({defaultPermissionGroupId("s1", "sales_staff")}));
  // With the group marked deleted, the answers come from the defaults of the row's role:
  // sales_staff includes hold_sales but not manage_staff.
  EXPECT_EQ(call("identity.hasPermission", Json{{"permission", "hold_sales"}}), (Json{{"granted", true}}));
  EXPECT_EQ(call("identity.hasPermission", Json{{"permission", "manage_staff"}}), (Json{{"granted", false}}));
  // The grant scope does not use those defaults. The cashier still holds hold_sales for its own
  // work, yet has no permission it could pass on to others.
  EXPECT_EQ(call("permissions.grantScope"),
            (Json{{"unrestricted", false}, {"ownPermissions", Json::array()}, {"ownGroupId", nullptr}}));

  db.execute("UPDATE users SET _deleted = 1 WHERE id = 'cash'");
  // The session is given a role that differs from the deleted row's, so the result tells the two
  // sources apart: sales_staff would be refused manage_staff, manager is granted it.
  db.setCurrentUser(Json{{"id", "cash"}, {"role", "manager"}});
  EXPECT_EQ(call("identity.hasPermission", Json{{"permission", "manage_staff"}}), (Json{{"granted", true}}));
  EXPECT_EQ(call("settings.getAccess")["isAdmin"], true);
}

// Two separate limits are tested. One is on what the manager gives away, by group or by role; the
// other is on whom it changes, judged by what the target already holds.
TEST_F(CommandsTest, AManagerCannotHandOutOrTouchMoreThanItHolds) {
  signInAs("mgr");
  const Json cannotGrant = error(ErrorCode::PermissionDenied,
                                 "You can't grant a permission you don't hold yourself - ask the store owner to change this.");
  const Json cannotTouch =
      error(ErrorCode::PermissionDenied,
            "You can't change a staff member who holds permissions you don't hold yourself - ask the store owner to "
            "make this change.");
  struct Case {
    const char* name;
    const char* command;
    Json args;
    Json expected;
  };
  // The cases run one after another on the same database without a reset, which works because each
  // must leave it unchanged. The role "STORE_OWNER" is in capitals to show that its spelling does
  // not get it past the limit.
  const Case cases[] = {
      // The group decides the role: a role given beside it gains nothing.
      {"the Admin group", "identity.createUser",
       {{"data", {{"first_name", "B"}, {"last_name", "O"}, {"username", "boss"}, {"pin", "5555"}, {"role", "sales_staff"},
                  {"permission_group_id", defaultPermissionGroupId("s1", "admin")}}}},
       cannotGrant},
      {"an owner account", "identity.updateUser", {{"id", "cash"}, {"data", {{"role", "STORE_OWNER"}}}}, cannotGrant},
      {"promoting a cashier", "identity.updateUser", {{"id", "cash"}, {"data", {{"role", "admin"}}}}, cannotGrant},
      {"the owner's PIN", "identity.updateUser", {{"id", "owner"}, {"data", {{"pin", "9999"}}}}, cannotTouch},
      {"deleting the owner", "identity.deleteUser", {{"id", "owner"}}, cannotTouch},
      {"deactivating the owner", "identity.setUserActive", {{"id", "owner"}, {"active", false}}, cannotTouch},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.expected) << c.name;
  // The results alone cannot prove that nothing was written, so the rows are read back: the
  // owner's old PIN still matches, the cashier kept its role and `boss` was not created.
  EXPECT_TRUE(pinMatches("1111", row("users", "owner")["pin"]));
  EXPECT_EQ(row("users", "cash")["role"], "sales_staff");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE username = 'boss'"), 0);

  // Within its scope it manages staff as usual.
  EXPECT_EQ(call("identity.updateUser", Json{{"id", "cash"}, {"data", {{"pin", "4444"}}}}),
            (Json{{"success", true}, {"pinChanged", true}}));
  EXPECT_EQ(call("identity.setUserActive", Json{{"id", "cash"}, {"active", false}}), (Json{{"success", true}}));
  // The command takes a JSON boolean, while the column holds the integer 0.
  EXPECT_EQ(row("users", "cash")["is_active"], 0);

  // The owner may do what the manager may not.
  signInAs("owner");
  // This is the change the manager was refused above. `pinChanged` is false because the data
  // carries no PIN, unlike the manager's own update of the same user.
  EXPECT_EQ(call("identity.updateUser", Json{{"id", "cash"}, {"data", {{"role", "admin"}}}}),
            (Json{{"success", true}, {"pinChanged", false}}));
}

// The owner is signed in because it passes the limits that stop a manager, so these refusals must
// come from the account itself. Each command has its own message, and an id without a row gives
// NotFound instead.
TEST_F(CommandsTest, TheBootstrapAdministratorCannotBeEditedDeactivatedOrDeleted) {
  addUser("default-admin", "admin", hashed("1111"), "admin", nullptr);
  signInAs("owner");
  EXPECT_EQ(call("identity.updateUser", Json{{"id", "default-admin"}, {"data", {{"first_name", "X"}}}}),
            error(ErrorCode::PermissionDenied, "Default admin cannot be edited"));
  EXPECT_EQ(call("identity.setUserActive", Json{{"id", "default-admin"}, {"active", false}}),
            error(ErrorCode::PermissionDenied, "Default admin cannot be deactivated"));
  EXPECT_EQ(call("identity.deleteUser", Json{{"id", "default-admin"}}),
            error(ErrorCode::PermissionDenied, "Default admin cannot be deleted"));
  EXPECT_EQ(call("identity.deleteUser", Json{{"id", "ghost"}}), error(ErrorCode::NotFound, "User not found"));
}

TEST_F(CommandsTest, SignInFromThePageNeedsASecretAndReportsTheSessionUser) {
  // A missing secret is an ordinary failed sign-in, not an error result, and an empty one is
  // treated alike. The session must still be null after both.
  EXPECT_EQ(call("identity.login", Json{{"identifier", "cal"}}),
            (Json{{"signedIn", false}, {"user", nullptr}, {"inspection", false}}));
  EXPECT_EQ(call("identity.login", Json{{"identifier", "cal"}, {"secret", ""}})["signedIn"], false);
  EXPECT_TRUE(db.getCurrentUser().is_null());

  // The identifier is matched without regard to case: "CAL" finds the user `cal`.
  Json signedIn = call("identity.login", Json{{"identifier", "CAL"}, {"secret", "3333"}});
  EXPECT_EQ(signedIn["signedIn"], true);
  EXPECT_EQ(signedIn["user"]["id"], "cash");
  // The stored PIN hash must not reach the page, so the key has to be absent altogether.
  EXPECT_FALSE(signedIn["user"].contains("pin"));
  // Asks through a second command, which shows that login stored the session and did not just
  // describe it in its answer.
  Json state = call("identity.currentUser");
  EXPECT_EQ(state["user"]["username"], "cal");
  EXPECT_EQ(state["isAuthenticated"], true);
  EXPECT_EQ(state["canProcessSales"], true);
  EXPECT_EQ(state["isAdmin"], false);
  EXPECT_EQ(state["permissionGroup"]["id"], defaultPermissionGroupId("s1", "sales_staff"));

  // The digits are right but sent as a number. The secret is not converted to text; a wrong type
  // is an invalid argument, unlike the missing secret above.
  EXPECT_EQ(call("identity.login", Json{{"identifier", "cal"}, {"secret", 3333}})["error"]["code"], "invalid_argument");
  EXPECT_EQ(call("identity.logout"), (Json{{"success", true}}));
  EXPECT_EQ(call("identity.currentUser")["isAuthenticated"], false);
}

TEST_F(CommandsTest, PinHelpersServeSupportOnly) {
  EXPECT_EQ(call("identity.hashPin", Json{{"pin", "1234"}}),
            error(ErrorCode::PermissionDenied, "Command identity.hashPin is not allowed from the page"));
  EXPECT_EQ(call("identity.pinMatches", Json{{"entered", "1234"}, {"stored", "1234"}})["error"]["code"],
            "permission_denied");
  std::string hash = call("identity.hashPin", Json{{"pin", "1234"}}, support)["hash"];
  // Only the bcrypt prefix (version 2b, cost 10) is compared, because the salt makes the rest
  // differ between runs. The full hash is checked by matching it against the right PIN and one
  // that differs in its last digit.
  EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
  EXPECT_EQ(call("identity.pinMatches", Json{{"entered", "1234"}, {"stored", hash}}, support), (Json{{"matches", true}}));
  EXPECT_EQ(call("identity.pinMatches", Json{{"entered", "1235"}, {"stored", hash}}, support), (Json{{"matches", false}}));
}

TEST_F(CommandsTest, GroupEditingGoesThroughTheGrantLimits) {
  // A supervisor group that may edit roles but holds little else.
  db.execute("INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions) VALUES "
             "('sup', 's1', 'Supervisor', 'manager', '[\"manage_roles_permissions\",\"process_sales\",\"hold_sales\"]')");
  // Her role is manager, but the `sup` group decides what she holds: three permissions, far fewer
  // than the role's name suggests.
  addUser("s", "sue", hashed("5555"), "manager", "s1", Json{{"permission_group_id", "sup"}});
  signInAs("s");
  std::string cashiers = defaultPermissionGroupId("s1", "sales_staff");
  // Refused even though she would be giving up a permission: her own group is closed to her.
  EXPECT_EQ(call("permissions.toggle", Json{{"groupId", "sup"}, {"key", "manage_roles_permissions"}, {"on", false}}),
            error(ErrorCode::PermissionDenied, kOwnAccessMessage));
  // She holds hold_sales herself and is only switching it off, but the group is judged as a whole,
  // not by the key being changed.
  EXPECT_EQ(call("permissions.toggle", Json{{"groupId", cashiers}, {"key", "hold_sales"}, {"on", false}}),
            error(ErrorCode::PermissionDenied, kGroupNotEditableMessage));  // cashiers hold more than sue

  Json created = call("permissions.saveGroup",
                      Json{{"group", {{"name", "Floor"}, {"based_on_role", "sales_staff"}, {"permissions", {"hold_sales"}}}}});
  ASSERT_TRUE(created["id"].is_string()) << created;
  // A group with an id is updated, one without is created. Having created this group does not let
  // her add factory_reset, which she lacks.
  EXPECT_EQ(call("permissions.saveGroup", Json{{"group", {{"id", created["id"]}, {"permissions", {"factory_reset"}}}}}),
            error(ErrorCode::PermissionDenied, kCannotGrantMessage));
  Json saved = call("permissions.saveGroup",
                    Json{{"group", {{"id", created["id"]}, {"name", "Floor staff"}, {"permissions", {"process_sales"}}}}});
  EXPECT_EQ(saved, (Json{{"id", created["id"]}}));
  Json group = getPermissionGroup(db, created["id"]);
  // The saved list replaces the old one, so hold_sales is gone. In nlohmann::json, braces around a
  // single string make an array of one element, not a string.
  EXPECT_EQ(group["permissions"], Json{"process_sales"});
  EXPECT_EQ(group["name"], "Floor staff");

  Json scope = call("permissions.grantScope");
  EXPECT_EQ(scope["unrestricted"], false);
  EXPECT_EQ(scope["ownGroupId"], "sup");
  Json groups = call("permissions.listGroups")["groups"];
  // Five seeded groups, `sup` and the group created above.
  EXPECT_EQ(groups.size(), 7u);

  // The editor's cells say, before anything is sent, what the commands above
  // refused or accepted.
  auto cell = [&](const Json& id, const std::string& key) {
    // `g` is const, so operator[] inserts nothing and the cell has to exist. A group that is not
    // listed gives null below, which fails the comparison.
    for (const Json& g : groups)
      if (g["id"] == id) return g["cells"][key];
    return Json();
  };
  EXPECT_EQ(cell("sup", "manage_roles_permissions"), (Json{{"editable", false}, {"lockReason", kOwnAccessMessage}}));
  EXPECT_EQ(cell(cashiers, "hold_sales"), (Json{{"editable", false}, {"lockReason", kGroupNotEditableMessage}}));
  EXPECT_EQ(cell(created["id"], "factory_reset"), (Json{{"editable", false}, {"lockReason", kCannotGrantMessage}}));
  EXPECT_EQ(cell(created["id"], "process_sales"), (Json{{"editable", true}, {"lockReason", nullptr}}));
}

TEST_F(CommandsTest, GuardsAreDataForTheSignedInUser) {
  signInAs("cash");
  Json guards = call("permissions.guards");
  // The routes are checked by position, so reordering the guard list means changing these indexes
  // too.
  EXPECT_EQ(guards["routes"][0]["path"], "/procurement/new");
  EXPECT_EQ(guards["routes"][0]["allowed"], false);
  EXPECT_EQ(guards["routes"][2]["allowed"], true);  // expenses, open to sales staff
  EXPECT_EQ(guards["navigation"].back()["path"], "/reports?tab=daily_close");
  // A tab the user may not open resolves to another one instead of an error, and the answer
  // depends on the user: "appearance" for the cashier, "business-info" for the manager.
  EXPECT_EQ(call("permissions.resolveSettingsTab", Json{{"tab", "store"}}), (Json{{"tab", "appearance"}}));
  signInAs("mgr");
  EXPECT_EQ(call("permissions.resolveSettingsTab", Json{{"tab", "store"}}), (Json{{"tab", "business-info"}}));
  EXPECT_EQ(call("permissions.catalog")["version"], 3);
}

TEST_F(CommandsTest, CloudBackedCommandsUseTheCallsCloudClient) {
  // The `page` context carries no cloud client, so the command reports a failed connection as a
  // plain result with success false.
  EXPECT_EQ(call("identity.linkWithRelinkCode", Json{{"code", "ABCD2345"}}),
            (Json{{"success", false}, {"message", "Failed to connect to cloud"}}));

  platform::FakeHttpClient http;
  // Background tasks run inline, so their work is done before the call returns and none outlives
  // the local `http` and `cloud`.
  sync::ApiClient cloud(sync::ApiClientSetup{.ports = platform.ports(), .http = http,
                                             .background = [](std::function<void()> task) { task(); }});
  cloud.setBaseURL("https://cloud.test/api/v1");
  http.on("POST", "/app/relink-code/consume",
          [](const platform::HttpRequest&) { return platform::FakeHttpClient::json(200, {{"token", "till-token"}}); });
  CallContext linked{db, Caller::Page, &cloud};
  // The code is accepted in lower case and with a space in it, as a person might type it.
  EXPECT_EQ(call("identity.linkWithRelinkCode", Json{{"code", "abcd 2345"}}, linked),
            (Json{{"success", true}, {"message", "Till re-linked to Kelvane Cloud!"}}));
  // The token from the response ends up in the client the context points to, and that same context
  // then reports the till as linked.
  EXPECT_EQ(cloud.getToken(), "till-token");
  EXPECT_EQ(call("identity.currentUser", Json::object(), linked)["isCloudLinked"], true);
}

}  // namespace
}  // namespace kelvane::identity
