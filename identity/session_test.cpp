/*
 * Checks the session functions against in-memory device storage and a test database, both supplied
 * by the shared fixture. Tests usually plant raw text under the storage keys, call one function,
 * then read back the keys, the current user and the table rows, which pins the stored format as
 * well as the return values. They cover the recent-users list, restoring at start-up, hand-offs,
 * signing out, clearing drafts and the auto-lock state. The literal key names are deliberate:
 * renaming a key would lose data already saved on devices, and these tests would fail.
 */
#include "identity/session.h"

#include <gtest/gtest.h>

#include "identity/test_fixture.h"
#include "store/preferences.h"

namespace kelvane::identity {
namespace {

// Supplies a complete session user, so a restored user can be compared whole with the saved one.
// The names are derived from the id, which shows which record an entry came from.
struct SessionTest : testing::IdentityTest {
  Json userNamed(const std::string& id, const std::string& username) {
    return Json{{"id", id},       {"first_name", "F" + id}, {"last_name", "L"}, {"username", username},
                {"email", nullptr}, {"role", "sales_staff"}, {"store_id", "s1"}};
  }
  // Reads through getRecentUsers, so the order checked is the order callers see.
  std::vector<std::string> recentNames() {
    std::vector<std::string> out;
    for (const Json& entry : getRecentUsers(db)) out.push_back(entry["username"]);
    return out;
  }
};

// Six names go in and five remain, so "a", the oldest, must be the one that drops out.
TEST_F(SessionTest, RecentUsersKeepTheNewestFiveUniqueByName) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    rememberRecentUser(db, userNamed(std::string("id-") + name, name));
    // Moves the clock on one second per sign-in. After six rounds it stands six seconds past the
    // start, which is the 10:00:06 expected in last_login below.
    platform.clock.advance(1000);
  }
  EXPECT_EQ(recentNames(), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
  rememberRecentUser(db, userNamed("id-c2", "C"));  // the same name in other case replaces the old tile
  EXPECT_EQ(recentNames(), (std::vector<std::string>{"C", "f", "e", "d", "b"}));
  Json newest = getRecentUsers(db)[0];
  EXPECT_EQ(newest, (Json{{"id", "id-c2"}, {"first_name", "Fid-c2"}, {"last_name", "L"}, {"username", "C"},
                          {"role", "sales_staff"}, {"last_login", "2026-01-15T10:00:06.000Z"}}));
  // The stored name is "C", so removing it by "c" proves that case is ignored here too.
  forgetRecentUser(db, "c");
  EXPECT_EQ(recentNames(), (std::vector<std::string>{"f", "e", "d", "b"}));

  // Valid JSON of the wrong type must read as an empty list rather than reach the loops that
  // expect entries.
  platform.localStorage.set("vossil_recent_users", "{\"not\":\"a list\"}");
  EXPECT_TRUE(getRecentUsers(db).empty());
}

TEST_F(SessionTest, RestoringReadsTheSavedUserAndLocksANewWindowSession) {
  Json saved = userNamed("u1", "amy");
  platform.localStorage.set("vossil_user", saved.dump());
  platform.localStorage.set("vossil_active_store_id", "s1");
  RestoredSession restored = restoreSession(db);
  EXPECT_EQ(restored.user, saved);
  EXPECT_TRUE(restored.locked);  // no window session yet: ask for the PIN
  EXPECT_FALSE(restored.impersonating);
  EXPECT_EQ(db.getCurrentUser(), saved);
  EXPECT_EQ(db.getActiveStoreId(), "s1");

  // Storage is otherwise unchanged, so the session flag alone decides between locked and unlocked.
  platform.sessionStorage.set("vossil_session_authenticated", "1");
  EXPECT_FALSE(restoreSession(db).locked);
}

TEST_F(SessionTest, CorruptSavedUsersAreRemovedAndLogged) {
  // One value for each way to fail: broken syntax, an array, an object without an id, and a bare
  // string that parses correctly.
  for (const char* value : {"{broken", "[1]", "{\"first_name\":\"no id\"}", "\"text\""}) {
    platform.localStorage.set("vossil_user", value);
    // A new capture for each value, so a warning from an earlier round cannot satisfy the check.
    platform::LogCapture logs;
    RestoredSession restored = restoreSession(db);
    EXPECT_TRUE(restored.user.is_null()) << value;
    EXPECT_FALSE(platform.localStorage.get("vossil_user")) << value;
    EXPECT_TRUE(logs.contains("Clearing a corrupted saved user session")) << value;
  }
  // A damaged hand-off user must not block the start: it is removed and the restore falls through
  // to the saved user.
  platform.localStorage.set("vossil_impersonated_user", "{broken");
  platform.localStorage.set("vossil_user", userNamed("u1", "amy").dump());
  platform::LogCapture logs;
  EXPECT_EQ(restoreSession(db).user["id"], "u1");
  EXPECT_FALSE(platform.localStorage.get("vossil_impersonated_user"));
  EXPECT_TRUE(logs.contains("Failed to parse saved impersonated user, clearing corrupted session"));
}

TEST_F(SessionTest, AHandOffUserIsKeptApartFromTheSavedUser) {
  platform.localStorage.set("vossil_user", userNamed("u1", "amy").dump());
  // The token must not survive, and the fields left out here must come back as null.
  Json handed = {{"id", "cu-1"}, {"first_name", "Support"}, {"role", "store_owner"}, {"token", "not kept"}};
  Json session = loginFromHandoff(db, handed);
  EXPECT_EQ(session, (Json{{"id", "cu-1"}, {"first_name", "Support"}, {"last_name", nullptr}, {"username", nullptr},
                           {"email", nullptr}, {"role", "store_owner"}, {"store_id", nullptr}}));
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_impersonated_user")), session);
  // The device's own user stays saved underneath, ready to be found once the impersonation is
  // cleared.
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_user"))["id"], "u1");
  EXPECT_EQ(platform.sessionStorage.get("vossil_session_authenticated"), "1");
  EXPECT_TRUE(isImpersonating(db));
  EXPECT_EQ(db.getCurrentUserId(), "cu-1");
  // On the next start the impersonated user wins.
  RestoredSession restored = restoreSession(db);
  EXPECT_TRUE(restored.impersonating);
  EXPECT_EQ(restored.user["id"], "cu-1");

  expectError([&] { loginFromHandoff(db, Json{{"first_name", "No id"}}); }, ErrorCode::InvalidArgument,
              "Failed to complete sign-in.");

  // A hand-off the device cannot save is refused, not half done.
  clearImpersonation(db);
  // Resets what the successful hand-off left behind; otherwise the null checks below would see the
  // earlier user instead of the effect of the refused one.
  db.setCurrentUser(nullptr);
  platform.localStorage.failWrites = true;
  expectError([&] { loginFromHandoff(db, handed); }, ErrorCode::Unavailable, kSessionNotKeptMessage);
  EXPECT_TRUE(db.getCurrentUser().is_null());
  EXPECT_FALSE(isImpersonating(db));
}

TEST_F(SessionTest, SignOutClearsTheSessionButKeepsTokenRecentUsersAndCounts) {
  addStore("s1");
  Json user = userNamed("u1", "amy");
  completeSession(db, user, "amy");
  // Set after sign-in, along with a cart, an impersonation and a row in each draft table, so that
  // logout has something to clear and something to keep.
  platform.credentials.set("auth_token", "cloud-token");
  platform.localStorage.set("pos-cart-storage", "cart");
  platform.localStorage.set("vossil_impersonated_user", "{}");
  db.execute("INSERT INTO stock_adjustment_drafts (store_id, draft_json) VALUES ('s1', '{}')");
  db.execute("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES ('s1', '[]')");

  logout(db);
  EXPECT_TRUE(db.getCurrentUser().is_null());
  EXPECT_FALSE(platform.localStorage.get("vossil_user"));
  EXPECT_FALSE(platform.sessionStorage.get("vossil_session_authenticated"));
  EXPECT_FALSE(platform.localStorage.get("pos-cart-storage"));
  EXPECT_FALSE(platform.localStorage.get("vossil_impersonated_user"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_adjustment_drafts"), 0);
  // The stock-count draft outlives the sign-out because logout asks clearLocalDrafts to preserve
  // it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_audit_drafts"), 1);
  EXPECT_EQ(platform.credentials.get("auth_token"), "cloud-token");
  EXPECT_EQ(recentNames(), std::vector<std::string>{"amy"});
  Json out = audits("LOGOUT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["user_id"], "u1");  // attributed to the user who left
  EXPECT_EQ(out[0]["details"], (Json{{"username", "amy"}}));

  // The second call finds no current user, so the count of LOGOUT entries stays at 1.
  logout(db);  // nobody signed in: nothing more to audit
  EXPECT_EQ(audits("LOGOUT").size(), 1u);
}

// Counterpart of the sign-out test: with preserveStoreAudit false, the stock-count rows and their
// pending operations go together.
TEST_F(SessionTest, ClearingEveryDraftAlsoDropsPendingCountOperations) {
  addStore("s1");
  platform.localStorage.set("vossil_audit_session_pending_ops", "[1]");
  db.execute("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES ('s1', '[]')");
  clearLocalDrafts(db, false);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_audit_drafts"), 0);
  EXPECT_FALSE(platform.localStorage.get("vossil_audit_session_pending_ops"));
}

// A stored duration of 15 survives while the lock flag and activity time are rewritten; text that
// is not JSON gives the fallback of 5.
TEST_F(SessionTest, UnlockingKeepsTheChosenDuration) {
  platform.localStorage.set("vossil_autolock", R"({"duration":15,"isLocked":true,"lastActivity":1})");
  unlockAutoLock(db);
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_autolock")),
            (Json{{"duration", 15}, {"isLocked", false}, {"lastActivity", platform.clock.nowMs()}}));
  platform.localStorage.set("vossil_autolock", "garbage");
  unlockAutoLock(db);
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_autolock"))["duration"], 5);
}

}  // namespace
}  // namespace kelvane::identity
