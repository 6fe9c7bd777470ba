/*
 * Runs the permission group functions against a real test database and checks the stored rows, the
 * sync queue and the exact refusals. Groups are either seeded by the code under test or inserted
 * with plain SQL to set up states that seeding would not produce, such as broken JSON or a group
 * under a foreign id. The fixture makes s1 the active store before each of its tests, and most
 * expectations rest on that. Editor limits are tried with scopes built from role defaults, while a
 * null editor stands for unrestricted calls.
 */
#include "identity/permission_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "identity/permission_catalog.h"
#include "identity/test_fixture.h"
#include "platform/text.h"
#include "store/field_error.h"

namespace kelvane::identity {
namespace {

using Keys = std::vector<std::string>;

struct PermissionGroupsTest : testing::IdentityTest {
  void SetUp() override {
    // The base fixture must be set up first, since adding the store needs its database.
    IdentityTest::SetUp();
    addStore("s1");
    db.setActiveStoreId("s1");
  }
  void addGroup(const std::string& id, const std::string& role, bool isDefault, const std::string& permissions,
                const std::string& store = "s1", const std::string& name = "") {
    // Plain SQL bypasses the write path, so these rows are not queued and the queue counts below
    // reflect the code under test alone. Without a name the id is used, which keeps names
    // distinct.
    db.execute("INSERT INTO permission_groups (id, store_id, name, based_on_role, is_default, permissions) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               Json::array({id, store, name.empty() ? id : name, role, isDefault ? 1 : 0, permissions}));
  }
  // Text that does not parse reads as an empty list here, so a test that must show broken text was
  // kept compares the raw column instead.
  Keys keysOf(const std::string& groupId) {
    return groupPermissionList(row("permission_groups", groupId)["permissions"]);
  }
  static bool has(const Keys& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  // The scope covers exactly the manager defaults. The own group id matters just in tests that add
  // a group called mine.
  GroupEditor managerEditor(const std::string& ownGroup = "mine") {
    return GroupEditor{buildGrantScope("manager", defaultGroupPermissions("manager")), ownGroup};
  }
};

// The fixed ids guard the recipe itself. Comparing two calls with each other would still pass
// after a change to the prefix, the seeds or the slicing, although stored ids would no longer
// match.
TEST(DefaultGroupId, IsUuidShapedAndTheSameOnEveryDevice) {
  // Values worked out independently of this code from the id recipe.
  EXPECT_EQ(defaultPermissionGroupId("s1", "manager"), "16e4902b-c0c7-4c5f-aa5d-299aedfbfb21");
  EXPECT_EQ(defaultPermissionGroupId("s1", "admin"), "55785e0b-ebaa-4407-95ba-bd2b9d3b5659");
  // Hashed over UTF-16 units, as the other devices' pages hash them.
  EXPECT_EQ(defaultPermissionGroupId("store-\xc3\xa9\xf0\x9f\x98\x80", "auditor"),
            "b8908dd4-0a81-4788-ba03-562203843b92");
  // xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx with y one of 8, 9, a, b.
  auto uuid4 = [](const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      // Catches both a dash missing from its place and a dash anywhere else.
      if (dash != (id[i] == '-')) return false;
      if (!dash && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
    }
    // Index 14 opens the third block and holds the version digit; index 19 opens the fourth and
    // holds the variant digit.
    return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
  };
  // Several roles and stores are tried because the variant digit is computed from the hash, so a
  // single id could have the right shape by luck.
  for (const auto& role : builtInRoles())
    for (const char* store : {"s1", "b4c1f3c2-6a0e-4d47-9e43-5a7a2f9d11aa", ""})
      EXPECT_TRUE(uuid4(defaultPermissionGroupId(store, role))) << store << " " << role;
  EXPECT_NE(defaultPermissionGroupId("s1", "manager"), defaultPermissionGroupId("s2", "manager"));
}

TEST_F(PermissionGroupsTest, SeedingCreatesFiveGroupsPointsUsersAtThemAndStampsTheStore) {
  // The three users cover a role in capitals that must be normalised, a user who already has a
  // group and must keep it, and a user of another store.
  addUser("m1", "mia", "1111", "MANAGER", "s1");
  addUser("c1", "cal", "1111", "sales_staff", "s1", Json{{"permission_group_id", "custom"}});
  addUser("x1", "xen", "1111", "manager", "s2");
  ensurePermissionGroupsSeeded(db);

  Json groups = getStorePermissionGroups(db);
  ASSERT_EQ(groups.size(), 5u);
  std::vector<std::string> names;
  for (const Json& g : groups) names.push_back(g["name"]);
  // All five are default groups, so the order comes from the name alone.
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "Auditor", "Manager", "Sales Staff", "Specialist"}));
  for (const auto& role : builtInRoles()) {
    Json g = row("permission_groups", defaultPermissionGroupId("s1", role));
    ASSERT_FALSE(g.is_null()) << role;
    EXPECT_EQ(g["is_default"], 1);
    EXPECT_EQ(g["store_id"], "s1");
    EXPECT_EQ(groupPermissionList(g["permissions"]), defaultGroupPermissions(role));
  }
  EXPECT_EQ(row("users", "m1")["permission_group_id"], defaultPermissionGroupId("s1", "manager"));
  EXPECT_EQ(row("users", "c1")["permission_group_id"], "custom");
  EXPECT_TRUE(row("users", "x1")["permission_group_id"].is_null());  // another store's user
  Json store = row("stores", "s1");
  EXPECT_FALSE(store["permission_groups_seeded_at"].is_null());
  // Written as a number, so raising the catalogue version fails here and calls for a look at the
  // upgrade tests too.
  EXPECT_EQ(store["permission_catalog_version"], 3);
  // One queued row per inserted group shows that seeding went through the write path.
  EXPECT_EQ(queueFor("permission_groups").size(), 5u);

  // Stamped: a second run writes nothing.
  int64_t queued = count("SELECT COUNT(*) AS n FROM _sync_queue");
  // The queue length is compared rather than the rows, because a rewrite with equal values would
  // leave the rows looking the same.
  ensurePermissionGroupsSeeded(db);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), queued);
}

TEST_F(PermissionGroupsTest, GroupsThatArrivedByPullAreNotDuplicated) {
  // The id differs from the derived one, so only the lookup by role can recognise this group.
  addGroup("pulled-manager", "manager", true, R"(["manage_staff"])", "s1", "Manager");
  addUser("m1", "mia", "1111", "manager", "s1");
  ensurePermissionGroupsSeeded(db);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM permission_groups WHERE based_on_role = 'manager'"), 1);
  // Counting by role could also pass if the pulled row had been replaced, so the derived id is
  // checked to be absent.
  EXPECT_TRUE(row("permission_groups", defaultPermissionGroupId("s1", "manager")).is_null());
  // The user still gets the deterministic id, as on every other device.
  EXPECT_EQ(row("users", "m1")["permission_group_id"], defaultPermissionGroupId("s1", "manager"));
  // One pulled group plus the four that were seeded for the other roles.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM permission_groups"), 5);
}

TEST_F(PermissionGroupsTest, NothingIsSeededWithoutAnActiveStoreOrItsRow) {
  // Without an active store the function returns at once. With the id unknown it gets as far as
  // the stores query, which finds no row.
  db.setActiveStoreId(std::nullopt);
  ensurePermissionGroupsSeeded(db);
  db.setActiveStoreId("unknown");
  ensurePermissionGroupsSeeded(db);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM permission_groups"), 0);
}

TEST_F(PermissionGroupsTest, TwoDevicesSeedingTheSameStoreWriteTheSameRows) {
  // A separate platform and database file stand in for the other device, so nothing but the ids'
  // recipe can make the rows agree.
  platform::TestPlatform other;
  store::Database second{other.ports(), other.dir.file("kelvane.db")};
  second.initDatabase();
  // Inserted directly because the fixture's helpers work on its own database.
  second.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Store s1')");
  second.setActiveStoreId("s1");
  ensurePermissionGroupsSeeded(second);
  ensurePermissionGroupsSeeded(db);
  // Timestamps are left out since the two runs need not share them, and sorting by id makes the
  // results comparable row by row.
  const char* sql = "SELECT id, name, based_on_role, permissions FROM permission_groups ORDER BY id";
  EXPECT_EQ(db.query(sql), second.query(sql));
}

TEST_F(PermissionGroupsTest, UpgradeFromVersionOneAddsVersionTwoAndThreeKeys) {
  // The seeding stamp makes ensurePermissionGroupsSeeded skip its seeding part, and the NULL
  // version then reads as 1, so both later versions apply.
  db.execute("UPDATE stores SET permission_groups_seeded_at = '2025-01-01T00:00:00.000Z', "
             "permission_catalog_version = NULL WHERE id = 's1'");
  // Each group takes another path: two default groups with different role additions, a custom one,
  // one whose text is not JSON, and one in another store.
  addGroup("gm", "manager", true, R"(["process_sales","manage_staff"])");
  addGroup("gs", "sales_staff", true, R"(["process_sales"])");
  addGroup("custom", "manager", false, R"(["process_sales"])");
  addGroup("broken", "manager", true, "not json");
  addGroup("elsewhere", "manager", true, "[]", "s2");
  ensurePermissionGroupsSeeded(db);

  Keys manager = keysOf("gm");
  EXPECT_EQ(Keys(manager.begin(), manager.begin() + 2), (Keys{"process_sales", "manage_staff"}));  // kept, in order
  EXPECT_TRUE(has(manager, "hold_sales"));
  EXPECT_TRUE(has(manager, "install_app_updates"));
  // Additions are collected in version order and appended, so the version 3 key ends up behind
  // those of version 2.
  EXPECT_EQ(manager.back(), "view_stock_quantities");
  EXPECT_FALSE(has(manager, "manage_roles_permissions"));  // never a v2 or v3 addition
  EXPECT_TRUE(has(keysOf("gs"), "override_price"));
  EXPECT_FALSE(has(keysOf("gs"), "install_app_updates"));
  // The custom group shares the manager role but gets just the key meant for every group.
  EXPECT_EQ(keysOf("custom"), (Keys{"process_sales", "view_stock_quantities"}));
  // Compared as raw text, since keysOf would show an empty list whether the text had been kept or
  // overwritten with [].
  EXPECT_EQ(row("permission_groups", "broken")["permissions"], "not json");
  EXPECT_EQ(keysOf("elsewhere"), Keys{});
  // The unreadable group does not hold back the version stamp.
  EXPECT_EQ(row("stores", "s1")["permission_catalog_version"], 3);
}

TEST_F(PermissionGroupsTest, UpgradeFromVersionTwoDoesNotRestoreRemovedKeys) {
  // At version 2 the loop runs for version 3 alone, so the keys of version 2 are not considered
  // again.
  db.execute("UPDATE stores SET permission_groups_seeded_at = '2025-01-01T00:00:00.000Z', "
             "permission_catalog_version = 2 WHERE id = 's1'");
  addGroup("gm", "manager", true, R"(["process_sales"])");  // the owner removed hold_sales and the rest
  upgradePermissionGroups(db, "s1");
  EXPECT_EQ(keysOf("gm"), (Keys{"process_sales", "view_stock_quantities"}));
  // Already current: nothing more happens.
  int64_t queued = count("SELECT COUNT(*) AS n FROM _sync_queue");
  upgradePermissionGroups(db, "s1");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), queued);
}

TEST_F(PermissionGroupsTest, UserGroupReadsUnparseablePermissionsAsNone) {
  // The three users point at a group with broken text, at a readable one and at an id that has no
  // row. The first must give an empty list and the last null, which callers can tell apart.
  addGroup("g1", "manager", false, "{oops");
  addGroup("g2", "manager", false, R"(["manage_staff"])");
  addUser("u1", "amy", "1111", "manager", "s1", Json{{"permission_group_id", "g1"}});
  addUser("u2", "ben", "1111", "manager", "s1", Json{{"permission_group_id", "g2"}});
  addUser("u3", "cat", "1111", "manager", "s1", Json{{"permission_group_id", "gone"}});
  EXPECT_EQ(getUserPermissionGroup(db, "u1"), (Json{{"userId", "u1"}, {"id", "g1"}, {"permissions", Json::array()}}));
  EXPECT_EQ(getUserPermissionGroup(db, "u2")["permissions"], Json{"manage_staff"});
  EXPECT_TRUE(getUserPermissionGroup(db, "u3").is_null());
  // The user still points at g2, so the null comes from the filter on deleted groups and not from
  // a missing link.
  db.execute("UPDATE permission_groups SET _deleted = 1 WHERE id = 'g2'");
  EXPECT_TRUE(getUserPermissionGroup(db, "u2").is_null());
}

TEST_F(PermissionGroupsTest, TogglesAreSetsAndGoThroughTheWritePath) {
  addGroup("g1", "sales_staff", false, R"(["process_sales"])");
  togglePermission(db, nullptr, "g1", "hold_sales", true);
  // The second call finds the key already held, so the list does not grow.
  togglePermission(db, nullptr, "g1", "hold_sales", true);
  EXPECT_EQ(keysOf("g1"), (Keys{"process_sales", "hold_sales"}));
  // The key apply_discounts was never held. Removing it is no error, and process_sales still goes.
  togglePermissions(db, nullptr, "g1", {"process_sales", "apply_discounts"}, false);
  EXPECT_EQ(keysOf("g1"), (Keys{"hold_sales"}));
  // An empty list returns before the group is even read.
  togglePermissions(db, nullptr, "g1", {}, true);
  EXPECT_EQ(queueFor("permission_groups").size(), 1u);  // updates merged into one queued row
  EXPECT_EQ(queueFor("permission_groups")[0]["payload"]["permissions"], R"(["hold_sales"])");

  // The unknown key is refused although the group exists, and the next call has a valid key but no
  // group, so each check is seen on its own.
  expectError([&] { togglePermission(db, nullptr, "g1", "fly", true); }, ErrorCode::InvalidArgument,
              "Unknown permission \"fly\"");
  expectError([&] { togglePermission(db, nullptr, "nope", "hold_sales", true); }, ErrorCode::NotFound,
              "That group no longer exists.");
}

TEST_F(PermissionGroupsTest, AnEditorGrantsOnlyWhatItHoldsAndNeverDropsItsOwnAccess) {
  addGroup("cashiers", "sales_staff", false, R"(["process_sales"])");
  addGroup("owners", "admin", false, R"(["process_sales","factory_reset"])");
  addGroup("mine", "manager", false, R"(["manage_roles_permissions","process_sales"])");
  GroupEditor manager = managerEditor();
  // Without this key in its scope the manager could not edit the group mine at all, and the
  // own-access rule would not be reached.
  manager.scope.ownPermissions.insert("manage_roles_permissions");

  struct Case {
    const char* group;
    Keys keys;
    bool on;
    std::string message;  // empty: allowed
  };
  // The cases run in order on the same rows. The first one really adds apply_discounts, so the
  // third is refused for factory_reset and must leave that earlier addition in place.
  const Case cases[] = {
      {"cashiers", {"apply_discounts"}, true, ""},
      {"cashiers", {"factory_reset"}, true, kCannotGrantMessage},
      {"cashiers", {"apply_discounts", "factory_reset"}, true, kCannotGrantMessage},  // all or nothing
      {"owners", {"process_sales"}, false, kGroupNotEditableMessage},
      {"mine", {"manage_roles_permissions"}, false, kOwnAccessMessage},
      {"mine", {"process_sales"}, false, ""},
  };
  for (const auto& c : cases) {
    Keys before = keysOf(c.group);
    if (c.message.empty()) {
      togglePermissions(db, &manager, c.group, c.keys, c.on);
    } else {
      expectError([&] { togglePermissions(db, &manager, c.group, c.keys, c.on); }, ErrorCode::PermissionDenied,
                  c.message);
      // The exception alone does not prove that nothing was written, so the keys are compared as
      // well.
      EXPECT_EQ(keysOf(c.group), before) << c.group;
    }
  }
  EXPECT_EQ(keysOf("cashiers"), (Keys{"process_sales", "apply_discounts"}));

  // Not holding manage_roles_permissions, a manager cannot give it to another group.
  GroupEditor plain = managerEditor();
  // The group itself is within the manager's reach, so the refusal is about the new key.
  expectError([&] { togglePermission(db, &plain, "cashiers", "manage_roles_permissions", true); },
              ErrorCode::PermissionDenied, kCannotGrantMessage);
  // Nor copy a group holding keys it lacks.
  expectError([&] { copyGroup(db, &plain, "owners", "Owners 2"); }, ErrorCode::PermissionDenied, kCannotGrantMessage);
  // An unrestricted editor may, but still not remove its own access.
  GroupEditor admin{buildGrantScope("admin", {}), std::string("mine")};
  // The same removal was refused to the manager above because the group also holds factory_reset.
  togglePermission(db, &admin, "owners", "process_sales", false);
  // The group's keys pose no obstacle to an admin scope, so just the own-access rule can refuse
  // this.
  expectError([&] { togglePermission(db, &admin, "mine", "manage_roles_permissions", false); },
              ErrorCode::PermissionDenied, kOwnAccessMessage);
}

TEST_F(PermissionGroupsTest, CreateCopyRenameAndRevert) {
  ensurePermissionGroupsSeeded(db);
  // The name is valid and unused, so the call gets past the name check and fails on the role.
  expectError([&] { createGroup(db, nullptr, "Boss", "store_owner"); }, ErrorCode::InvalidArgument,
              "Unknown role \"store_owner\"");
  std::string supervisor = createGroup(db, nullptr, " Supervisor ", "sales_staff");
  Json created = row("permission_groups", supervisor);
  EXPECT_EQ(created["name"], "Supervisor");
  // createGroup passes no store id itself; the row still has to end up in the active store.
  EXPECT_EQ(created["store_id"], "s1");
  EXPECT_EQ(created["is_default"], 0);

  togglePermission(db, nullptr, supervisor, "apply_discounts", true);
  std::string copy = copyGroup(db, nullptr, supervisor, "Night shift");
  EXPECT_EQ(row("permission_groups", copy)["based_on_role"], "sales_staff");
  // The source was toggled first, so the copy has to take its current keys and not those of the
  // base tier.
  EXPECT_EQ(keysOf(copy), keysOf(supervisor));

  renameGroup(db, copy, "Late shift");
  EXPECT_EQ(row("permission_groups", copy)["name"], "Late shift");
  renameGroup(db, copy, "late SHIFT");  // its own name in another case is no clash
  EXPECT_EQ(row("permission_groups", copy)["name"], "late SHIFT");

  std::string managerGroup = defaultPermissionGroupId("s1", "manager");
  expectError([&] { renameGroup(db, managerGroup, "Bosses"); }, ErrorCode::InvalidArgument,
              "Cannot rename a default group - default groups are permanent.");
  // Removing two keys gives the revert something to restore. Toggling them back on would append
  // them at the end, while the comparison below expects the default order.
  togglePermissions(db, nullptr, managerGroup, {"manage_staff", "process_sales"}, false);
  revertToDefault(db, nullptr, managerGroup);
  EXPECT_EQ(keysOf(managerGroup), defaultGroupPermissions("manager"));
  // The copy has a base role with defaults of its own, yet it is custom, and that alone decides.
  expectError([&] { revertToDefault(db, nullptr, copy); }, ErrorCode::InvalidArgument,
              "Only a default group can be reverted to its default permissions.");
}

// A new group started empty whatever its base tier said.
TEST_F(PermissionGroupsTest, ANewGroupStartsWithItsTiersKeysAsFarAsTheEditorMayGrantThem) {
  ensurePermissionGroupsSeeded(db);
  // A null editor filters nothing, so the whole tier is expected, in its order.
  EXPECT_EQ(keysOf(createGroup(db, nullptr, "Cashiers 2", "sales_staff")), defaultGroupPermissions("sales_staff"));

  GroupEditor manager = managerEditor();
  // The manager asks for a tier above its own: the call succeeds, and the keys it may not grant
  // are left out.
  Keys seeded = keysOf(createGroup(db, &manager, "Deputies", "admin"));
  Keys grantable;
  for (const auto& key : defaultGroupPermissions("admin"))
    if (canGrantPermission(manager.scope, key)) grantable.push_back(key);
  EXPECT_EQ(seeded, grantable);
  // Guards the comparison above, which would prove nothing if the manager could grant the whole
  // tier.
  EXPECT_LT(seeded.size(), defaultGroupPermissions("admin").size());  // the admin tier holds keys a manager lacks
}

// An empty name did nothing silently, and "Manager" beside the built-in group was accepted.
TEST_F(PermissionGroupsTest, GroupNamesMustBeGivenAndUniqueInTheStoreIgnoringCase) {
  ensurePermissionGroupsSeeded(db);
  std::string night = createGroup(db, nullptr, "Night shift", "sales_staff");
  // Each name is paired with its expected code and message. The clash messages quote the stored
  // name, so \"  manager \" is answered with Manager.
  const std::pair<std::string, std::pair<ErrorCode, std::string>> names[] = {
      {"   ", {ErrorCode::InvalidArgument, "Enter a name for the group."}},
      {"", {ErrorCode::InvalidArgument, "Enter a name for the group."}},
      {"Manager", {ErrorCode::Conflict, "A group named \"Manager\" already exists. Choose another name."}},
      {"  manager ", {ErrorCode::Conflict, "A group named \"Manager\" already exists. Choose another name."}},
      {"NIGHT SHIFT", {ErrorCode::Conflict, "A group named \"Night shift\" already exists. Choose another name."}},
  };
  size_t before = getStorePermissionGroups(db).size();
  for (const auto& [name, refusal] : names) {
    const auto& [code, message] = refusal;
    // Checks the field as well as the code and message, so that a form can mark the right input.
    // An error of another type is not caught here and fails the test.
    auto expectNameRefused = [&](auto&& call) {
      try {
        call();
        ADD_FAILURE() << "accepted \"" << name << "\"";
      } catch (const FieldError& e) {
        EXPECT_EQ(e.code(), code) << name;
        EXPECT_EQ(std::string(e.what()), message) << name;
        EXPECT_EQ(e.field(), "name");
      }
    };
    expectNameRefused([&] { createGroup(db, nullptr, name, "manager"); });
    expectNameRefused([&] { copyGroup(db, nullptr, night, name); });
    // For the group itself NIGHT SHIFT is a change of case and would be accepted, so the rename is
    // tried with the other names only.
    if (platform::toLowerAscii(platform::trim(name)) != "night shift")
      expectNameRefused([&] { renameGroup(db, night, name); });
  }
  // A refused create or copy must not leave a row behind, and the name of the group must have
  // survived the refused renames.
  EXPECT_EQ(getStorePermissionGroups(db).size(), before);
  EXPECT_EQ(row("permission_groups", night)["name"], "Night shift");
}

TEST_F(PermissionGroupsTest, DeletingAGroupNeedsItCustomAndFreeOfActiveStaff) {
  ensurePermissionGroupsSeeded(db);
  addGroup("g1", "manager", false, "[]");
  // One user is deactivated and one has a NULL flag, so the refusal below can come just from
  // counting NULL as active.
  addUser("u1", "amy", "1111", "manager", "s1", Json{{"permission_group_id", "g1"}, {"is_active", 0}});
  addUser("u2", "ben", "1111", "manager", "s1", Json{{"permission_group_id", "g1"}, {"is_active", nullptr}});

  // No user was added to the admin group, so the refusal rests on its being a default group.
  expectError([&] { deleteGroup(db, defaultPermissionGroupId("s1", "admin")); }, ErrorCode::InvalidArgument,
              "Cannot delete a default group - default groups are permanent.");
  expectError([&] { deleteGroup(db, "g1"); }, ErrorCode::Conflict,
              "Cannot delete a group with staff assigned - reassign them first.");
  db.execute("UPDATE users SET is_active = 0 WHERE id = 'u2'");
  deleteGroup(db, "g1");  // only deactivated users point at it now
  // The row is still there with its flag set, so the deletion was a soft one.
  EXPECT_EQ(row("permission_groups", "g1")["_deleted"], 1);
  // A deleted group is answered like an unknown one, not deleted twice.
  expectError([&] { deleteGroup(db, "g1"); }, ErrorCode::NotFound, "That group no longer exists.");
}

}  // namespace
}  // namespace kelvane::identity
