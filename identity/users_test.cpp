/*
 * Runs the user account functions against a test database with two stores, s1 being the active
 * one, so calls that name no store work on s1. Rows enter in two ways: createUser takes the
 * checked path, while addUser sets up states such as deleted, inactive or plain-PIN rows directly.
 * The tests then read back the stored row, the sync queue and the audit entries, because one
 * change is expected to show in each of them. Refused calls are checked by error code and exact
 * message, and several tests also check that the refusal left nothing behind.
 */
#include "identity/users.h"

#include <gtest/gtest.h>

#include "identity/test_fixture.h"

namespace kelvane::identity {
namespace {

using testing::hashed;

struct UsersTest : testing::IdentityTest {
  void SetUp() override {
    IdentityTest::SetUp();
    addStore("s1");
    addStore("s2");
    db.setActiveStoreId("s1");
  }
  // Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
  // the membership.
  std::vector<std::string> ids(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
  }
};

TEST_F(UsersTest, CreateHashesThePinNormalisesTheUsernameAndQueuesTheRow) {
  std::string id = createUser(db, Json{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "  Ada.Obi "},
                                      {"pin", "4821"}, {"role", "sales_staff"}});
  Json stored = row("users", id);
  EXPECT_EQ(stored["username"], "ada.obi");
  EXPECT_EQ(stored["store_id"], "s1");  // the active store by default
  EXPECT_EQ(stored["is_active"], 1);
  EXPECT_EQ(stored["_version"], 1);
  EXPECT_EQ(stored["_synced"], 0);
  std::string pin = stored["pin"].get<std::string>();
  // Bcrypt salts each hash, so the stored text cannot be compared with a fixed value. The prefix
  // shows variant 2b at cost 10, and pinMatches then proves that the hash belongs to this PIN.
  EXPECT_EQ(pin.substr(0, 7), "$2b$10$");
  EXPECT_TRUE(pinMatches("4821", pin));

  Json queued = queueFor("users");
  // ASSERT rather than EXPECT, since the lines below index queued[0], which an empty queue does
  // not have.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "INSERT");
  EXPECT_EQ(queued[0]["payload"]["pin"], pin);  // the hash travels, never the PIN
  EXPECT_EQ(audits("INSERT").size(), 1u);

  // An explicit null store is kept: an account-wide user.
  std::string owner = createUser(db, Json{{"username", "owner"}, {"role", "store_owner"}, {"store_id", nullptr}});
  EXPECT_TRUE(row("users", owner)["store_id"].is_null());
  // Leaving the PIN out is allowed and stores null. Passing a null PIN to createUser is a
  // different case and is refused, as the next test shows.
  EXPECT_TRUE(row("users", owner)["pin"].is_null());
}

TEST_F(UsersTest, ChangesRefuseBadPinsForeignFieldsAndTakenUsernames) {
  // These two rows are what the Conflict cases collide with: "ada" in the active store and "root"
  // with no store.
  createUser(db, Json{{"username", "ada"}, {"pin", "4821"}});
  createUser(db, Json{{"username", "root"}, {"store_id", nullptr}});
  int64_t before = count("SELECT COUNT(*) AS n FROM users");
  struct Case {
    Json data;
    ErrorCode code;
    std::string message;
  };
  // The PIN has to be a string made of digits: "12a4" is long enough but holds a letter, and the
  // number 4821 is refused for its type. Usernames are compared after trimming and lower-casing,
  // so "  " counts as missing and "ADA" meets the existing "ada".
  const Case cases[] = {
      {{{"username", "x1"}, {"pin", "123"}}, ErrorCode::InvalidArgument, "PIN must be at least 4 digits"},
      {{{"username", "x2"}, {"pin", "12a4"}}, ErrorCode::InvalidArgument, "PIN must be at least 4 digits"},
      {{{"username", "x3"}, {"pin", 4821}}, ErrorCode::InvalidArgument, "PIN must be at least 4 digits"},
      // The fault: a null PIN slipped past the check that refuses "12" and
      // made a user nobody could sign in as.
      {{{"username", "x5"}, {"pin", nullptr}}, ErrorCode::InvalidArgument, "PIN must be at least 4 digits"},
      {{{"username", "x6"}, {"pin", ""}}, ErrorCode::InvalidArgument, "PIN must be at least 4 digits"},
      {{{"username", "x4"}, {"_deleted", 1}}, ErrorCode::InvalidArgument, "Unknown user field \"_deleted\""},
      {{{"username", "  "}}, ErrorCode::InvalidArgument, "Please fill in all required fields"},
      {{{"username", "ADA"}}, ErrorCode::Conflict, "Username already exists"},
      // Two account-wide users may not share a name either, although the
      // table's UNIQUE(store_id, username) cannot see NULL stores as equal.
      {{{"username", "Root"}, {"store_id", nullptr}}, ErrorCode::Conflict, "Username already exists"},
  };
  for (const auto& c : cases) expectError([&] { createUser(db, c.data); }, c.code, c.message);
  // Counted once after all the cases, so a row left by any refused call would show here.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users"), before);

  // The same name in another store is fine; a hash passes through as given.
  std::string other = createUser(db, Json{{"username", "ada"}, {"store_id", "s2"}, {"pin", hashed("9999")}});
  // This holds only if hashed gives the same text each time for one PIN. It also shows that the
  // given hash was not hashed a second time, which would have changed the text.
  EXPECT_EQ(row("users", other)["pin"], hashed("9999"));
}

TEST_F(UsersTest, UpdateHashesAGivenPinKeepsItWhenBlankAndRefusesUnknownUsers) {
  std::string id = createUser(db, Json{{"username", "ada"}, {"pin", "4821"}});
  // Keeps the hash text itself. Hashing the same PIN again would use a new salt, so equal text
  // below means the column was left alone.
  std::string pin = row("users", id)["pin"];
  updateUser(db, id, Json{{"first_name", "Ada"}, {"pin", ""}});
  EXPECT_EQ(row("users", id)["pin"], pin);
  updateUser(db, id, Json{{"pin", nullptr}});  // a null PIN keeps it too, it never clears it
  EXPECT_EQ(row("users", id)["pin"], pin);
  updateUser(db, id, Json{{"pin", "7777"}});
  EXPECT_TRUE(pinMatches("7777", row("users", id)["pin"]));
  EXPECT_EQ(getUserPin(db, id), row("users", id)["pin"].get<std::string>());

  expectError([&] { updateUser(db, "nobody", Json{{"first_name", "X"}}); }, ErrorCode::NotFound, "User not found");
  // The refusal must come before anything is queued, or a change to a user that does not exist
  // would be sent on.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE record_id = 'nobody'"), 0);
  // Deleting keeps the row and only marks it, yet an update treats the user as not found.
  deleteUser(db, id);
  expectError([&] { updateUser(db, id, Json{{"first_name", "X"}}); }, ErrorCode::NotFound, "User not found");
}

TEST_F(UsersTest, ListsAreScopedToTheStoreAndNeverCarryThePin) {
  addUser("a1", "amy", hashed("1111"), "sales_staff", "s1");
  addUser("b1", "ben", "", "sales_staff", "s2");
  addUser("n1", "nia", nullptr, "admin", nullptr);
  addUser("o2", "ola", hashed("2222"), "store_owner", "s2");
  // The two deletion times differ by a day so that the newest-first order below can be told from
  // the order of insertion or of ids.
  addUser("d1", "dee", "1234", "manager", "s1", Json{{"_deleted", 1}, {"updated_at", "2026-01-02T00:00:00.000Z"}});
  addUser("d2", "dan", "1234", "manager", "s2", Json{{"_deleted", 1}, {"updated_at", "2026-01-03T00:00:00.000Z"}});
  addUser("d3", "dot", "1234", "store_owner", nullptr, Json{{"_deleted", 1}});
  db.execute("INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions) VALUES "
             "('g1', 's1', 'Cashiers', 'sales_staff', '[]')");
  db.execute("UPDATE users SET permission_group_id = 'g1' WHERE id = 'a1'");

  Json users = getUsers(db);  // the active store s1
  // For s1, amy is its own staff and nia has no store. Ola belongs to s2 but is a store owner and
  // is listed too, while ben, sales staff of s2, is not. Dee is left out as deleted.
  EXPECT_EQ(ids(users), (std::vector<std::string>{"a1", "n1", "o2"}));  // by first name
  EXPECT_EQ(users[0]["has_pin"], 1);
  EXPECT_EQ(users[0]["permission_group_name"], "Cashiers");
  EXPECT_EQ(users[1]["has_pin"], 0);
  for (const Json& u : users) EXPECT_FALSE(u.contains("pin"));

  EXPECT_EQ(ids(getUsers(db, std::string("s2"))), (std::vector<std::string>{"b1", "n1", "o2"}));
  // With no active store and none passed, the list covers every store: amy, ben, nia and ola, but
  // still none of the three deleted users.
  db.setActiveStoreId(std::nullopt);
  EXPECT_EQ(getUsers(db).size(), 4u);

  EXPECT_EQ(ids(getDeletedUsers(db, std::string("s1"))), (std::vector<std::string>{"d1"}));
  // The deleted store owner d3, who has no store, appears in neither list.
  EXPECT_EQ(ids(getDeletedUsers(db)), (std::vector<std::string>{"d2", "d1"}));  // newest deletion first
}

TEST_F(UsersTest, SignInLookupIgnoresCaseAndSkipsDeactivatedAndDeletedUsers) {
  addUser("u1", "amy", "1111", "sales_staff", "s1", Json{{"email", "Amy@Shop.ng"}});
  // This row and the next differ from a user who can sign in by one flag each, so an empty result
  // can only come from that flag.
  addUser("u2", "off", "1111", "sales_staff", "s1", Json{{"is_active", 0}});
  addUser("u3", "gone", "1111", "sales_staff", "s1", Json{{"_deleted", 1}});
  EXPECT_EQ(ids(getUsersByUsernameOrEmail(db, "AMY")), (std::vector<std::string>{"u1"}));
  EXPECT_EQ(ids(getUsersByUsernameOrEmail(db, "amy@shop.NG")), (std::vector<std::string>{"u1"}));
  EXPECT_TRUE(getUsersByUsernameOrEmail(db, "off").empty());
  EXPECT_TRUE(getUsersByUsernameOrEmail(db, "gone").empty());
  EXPECT_TRUE(getUsersByUsernameOrEmail(db, "amy@").empty());  // "@" means: match the e-mail only
}

TEST_F(UsersTest, DeletingFreesTheNameAndRestoringBringsTheAccountBackInactive) {
  std::string id = createUser(db, Json{{"username", "ada"}, {"email", "ada@shop.ng"}, {"pin", "4821"}});
  updateUser(db, id, Json{{"first_name", "Ada"}});
  // Moves the clock so that the deletion gets a time of its own. The clock then stands still,
  // which lets the test build the same suffix from nowMs after the call.
  platform.clock.advance(1000);
  deleteUser(db, id);
  Json deleted = row("users", id);
  std::string suffix = "_del_" + std::to_string(platform.clock.nowMs());
  // The table is unique on store and username, so the deleted row must give up its name before
  // another user can take it.
  EXPECT_EQ(deleted["username"], "ada" + suffix);
  EXPECT_EQ(deleted["email"], "ada@shop.ng" + suffix);

  restoreUser(db, id);
  Json restored = row("users", id);
  EXPECT_EQ(restored["username"], "ada");
  EXPECT_EQ(restored["email"], "ada@shop.ng");
  EXPECT_EQ(restored["_deleted"], 0);
  // A restored user has to be switched on again before signing in, because the sign-in lookup
  // skips inactive rows.
  EXPECT_EQ(restored["is_active"], 0);
  EXPECT_EQ(restored["_synced"], 0);
  // Takes the last queued row as the restore's, which relies on queueFor returning rows in the
  // order they were written.
  Json last = queueFor("users").back();
  EXPECT_EQ(last["operation"], "UPDATE");
  for (const char* key : {"id", "_deleted", "is_active", "username", "email", "_version", "updated_at"})
    EXPECT_TRUE(last["payload"].contains(key)) << key;
  EXPECT_EQ(last["payload"]["username"], "ada");
  // The version is still the 1 given at creation, after an update, a deletion and a restore: local
  // changes do not raise it.
  EXPECT_EQ(last["payload"]["_version"], 1);
  ASSERT_EQ(audits("RESTORE").size(), 1u);

  // Restoring a user that is not deleted changes nothing.
  int64_t queued = count("SELECT COUNT(*) AS n FROM _sync_queue");
  restoreUser(db, id);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), queued);
  expectError([&] { restoreUser(db, "nobody"); }, ErrorCode::NotFound, "User not found");
}

TEST_F(UsersTest, RestoreRefusesANameAnotherStaffMemberNowHolds) {
  std::string first = createUser(db, Json{{"username", "ada"}});
  deleteUser(db, first);
  // Succeeds only because the deletion above freed the name, and it sets up the clash that the
  // restore must refuse.
  createUser(db, Json{{"username", "ada"}});
  expectError([&] { restoreUser(db, first); }, ErrorCode::Conflict,
              "A staff member with username \"ada\" already exists. Please resolve the duplicate username first.");
  EXPECT_EQ(row("users", first)["_deleted"], 1);

  // The name clash is still there, so getting ReadOnly instead of Conflict shows that the session
  // is checked before the name.
  platform.sessionStorage.set("vossil_till_inspection", "{}");
  expectError([&] { restoreUser(db, first); }, ErrorCode::ReadOnly,
              "This is a read-only admin inspection session. Sign in as a store user to make changes.");
}

TEST_F(UsersTest, CountsTellStaffActiveAndTotalApart) {
  EXPECT_EQ(getActiveUserCount(db), 0);
  addUser("default-admin", "admin", "1234", "admin", nullptr);
  addUser("o1", "owner", "1234", "store_owner", nullptr);
  addUser("a1", "amy", "1234", "sales_staff", "s1");
  addUser("a2", "abe", "1234", "sales_staff", "s1", Json{{"is_active", 0}});
  addUser("a3", "ari", "1234", "sales_staff", "s1", Json{{"_deleted", 1}});
  // The admin and the owner are not counted as staff, abe is inactive and ari is deleted.
  EXPECT_EQ(getStaffCount(db), 1);        // amy
  // The two fours cover different people. Active means admin, owner, amy and the deleted ari,
  // without abe; the total means admin, owner, amy and the inactive abe, without ari.
  EXPECT_EQ(getActiveUserCount(db), 4);   // deleted rows count here
  EXPECT_EQ(getTotalUserCount(db), 4);    // deleted rows do not count here
}

TEST_F(UsersTest, ALegacyPinUpgradeFailureIsReportedNotThrown) {
  addUser("a1", "amy", "1234", "sales_staff", "s1");
  EXPECT_TRUE(migrateLegacyPinToHash(db, "a1", "1234"));
  EXPECT_TRUE(isBcryptHash(row("users", "a1")["pin"]));

  // Capturing has to start before the failing call, or its message would be missed.
  platform::LogCapture logs;
  platform.sessionStorage.set("vossil_till_inspection", "{}");  // every write is refused now
  // The refused write comes back as false plus a log line, so a caller in the middle of a sign-in
  // does not have to catch anything.
  EXPECT_FALSE(migrateLegacyPinToHash(db, "a1", "1234"));
  EXPECT_TRUE(logs.contains("Failed to upgrade stored PIN to a hash"));
}

}  // namespace
}  // namespace kelvane::identity
