// The staff roster through the command table, as the Staff screen reaches
// it: the rows' derived fields and per-row actions, the CSV export, the add /
// edit form's checks in their order, and the refusals that keep the roster
// sound (taken username, a group of another store, the last administrator).
#include "identity/staff_roster.h"

#include <gtest/gtest.h>

#include "api/command_table.h"
#include "identity/permission_groups.h"
#include "identity/test_fixture.h"
#include "identity/users.h"
#include "platform/time_text.h"

namespace kelvane::identity {
namespace {

using api::Caller;
using api::CallContext;
using testing::hashed;

// Runs roster commands through a real command table against a test database and compares whole
// answers, then often the stored rows too, so a refusal that still wrote something would show.
// SetUp leaves two stores with seeded groups, s1 active, and "boss" signed in as the only
// administrator; the tests add further users on top of that. The helpers build valid input and
// expected errors, so that a test spells out only the part it is about. Counts of users in the
// tests include boss.
struct StaffRosterTest : testing::IdentityTest {
  api::CommandTable table = api::buildCommandTable();
  CallContext page{db, Caller::Page};

  void SetUp() override {
    IdentityTest::SetUp();
    addStore("s1");
    addStore("s2");
    db.setActiveStoreId("s1");
    // Seeding takes no store argument, so the active store is switched before each call and put
    // back to s1 afterwards. The tests rely on s1 being active when they name no store.
    ensurePermissionGroupsSeeded(db);
    db.setActiveStoreId("s2");
    ensurePermissionGroupsSeeded(db);
    db.setActiveStoreId("s1");
    addUser("boss", "boss", hashed("1111"), "admin", "s1");
    // The user is read back from the table, so the session holds the full stored row and not just
    // the values given above.
    db.setCurrentUser(row("users", "boss"));
  }
  Json call(const std::string& command, const Json& args = Json::object()) { return table.call(page, command, args); }
  // Expected errors are built by the table's own errorResult, so code, message and field are
  // compared together in the shape the page receives.
  static Json error(ErrorCode code, const std::string& message, const std::string& field = "") {
    return api::CommandTable::errorResult(code, message, field);
  }
  // The id is derived from store and role, so a test can name a seeded group of either store
  // without a query.
  std::string cashierGroup(const std::string& store = "s1") { return defaultPermissionGroupId(store, "sales_staff"); }
  // A complete form that passes checkStaffForm on its own. `extra` is merged last, so it can
  // replace a default, such as the group, as well as add a field. The result is already wrapped in
  // "data", as createUser takes it.
  Json newCashier(const std::string& username, Json extra = Json::object()) {
    Json data = {{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", username},
                 {"pin", "4321"},       {"permission_group_id", cashierGroup()}};
    data.update(extra);
    return Json{{"data", data}};
  }
  // Fetches the roster anew each time, so it reflects writes made just before. It covers the
  // active store's roster only and gives null for an id that is not in it.
  Json rosterRow(const std::string& id) {
    Json roster = call("identity.getUsers");
    for (const Json& r : roster["users"])
      if (r["id"] == id) return r;
    return nullptr;
  }
};

TEST(StaffCsvCell, GuardsFormulasAndQuotesAsSpreadsheetsRead) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Ada", "Ada"},
      {"", ""},
      {"=cmd|' /C calc'!A0", "\t=cmd|' /C calc'!A0"},
      {"+2", "\t+2"},
      {"-1", "\t-1"},
      {"@SUM(A1)", "\t@SUM(A1)"},
      {"a=b", "a=b"},  // only a leading sign starts a formula
      {"Obi, Ada", "\"Obi, Ada\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=1,2", "\"\t=1,2\""},  // guarded first, then quoted: the tab stays inside the quotes
  };
  // The input is printed on failure because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(csvCell(c.in), c.out) << c.in;
}

TEST_F(StaffRosterTest, ExportWritesEveryRosterRowSpreadsheetSafe) {
  // Both the name and the e-mail start with a formula sign, which shows that the guard works on
  // each cell and not just on the first.
  addUser("u1", "eq", hashed("2222"), "sales_staff", "s1",
          Json{{"first_name", "=cmd|' /C calc'!A0"}, {"last_name", "X"}, {"email", "@evil.example"},
               {"created_at", "2026-03-04T10:00:00.000Z"}});
  // Quotes, a comma and a line break in a single name; the user is inactive and must still be
  // listed, as Inactive.
  addUser("u2", "quoted", hashed("2222"), "sales_staff", "s1",
          Json{{"first_name", "Ngozi \"Nini\""}, {"last_name", "Obi, Jr.\nSecond"}, {"is_active", 0},
               {"created_at", "2026-03-05T10:00:00.000Z"}});
  // Belongs to s2 only, so it must not appear in the export of s1.
  addUser("u3", "elsewhere", hashed("2222"), "sales_staff", "s2");

  Json answer = call("identity.exportStaffCsv");
  EXPECT_EQ(answer["fileName"], "staff-list-" + platform::utcDate(platform.clock.nowMs()) + ".csv");
  // boss comes first as a main account, by its admin role; the other two follow by first name, "="
  // sorting before "N". The role column holds the label, hence "sales staff" without the
  // underscore. Boss has no e-mail, which leaves an empty cell between two commas.
  EXPECT_EQ(answer["csv"],
            "Name,Username,Email,Role,Status,Created\r\n"
            "First boss Last,boss,,admin,Active,2026-01-01\r\n"
            "\t=cmd|' /C calc'!A0 X,eq,\t@evil.example,sales staff,Active,2026-03-04\r\n"
            "\"Ngozi \"\"Nini\"\" Obi, Jr.\nSecond\",quoted,,sales staff,Inactive,2026-03-05\r\n");

  // The file lists every e-mail: only for those who manage staff.
  addUser("cash", "cal", hashed("3333"), "sales_staff", "s1", Json{{"permission_group_id", cashierGroup()}});
  // The same command is repeated as a cashier: the refusal comes from the command table, since
  // exportStaffCsv itself checks no permission.
  db.setCurrentUser(row("users", "cash"));
  EXPECT_EQ(call("identity.exportStaffCsv"),
            error(ErrorCode::PermissionDenied, "You do not have permission to do this (manage_staff)"));
}

TEST_F(StaffRosterTest, RowsCarryTheirBadgesAndWhatMayBeDoneWithThem) {
  // The first names run against the order of insertion (Zed, Yemi, Xavi), so a roster that merely
  // kept the insertion order would fail below.
  addUser(kDefaultAdminId, "admin", hashed("1234"), "admin", nullptr, Json{{"first_name", "Zed"}});
  addUser("owner", "olu", nullptr, "store_owner", nullptr, Json{{"first_name", "Yemi"}});
  addUser("n1", "nostore", "", "manager", nullptr, Json{{"first_name", "Xavi"}});
  addUser("a1", "amy", hashed("2222"), "sales_staff", "s1",
          Json{{"first_name", "Amy"}, {"permission_group_id", cashierGroup()}});
  addUser("b1", "bea", "", "specialist", "s1", Json{{"first_name", "Bea"}});
  // Neither a group nor a role, which is the only way to reach the "Staff" label.
  addUser("c1", "cy", "", "", "s1", Json{{"first_name", "Cy"}, {"role", nullptr}});
  addUser("o1", "other", hashed("2222"), "sales_staff", "s2");

  Json roster = call("identity.getUsers");
  std::vector<std::string> order;
  for (const Json& r : roster["users"]) order.push_back(r["id"]);
  // Main accounts first (no store or role admin), each part by first name.
  EXPECT_EQ(order, (std::vector<std::string>{"boss", "n1", "owner", kDefaultAdminId, "a1", "b1", "c1"}));
  // All seven rows are active, so activeNow is 7; totalStaff is getStaffCount's own figure and is
  // not meant to equal the number of rows.
  EXPECT_EQ(roster["summary"], (Json{{"totalStaff", 6}, {"activeNow", 7}, {"systemRoles", 5}}));
  EXPECT_EQ(roster["roles"][3], (Json{{"value", "sales_staff"}, {"label", "Sales Staff / Cashier"}}));

  // Each expected reason also fixes its flag: a null reason means the action is allowed. Several
  // administrators are active here, so the last-administrator reason plays no part in these rows.
  struct Expect {
    std::string id;
    bool main;
    std::string pin, group;
    Json editReason, deactivateReason, deleteReason;
  } cases[] = {
      {kDefaultAdminId, true, "PIN set", "admin", "Default admin cannot be edited", "Default admin cannot be deactivated",
       "Default admin cannot be deleted"},
      {"n1", true, "No PIN", "manager", nullptr, nullptr, "The main account cannot be deleted"},
      {"a1", false, "PIN set", "Sales Staff", nullptr, nullptr, nullptr},
      {"b1", false, "No PIN", "specialist", nullptr, nullptr, nullptr},
      {"c1", false, "No PIN", "Staff", nullptr, nullptr, nullptr},
  };
  for (const Expect& e : cases) {
    Json r = rosterRow(e.id);
    // Stops the test when the row is missing, since the checks below would otherwise read from
    // null.
    ASSERT_FALSE(r.is_null()) << e.id;
    EXPECT_EQ(r["mainAccount"], e.main) << e.id;
    EXPECT_EQ(r["pinBadge"], e.pin) << e.id;
    EXPECT_EQ(r["groupLabel"], e.group) << e.id;
    EXPECT_EQ(r["editReason"], e.editReason) << e.id;
    EXPECT_EQ(r["editable"], e.editReason.is_null()) << e.id;
    EXPECT_EQ(r["deactivateReason"], e.deactivateReason) << e.id;
    EXPECT_EQ(r["deactivatable"], e.deactivateReason.is_null()) << e.id;
    EXPECT_EQ(r["deleteReason"], e.deleteReason) << e.id;
    EXPECT_EQ(r["deletable"], e.deleteReason.is_null()) << e.id;
    // The stored PIN must not reach the page; pinBadge is all it learns.
    EXPECT_FALSE(r.contains("pin")) << e.id;
  }

  // Users without a store and administrators work in every store.
  Json other = call("identity.getUsers", Json{{"storeId", "s2"}});
  std::vector<std::string> there;
  for (const Json& r : other["users"]) there.push_back(r["id"]);
  EXPECT_EQ(there, (std::vector<std::string>{"boss", "n1", "owner", kDefaultAdminId, "o1"}));
  // "All Stores": every store's staff, whatever the active store.
  EXPECT_EQ(call("identity.getUsers", Json{{"allStores", true}})["users"].size(), 8u);
}

TEST_F(StaffRosterTest, TheFormIsCheckedInItsOrderAndChangesNothingWhenRefused) {
  const std::string required = "Please fill in all required fields";
  // Each case is valid up to the field it tests, so the answer shows which check comes first. The
  // group "g" does not exist, yet the PIN is what gets reported: the form is checked before the
  // group is looked up.
  struct Case {
    Json data;
    std::string field, message;
  } cases[] = {
      {{{"last_name", "Obi"}, {"username", "x"}}, "first_name", required},
      {{{"first_name", "Ada"}, {"last_name", " "}, {"username", "x"}}, "last_name", required},
      // A missing name is reported before a missing group or PIN.
      {{{"first_name", "Ada"}, {"last_name", "Obi"}}, "username", required},
      {{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "x"}, {"pin", "12"}}, "permission_group_id",
       "Please select a Group for this staff member"},
      {{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "x"}, {"permission_group_id", "g"}}, "pin",
       "PIN must be at least 4 digits"},
      {{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "x"}, {"permission_group_id", "g"}, {"pin", "123"}},
       "pin", "PIN must be at least 4 digits"},
      {{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "x"}, {"permission_group_id", "g"}, {"pin", "12a4"}},
       "pin", "PIN must be at least 4 digits"},
      {{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "x"}, {"permission_group_id", "g"}, {"pin", "12345"}},
       "pin", "PIN must be exactly 4 digits"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("identity.createUser", Json{{"data", c.data}}),
              error(ErrorCode::InvalidArgument, c.message, c.field))
        << c.data;
  // Only boss is left, so none of the refused forms created a user.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users"), 1);

  // On edit a blank PIN keeps the PIN; only the fields given are checked.
  Json created = call("identity.createUser", newCashier("ada"));
  ASSERT_TRUE(created.contains("id")) << created;
  std::string id = created["id"];
  // Kept as stored, to show that the edit with a blank PIN leaves the very same value and does not
  // store a new one.
  std::string pinBefore = row("users", id)["pin"];
  EXPECT_EQ(call("identity.updateUser", Json{{"id", id}, {"data", {{"email", "ada@shop.ng"}, {"pin", ""}}}}),
            (Json{{"success", true}, {"pinChanged", false}}));
  EXPECT_EQ(row("users", id)["pin"], pinBefore);
  // A field that is given but empty is refused on edit too, unlike the PIN above.
  EXPECT_EQ(call("identity.updateUser", Json{{"id", id}, {"data", {{"first_name", ""}}}}),
            error(ErrorCode::InvalidArgument, required, "first_name"));
  EXPECT_EQ(call("identity.updateUser", Json{{"id", id}, {"data", {{"pin", "9876"}}}}),
            (Json{{"success", true}, {"pinChanged", true}}));
  // The typed digits are checked through pinMatches, because the column holds a hashed value.
  EXPECT_TRUE(pinMatches("9876", row("users", id)["pin"]));
}

TEST_F(StaffRosterTest, TheGroupDecidesTheRoleAndMustBelongToTheUsersStore) {
  // The form asks for manager but picks the auditor group, so the two disagree on purpose and the
  // group has to win.
  Json created = call("identity.createUser",
                      newCashier("ada", {{"role", "manager"}, {"permission_group_id",
                                                               defaultPermissionGroupId("s1", "auditor")}}));
  ASSERT_TRUE(created.contains("id")) << created;
  Json stored = row("users", created["id"]);
  EXPECT_EQ(stored["role"], "auditor");
  // The form named no store; the new user ends up in the active one.
  EXPECT_EQ(stored["store_id"], "s1");

  const Json otherStore = error(ErrorCode::Conflict, "That group belongs to another store", "permission_group_id");
  // On create there is no stored row, so the group is compared with the active store s1; the
  // update below compares it with the store of the saved user. Both must give the same conflict.
  EXPECT_EQ(call("identity.createUser", newCashier("bob", {{"permission_group_id", cashierGroup("s2")}})), otherStore);
  EXPECT_EQ(call("identity.updateUser",
                 Json{{"id", created["id"]}, {"data", {{"permission_group_id", cashierGroup("s2")}}}}),
            otherStore);
  EXPECT_EQ(call("identity.createUser", newCashier("bob", {{"permission_group_id", "nope"}})),
            error(ErrorCode::NotFound, "That group no longer exists.", "permission_group_id"));
  // The refused update left the earlier group in place, and neither refused create left a "bob"
  // behind.
  EXPECT_EQ(row("users", created["id"])["permission_group_id"], defaultPermissionGroupId("s1", "auditor"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE username = 'bob'"), 0);
}

TEST_F(StaffRosterTest, ATakenUsernameOrEmailIsRefusedAsATakenUsername) {
  ASSERT_TRUE(call("identity.createUser", newCashier("ada", {{"email", "ada@shop.ng"}})).contains("id"));
  const Json taken = error(ErrorCode::Conflict, "Username already exists");
  // Spaces around the name and a difference in case do not make it a new username.
  EXPECT_EQ(call("identity.createUser", newCashier(" ADA ")), taken);
  // The e-mail column is unique too; the storage's refusal must not reach
  // the screen as an internal failure.
  EXPECT_EQ(call("identity.createUser", newCashier("ada2", {{"email", "ada@shop.ng"}})), taken);
  // boss and the first ada; neither refused create added a row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users"), 2);
}

TEST_F(StaffRosterTest, TheLastAdministratorIsNeitherDemotedNorDeactivatedNorDeleted) {
  const Json last =
      error(ErrorCode::Conflict, "The last active administrator cannot be demoted, deactivated or deleted");
  addUser("a2", "second", hashed("2222"), "admin", "s1");
  // Set directly in the table, so the starting state does not depend on the commands under test.
  // boss is now the only active administrator.
  db.execute("UPDATE users SET is_active = 0 WHERE id = 'a2'");  // an inactive admin does not count

  // The request carries no role at all. The demotion shows only once the cashier group has been
  // turned into its role, so this also covers the order of those two steps.
  EXPECT_EQ(call("identity.updateUser", Json{{"id", "boss"}, {"data", {{"permission_group_id", cashierGroup()}}}}), last);
  EXPECT_EQ(call("identity.setUserActive", Json{{"id", "boss"}, {"active", false}}), last);
  // The reason on the row must be the same text as the command's refusal, so the screen announces
  // exactly what the command would answer.
  EXPECT_EQ(rosterRow("boss")["deactivateReason"], last["error"]["message"]);
  EXPECT_EQ(row("users", "boss")["role"], "admin");
  EXPECT_EQ(row("users", "boss")["is_active"], 1);

  // A store owner elsewhere is an administrator too: the deletion of a
  // store's own owner is then allowed.
  addUser("own", "owner", hashed("5555"), "store_owner", "s1");
  // With boss still active, removing this administrator leaves one, which is enough.
  EXPECT_EQ(call("identity.deleteUser", Json{{"id", "own"}}), (Json{{"success", true}}));
  EXPECT_EQ(call("identity.setUserActive", Json{{"id", "a2"}, {"active", true}}), (Json{{"success", true}}));
  // Accepted now because a2 was made active in the step before; with the two steps swapped, boss
  // would be the last one again and the call would be refused.
  EXPECT_EQ(call("identity.setUserActive", Json{{"id", "boss"}, {"active", false}}), (Json{{"success", true}}));
}

}  // namespace
}  // namespace kelvane::identity
