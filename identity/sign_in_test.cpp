/*
 * Drives sign-in, PIN change and PIN check end to end against a database, with a fake HTTP client,
 * fake storage and a clock that moves only when a test advances it, so lockout and sync intervals
 * can be checked to the millisecond. SetUp creates two stores, makes s1 active and wires the
 * services to one online flag. A test then adds users, installs the callbacks it needs, signs in,
 * and reads back the lockout record, audit entries, stored session and user row. The last two
 * tests swap the fake local storage for a real preferences file.
 */
#include "identity/sign_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "identity/lockout.h"
#include "identity/permission_groups.h"
#include "identity/test_fixture.h"
#include "identity/users.h"
#include "platform/fakes/fake_http.h"
#include "platform/native/file_storage.h"
#include "store/preferences.h"

namespace kelvane::identity {
namespace {

using platform::FakeHttpClient;
using testing::hashed;

// The full lock that follows the fifth failure. The tests see exactly 30s because the clock stands
// still between that failure and the next attempt.
const char* kLocked30s = "Too many failed attempts. Try again in 30s.";

// The API client refers to `http` and its callbacks to this object, so `http` is declared first
// and outlives the client. The services are new for each test, which also gives each one a fresh
// time of the last sync on a miss.
struct SignInTest : testing::IdentityTest {
  FakeHttpClient http;
  std::unique_ptr<sync::ApiClient> api;
  // Read by the callbacks at the moment of each call, so a test can go offline after SetUp by
  // changing this flag.
  bool online = true;
  IdentityServices services;
  std::vector<int64_t> sleeps;

  void SetUp() override {
    IdentityTest::SetUp();
    addStore("s1");
    addStore("s2");
    db.setActiveStoreId("s1");
    // Waits are noted in `sleeps` instead of slept, so they take no real time, and background work
    // runs inline, so it is finished when the call that started it returns.
    api = std::make_unique<sync::ApiClient>(sync::ApiClientSetup{
        .ports = platform.ports(),
        .http = http,
        .isOnline = [this] { return online; },
        .sleep = [this](int64_t ms) { sleeps.push_back(ms); },
        .background = [](std::function<void()> task) { task(); },
    });
    api->setBaseURL("https://cloud.test/api/v1");
    services.cloud = api.get();
    // Uses the same flag as the client, so sign-in and the client cannot disagree about being
    // online.
    services.isOnline = [this] { return online; };
  }

  SignInResult signIn(const std::string& identifier, const std::string& secret) {
    return login(db, services, identifier, secret);
  }
  // The key is the trimmed, lower-case identifier, so " AMY " is found under "amy". No stored text
  // at all reads as an empty object, and a missing record as null.
  Json lockoutRecord(const std::string& key) {
    return Json::parse(platform.localStorage.get("vossil_login_lockout").value_or("{}")).value(key, Json(nullptr));
  }
  void answerCloudLogin(int status, const Json& body) {
    // Captures by value because the handler runs after this function has returned and its
    // arguments are gone.
    http.on("POST", "/login", [=](const platform::HttpRequest&) { return FakeHttpClient::json(status, body); });
  }
};

TEST_F(SignInTest, APinSignInCompletesTheSessionWithoutTheNetwork) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s2", Json{{"email", "amy@shop.ng"}});
  // Put in place before the first sign-in, to show below that drafts stay when no earlier user is
  // stored.
  platform.localStorage.set("pos-cart-storage", "{\"items\":[1]}");

  // The spaces around the identifier are trimmed by login, so the session and the audit details
  // hold plain "amy".
  SignInResult result = signIn("  amy ", "4821");
  ASSERT_TRUE(result.signedIn);
  Json expected = {{"id", "u1"},        {"first_name", "First u1"}, {"last_name", "Last"}, {"username", "amy"},
                   {"email", "amy@shop.ng"}, {"role", "sales_staff"},   {"store_id", "s2"}};
  // The same user object has to appear in three places: the result, the database's current user
  // and the stored text that the next start reads.
  EXPECT_EQ(result.user, expected);
  EXPECT_EQ(db.getCurrentUser(), expected);
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_user")), expected);
  EXPECT_EQ(platform.sessionStorage.get("vossil_session_authenticated"), "1");
  EXPECT_EQ(db.getActiveStoreId(), "s2");  // the user's home store becomes the active one
  EXPECT_EQ(platform.localStorage.get("vossil_active_store_id"), "s2");
  EXPECT_FALSE(Json::parse(*platform.localStorage.get("vossil_autolock"))["isLocked"].get<bool>());
  EXPECT_EQ(store::preferences::getRecentUsers(platform.localStorage)[0]["username"], "amy");
  Json login = audits("LOGIN");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0]["user_id"], "u1");
  EXPECT_EQ(login[0]["details"], (Json{{"username", "amy"}}));
  EXPECT_EQ(platform.localStorage.get("pos-cart-storage"), "{\"items\":[1]}");  // nobody signed in before
  // A local match never reaches step 5, so neither a sync nor a cloud request takes place.
  EXPECT_TRUE(http.requests().empty());
  // The store's default groups were seeded on the way in.
  EXPECT_FALSE(row("permission_groups", defaultPermissionGroupId("s2", "admin")).is_null());
}

TEST_F(SignInTest, AnotherUsersSignInClearsTheCartButTheSameUsersKeepsIt) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  addUser("u2", "ben", hashed("1357"), "sales_staff", "s1");
  ASSERT_TRUE(signIn("amy", "4821").signedIn);
  platform.localStorage.set("pos-cart-storage", "cart");
  db.execute("INSERT INTO stock_adjustment_drafts (store_id, draft_json) VALUES ('s1', '{}')");
  db.execute("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES ('s1', '{}')");
  // The stored user is u1 and so is the new one, so the ids are equal and the cart survives.
  ASSERT_TRUE(signIn("amy", "4821").signedIn);
  EXPECT_EQ(platform.localStorage.get("pos-cart-storage"), "cart");

  // The ids now differ, u1 against u2, which is what triggers the clearing.
  ASSERT_TRUE(signIn("ben", "1357").signedIn);
  EXPECT_FALSE(platform.localStorage.get("pos-cart-storage"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_adjustment_drafts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_audit_drafts"), 1);  // counts in progress are kept
}

TEST_F(SignInTest, ALegacyPlainPinSignsInAndIsStoredAsAHashAfterwards) {
  addUser("u1", "amy", "4821", "sales_staff", "s1");
  ASSERT_TRUE(signIn("amy", "4821").signedIn);
  std::string stored = row("users", "u1")["pin"];
  // The first seven characters name the bcrypt variant and its cost of 10; the salt and the hash
  // follow them.
  EXPECT_EQ(stored.substr(0, 7), "$2b$10$");
  EXPECT_TRUE(pinMatches("4821", stored));
  EXPECT_EQ(queueFor("users").back()["payload"]["pin"], stored);  // queued for the other tills
  // A new hash would carry a new random salt, so finding the identical text afterwards proves that
  // the second sign-in did not write the PIN again.
  ASSERT_TRUE(signIn("amy", "4821").signedIn);
  EXPECT_EQ(row("users", "u1")["pin"], stored);  // no second upgrade
}

TEST_F(SignInTest, AFailedLegacyUpgradeNeverFailsTheSignIn) {
  addUser("u1", "amy", "4821", "sales_staff", "s1");
  // Refusing the hand-over makes the upgrade run inline, where the trigger below makes its update
  // fail, so both routes to the upgrade are closed.
  services.background = [](std::function<void()>) { throw std::runtime_error("no worker"); };
  db.execute("CREATE TRIGGER refuse_pin BEFORE UPDATE OF pin ON users BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  platform::LogCapture logs;
  EXPECT_TRUE(signIn("amy", "4821").signedIn);
  // The plain PIN is still stored, so the next sign-in can match it and try the upgrade again.
  EXPECT_EQ(row("users", "u1")["pin"], "4821");
  EXPECT_TRUE(logs.contains("Failed to upgrade stored PIN to a hash"));
}

TEST_F(SignInTest, WrongPinsAndUnknownOrDeactivatedUsersAreMisses) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  addUser("u2", "off", hashed("4821"), "sales_staff", "s1", Json{{"is_active", 0}});
  struct Case {
    const char* identifier;
    const char* secret;
    int failures;  // counted for the identifier so far
  };
  // The order matters: "amy" comes twice and reaches two failures, while the other names have
  // records of their own and start at one. "48211" shows that a PIN followed by extra digits does
  // not match.
  const Case cases[] = {{"amy", "1111", 1}, {"amy", "48211", 2}, {"off", "4821", 1}, {"nobody", "4821", 1}};
  for (const auto& c : cases) {
    SignInResult result = signIn(c.identifier, c.secret);
    EXPECT_FALSE(result.signedIn) << c.identifier;
    EXPECT_TRUE(result.user.is_null());
    EXPECT_EQ(lockoutRecord(c.identifier)["failedAttempts"], c.failures) << c.identifier;
  }
  EXPECT_TRUE(db.getCurrentUser().is_null());
  EXPECT_FALSE(platform.localStorage.get("vossil_user"));

  // Wrong PINs for one user are one activity entry, counted, until it syncs.
  Json failed = audits("LOGIN_FAILED");
  // Only "amy" has a candidate, so only its misses pass through step 6, which writes the entry.
  // "off" and "nobody" end in step 8, which counts the failure without auditing it.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["record_id"], "amy");
  EXPECT_EQ(failed[0]["occurrence_count"], 2);
  EXPECT_EQ(failed[0]["details"], (Json{{"username", "amy"}, {"reason", "invalid_pin"}}));
}

TEST_F(SignInTest, LockoutRefusesEvenTheRightPinUntilItExpires) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  // The fifth failure still answers as an ordinary miss. The lock shows from the next attempt on,
  // and that attempt is refused before its PIN is looked at.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(signIn("amy", "0000").signedIn);
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated, kLocked30s);
  expectError([&] { signIn(" AMY ", "4821"); }, ErrorCode::Unauthenticated, kLocked30s);  // same record
  // 30000 minus 29001 leaves 999 ms, which the message rounds up to 1s so that a running lock
  // never reads as 0s.
  platform.clock.advance(29001);
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated,
              "Too many failed attempts. Try again in 1s.");

  // Exactly 30000 ms have now passed, and the lock is already over at that instant. The count of
  // five survives it, so one more wrong PIN locks again, and for longer.
  platform.clock.advance(999);
  EXPECT_FALSE(signIn("amy", "0000").signedIn);  // the sixth failure: one minute
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated,
              "Too many failed attempts. Try again in 1m.");
  // The second lock ends after exactly a minute, and the sign-in that follows removes the whole
  // record, count included.
  platform.clock.advance(60000);
  EXPECT_TRUE(signIn("amy", "4821").signedIn);
  EXPECT_TRUE(lockoutRecord("amy").is_null());
}

TEST_F(SignInTest, TheSameNameAndPinAtTwoStoresIsRefusedAndCounted) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  // Same username and same PIN, but another store: both rows match, and login cannot tell which
  // person is meant.
  addUser("u2", "amy", hashed("4821"), "sales_staff", "s2");
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated,
              "This username and PIN match staff at more than one store on this device. Contact your admin to use a "
              "unique username, or sign in from a device scoped to a single store.");
  // The attempt counts as a failure although the PIN was right for both users.
  EXPECT_EQ(lockoutRecord("amy")["failedAttempts"], 1);
  Json failed = audits("LOGIN_FAILED");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["details"],
            (Json{{"username", "amy"}, {"reason", "ambiguous_multi_store_match"}, {"matchedStoreIds", "s1,s2"}}));
  EXPECT_TRUE(db.getCurrentUser().is_null());
  // A different PIN for one of them is no longer ambiguous.
  db.execute("UPDATE users SET pin = ? WHERE id = 'u2'", Json::array({hashed("1357")}));
  // Only u2 matches now. The earlier single failure is far below the lock and does not stand in
  // the way.
  EXPECT_EQ(signIn("amy", "1357").user["id"], "u2");
}

TEST_F(SignInTest, TheBootstrapAdministratorOnlyOnADeviceWithoutUsers) {
  // Taken from the function and not written out, so the test holds whatever PIN the build or the
  // environment sets.
  auto pin = bootstrapAdminPin();
  ASSERT_TRUE(pin.has_value());
  // The capital letter shows that the name is normalised before it is compared with "admin".
  SignInResult first = signIn("Admin", *pin);
  ASSERT_TRUE(first.signedIn);
  EXPECT_EQ(first.user["id"], "default-admin");
  Json admin = row("users", "default-admin");
  EXPECT_EQ(admin["username"], "admin");
  EXPECT_EQ(admin["role"], "admin");
  EXPECT_EQ(admin["first_name"], "Default");
  EXPECT_TRUE(admin["store_id"].is_null());
  // Checked through pinMatches because the row need not hold the PIN as plain text.
  EXPECT_TRUE(pinMatches(*pin, admin["pin"]));
  EXPECT_EQ(audits("CREATE_DEFAULT_ADMIN").size(), 1u);
  EXPECT_EQ(db.getCurrentUserId(), "default-admin");

  // Now that a user exists the bootstrap PIN opens nothing by itself: the
  // stored admin's own PIN decides, and on a device with other users only.
  db.execute("UPDATE users SET _deleted = 1, username = 'admin_del_1' WHERE id = 'default-admin'");
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  // The deleted and renamed row is no longer a candidate, so the attempt gets as far as step 7,
  // where the existing user amy blocks it.
  EXPECT_FALSE(signIn("admin", *pin).signedIn);
  Json blocked = audits("LOGIN_FAILED");
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0]["details"]["reason"], "default_admin_blocked_users_exist");
}

TEST_F(SignInTest, TheBootstrapPinComesFromTheEnvironmentWhenSet) {
  auto built = bootstrapAdminPin();
  ASSERT_TRUE(built.has_value());
  // Chosen to differ from the built PIN, whatever that is; with equal values the checks below
  // could not tell which source was used.
  std::string other = *built == "9073" ? "9074" : "9073";
  ASSERT_EQ(setenv("KELVANE_BOOTSTRAP_ADMIN_PIN", other.c_str(), 1), 0);
  EXPECT_EQ(bootstrapAdminPin(), other);
  // The built PIN no longer works while the variable is set. This one failure is too few to lock
  // "admin" for the next line.
  EXPECT_FALSE(signIn("admin", *built).signedIn);
  EXPECT_TRUE(signIn("admin", other).signedIn);
  ASSERT_EQ(setenv("KELVANE_BOOTSTRAP_ADMIN_PIN", "12a4", 1), 0);
  EXPECT_FALSE(bootstrapAdminPin().has_value());  // not four digits: the bootstrap is off
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // run after this one.
  unsetenv("KELVANE_BOOTSTRAP_ADMIN_PIN");
}

TEST_F(SignInTest, ATwelveDigitCodeForAnUnknownEmailGoesToTheAdminTillRequest) {
  std::vector<std::string> requested;
  // Stands in for the real request and accepts each one, so signedIn in the result comes from this
  // return value.
  services.requestAdminTillSession = [&](const std::string& email, const std::string& code) {
    requested.push_back(email + " " + code);
    return true;
  };
  SignInResult result = signIn(" support@kelvane.app ", "123456789012");
  EXPECT_TRUE(result.adminTillSession);
  EXPECT_TRUE(result.signedIn);
  EXPECT_EQ(requested, (std::vector<std::string>{"support@kelvane.app 123456789012"}));
  // Step 3 returns before any failure is counted and before the cloud is asked, which this check
  // and the next one confirm.
  EXPECT_TRUE(lockoutRecord("support@kelvane.app").is_null());
  EXPECT_EQ(http.count("POST", "/login"), 0u);

  // Not a complete e-mail, or not twelve digits: an ordinary attempt.
  answerCloudLogin(401, {{"message", "Invalid credentials"}});
  // There is no dot after the '@', so the address is not complete, yet the '@' still sends the
  // attempt to the cloud, which refuses it.
  EXPECT_FALSE(signIn("support@kelvane", "123456789012").adminTillSession);
  // Twelve characters, but the last one is a letter, so the secret is not a code.
  EXPECT_FALSE(signIn("support@kelvane.app", "12345678901a").adminTillSession);
  EXPECT_EQ(requested.size(), 1u);
}

TEST(SignInEmail, CompleteAddressShape) {
  struct Case {
    const char* text;
    bool complete;
  };
  const Case cases[] = {{"a@b.co", true},    {" a@b.co ", true},  {"a@b.c.de", true}, {"a@b.c", false},
                        {"a@.co", false},    {"@b.co", false},    {"a@b@c.co", false}, {"a b@c.co", false},
                        {"a@bco", false},    {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isCompleteEmail(c.text), c.complete) << c.text;
}

TEST_F(SignInTest, TheCloudPasswordSignsInAnOwnerNobodyOnTheDeviceMatches) {
  answerCloudLogin(200, {{"token", "cloud-token"},
                         {"user", {{"id", "cu-9"}, {"name", "Ngozi  Ada Obi"}, {"email", "ngozi@shop.ng"}}}});
  int backgroundSyncs = 0;
  services.startBackgroundSync = [&] { ++backgroundSyncs; };

  // No local user exists and no sync function is set, so the attempt goes straight from the empty
  // lookup to the cloud.
  SignInResult result = signIn("ngozi@shop.ng", "correct horse");
  ASSERT_TRUE(result.signedIn);
  EXPECT_TRUE(result.cloudAuthenticated);
  // The name has two spaces after "Ngozi": the first word becomes the first name and the trimmed
  // rest the last name. The username is the part of the e-mail before '@'.
  EXPECT_EQ(result.user, (Json{{"id", "cu-9"}, {"first_name", "Ngozi"}, {"last_name", "Ada Obi"}, {"username", "ngozi"},
                               {"email", "ngozi@shop.ng"}, {"role", "admin"}, {"store_id", nullptr}}));
  EXPECT_EQ(api->getToken(), "cloud-token");
  EXPECT_EQ(backgroundSyncs, 1);
  // The background sync only adds to a counter here, so the last request is still the login.
  Json sent = Json::parse(http.requests().back().body);
  EXPECT_EQ(sent["email"], "ngozi@shop.ng");
  EXPECT_EQ(sent["password"], "correct horse");
}

TEST_F(SignInTest, TheCloudAnswerSignsInTheLocalAccountOfThatEmail) {
  // The local PIN is 4821, so the password misses it and the row stays a candidate without being a
  // match.
  addUser("u1", "ngozi", hashed("4821"), "store_owner", nullptr, Json{{"email", "ngozi@shop.ng"}});
  answerCloudLogin(200, {{"token", "cloud-token"}, {"user", {{"id", "cu-9"}, {"name", "N"}, {"role", "store_owner"}}}});
  SignInResult result = signIn("ngozi@shop.ng", "correct horse");
  ASSERT_TRUE(result.signedIn);
  // The local id is used and not the cloud's "cu-9", so existing records of this user keep
  // pointing at the same person.
  EXPECT_EQ(result.user["id"], "u1");
  // Comparing the text works only because `hashed` gives the same hash for the same PIN each time;
  // a fresh salt would make the two differ.
  EXPECT_EQ(row("users", "u1")["pin"], hashed("4821"));  // a cloud password never replaces the PIN
}

TEST_F(SignInTest, CloudAnswersThatAreRefusalsOrMalformedAreMisses) {
  // The body is raw text and not Json, so that a case can hold something that does not parse.
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"refused", 401, R"({"message":"Invalid credentials"})"},
      {"server error", 500, R"({"message":"boom"})"},
      {"not JSON", 200, "<html>maintenance</html>"},
      {"no token", 200, R"({"user":{"id":"cu-9","name":"N"}})"},
      {"no user", 200, R"({"token":"t"})"},
      {"user without id", 200, R"({"token":"t","user":{"name":"N"}})"},
  };
  for (const auto& c : cases) {
    // Registered anew in each round because it captures that round's case by reference.
    http.on("POST", "/login", [&](const platform::HttpRequest&) {
      return platform::HttpResponse{c.status, {{"Content-Type", "application/json"}}, c.body};
    });
    SignInResult result = signIn("ngozi@shop.ng", "correct horse");
    EXPECT_FALSE(result.signedIn) << c.name;
    // The token is set only after the whole answer has been checked, so even the cases that carry
    // a token must leave the client without one.
    EXPECT_FALSE(api->getToken().has_value()) << c.name;
    // Each round counts one failure for the same e-mail. Without this reset the fifth would lock
    // it, and the sixth case would throw instead of being a miss.
    recordLoginSuccess(platform.ports(), "ngozi@shop.ng");
  }
  // The return type is spelled out because the body only throws and the compiler could not deduce
  // it.
  http.on("POST", "/login", [](const platform::HttpRequest&) -> platform::HttpResponse { throw FakeHttpClient::offline(); });
  EXPECT_FALSE(signIn("ngozi@shop.ng", "correct horse").signedIn);
  EXPECT_TRUE(db.getCurrentUser().is_null());
}

TEST_F(SignInTest, OfflineACloudPasswordIsRefusedWithAHintButAPinIsAMiss) {
  online = false;
  // Longer than four characters, so it is taken for a password and answered with the hint.
  expectError([&] { signIn("ngozi@shop.ng", "correct horse"); }, ErrorCode::Unavailable,
              "Offline: To sign in with a cloud password, connect to the internet. Otherwise, enter your 4-digit PIN.");
  // Four characters could be a PIN, so this falls through to an ordinary miss although the device
  // is offline.
  EXPECT_FALSE(signIn("ngozi@shop.ng", "4821").signedIn);
  // Without a cloud client at all the device is as good as offline.
  services.cloud = nullptr;
  expectError([&] { signIn("ngozi@shop.ng", "correct horse"); }, ErrorCode::Unavailable,
              "Offline: To sign in with a cloud password, connect to the internet. Otherwise, enter your 4-digit PIN.");
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(SignInTest, AMissedPinSyncsOnceSoAPinChangedOnAnotherTillArrives) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  // Without a token the sync on a miss is skipped, so the runSync set below would never be called.
  api->setToken("cloud-token");
  int syncs = 0;
  // An empty answer means the sync ended without an error.
  services.runSync = [&] {
    ++syncs;
    db.execute("UPDATE users SET pin = ? WHERE id = 'u1'", Json::array({hashed("7777")}));  // as a pull would
    return std::string();
  };
  // The first comparison fails against 4821. The sync then replaces the stored PIN, and the second
  // lookup finds the match.
  EXPECT_TRUE(signIn("amy", "7777").signedIn);
  EXPECT_EQ(syncs, 1);

  // Within ten seconds of that attempt no second sync runs.
  platform.clock.advance(10000);
  // Exactly 10000 ms after the last start is still inside the interval, so this is a miss without
  // a sync.
  EXPECT_FALSE(signIn("amy", "1111").signedIn);
  EXPECT_EQ(syncs, 1);
  // One more millisecond makes it 10001, and the next miss may sync again.
  platform.clock.advance(1);
  EXPECT_FALSE(signIn("amy", "1111").signedIn);
  EXPECT_EQ(syncs, 2);

  // No token, or offline: no sync.
  platform.clock.advance(20000);
  // The clock has already moved past the interval, so being offline is the only thing that can
  // stop the sync here.
  online = false;
  EXPECT_FALSE(signIn("amy", "1111").signedIn);
  EXPECT_EQ(syncs, 2);
}

// The run under way is waited for on its end, with the eight-second
// deadline, and the PIN it brought in is found afterwards.
TEST_F(SignInTest, ASyncAlreadyRunningIsWaitedForUntilItEndsWithADeadline) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  api->setToken("cloud-token");
  // This exact text is what makes syncOnMiss wait for the other run instead of treating the answer
  // as a plain error.
  services.runSync = [] { return std::string("Sync already in progress"); };
  std::vector<int64_t> waits;
  services.waitForSyncEnd = [&](int64_t timeoutMs) {
    waits.push_back(timeoutMs);
    db.execute("UPDATE users SET pin = ? WHERE id = 'u1'", Json::array({hashed("7777")}));  // the running pull
    return true;
  };
  // The new PIN is written during the wait, so this succeeds only if the lookup is repeated after
  // the wait and not before it.
  EXPECT_TRUE(signIn("amy", "7777").signedIn);
  EXPECT_EQ(waits, (std::vector<int64_t>{8000}));

  // A run that outlives the deadline: the attempt goes on as a miss.
  platform.clock.advance(20000);
  services.waitForSyncEnd = [&](int64_t timeoutMs) {
    waits.push_back(timeoutMs);
    return false;
  };
  // The result of the wait is not examined: the lookup is repeated in either case, and here it
  // finds nothing new.
  EXPECT_FALSE(signIn("amy", "1111").signedIn);
  EXPECT_EQ(waits.size(), 2u);
}

TEST(SyncRunSignal, WakesOnTheEndOfTheRunAndGivesUpAtTheDeadline) {
  SyncRunSignal signal;
  // With no run under way the wait answers true at once, even with no time allowed.
  EXPECT_TRUE(signal.waitForEnd(0));  // nothing running

  signal.runStarted();
  EXPECT_FALSE(signal.waitForEnd(5));
  // The thread may end the run before or after the wait begins. Both orders have to answer true,
  // so the test does not depend on timing.
  std::thread ender([&] { signal.runEnded(); });
  // A deadline far beyond any test run: only the end can wake it.
  EXPECT_TRUE(signal.waitForEnd(600000));
  ender.join();
  signal.runEnded();  // an unmatched end leaves it idle, not negative
  // Had the unmatched end brought a count below zero, this start would only bring it back to zero,
  // and the wait below would answer true.
  signal.runStarted();
  EXPECT_FALSE(signal.waitForEnd(1));
}

TEST_F(SignInTest, ChangePinMessages) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  // A null PIN, used below to reach the "User not found" answer for a user whose row does exist.
  addUser("u2", "nop", nullptr, "sales_staff", "s1");
  auto change = [&](const std::string& current, const std::string& next) {
    PinChange result = changePin(db, current, next);
    return std::make_pair(result.success, result.message);
  };
  EXPECT_EQ(change("4821", "1357"), std::make_pair(false, std::string("Not authenticated")));
  db.setCurrentUser(Json{{"id", "u1"}, {"username", "amy"}});
  EXPECT_EQ(change("", "1357"), std::make_pair(false, std::string("All fields are required")));
  // Long enough, but with a letter in it: the one message covers both the length and the
  // digits-only rule.
  EXPECT_EQ(change("4821", "13a7"), std::make_pair(false, std::string("PIN must be at least 4 digits")));
  // The only counted failure in this test, so no later call meets a lock.
  EXPECT_EQ(change("1111", "1357"), std::make_pair(false, std::string("Current PIN is incorrect")));
  EXPECT_EQ(row("users", "u1")["pin"], hashed("4821"));
  EXPECT_EQ(change("4821", "1357"), std::make_pair(true, std::string("PIN updated successfully")));
  EXPECT_TRUE(pinMatches("1357", row("users", "u1")["pin"]));
  EXPECT_EQ(audits("PIN_CHANGED")[0]["details"], (Json{{"username", "amy"}}));

  db.setCurrentUser(Json{{"id", "u2"}, {"username", "nop"}});
  EXPECT_EQ(change("4821", "1357"), std::make_pair(false, std::string("User not found")));

  db.setCurrentUser(Json{{"id", "u1"}, {"username", "amy"}});
  // While this key is set the PIN write is refused. The current PIN given below is right, so the
  // call gets past the comparison and fails only at the update.
  platform.sessionStorage.set("vossil_till_inspection", "{}");
  EXPECT_EQ(change("1357", "2468"), std::make_pair(false, std::string("Database error")));
}

TEST_F(SignInTest, VerifyPinChecksTheSignedInUserAndUpgradesALegacyPin) {
  addUser("u1", "amy", "4821", "sales_staff", "s1");
  EXPECT_FALSE(verifyPin(db, services, "4821"));  // nobody signed in
  // The session user has no username here, so failed attempts are counted under the id "u1".
  db.setCurrentUser(Json{{"id", "u1"}});
  EXPECT_FALSE(verifyPin(db, services, "1111"));
  EXPECT_EQ(row("users", "u1")["pin"], "4821");
  EXPECT_TRUE(verifyPin(db, services, "4821"));
  // No background function is set, so the upgrade runs inline and the hash is already stored when
  // verifyPin returns.
  EXPECT_TRUE(isBcryptHash(row("users", "u1")["pin"]));
  // The same PIN is now compared with the hash instead of the plain text.
  EXPECT_TRUE(verifyPin(db, services, "4821"));
}

// The fault: identity.verifyPin is granted to the page, and a page left
// signed in could try every PIN without the lockout ever counting.
TEST_F(SignInTest, WrongPinsOfTheSignedInUserCountTowardItsLockout) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  db.setCurrentUser(Json{{"id", "u1"}, {"username", "amy"}});
  // Three failures here, one from changePin and one more from verifyPin make five, all in the
  // record for "amy".
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(verifyPin(db, services, "0000"));
  EXPECT_TRUE(verifyPin(db, services, "4821"));  // a match does not reset the count
  EXPECT_EQ(lockoutRecord("amy")["failedAttempts"], 3);
  EXPECT_EQ(changePin(db, "1111", "1357").message, "Current PIN is incorrect");
  EXPECT_FALSE(verifyPin(db, services, "0000"));  // the fifth

  // verifyPin throws the lockout message, while changePin on the next line returns the same text
  // in its result; a caller has to handle both forms.
  expectError([&] { verifyPin(db, services, "4821"); }, ErrorCode::Unauthenticated, kLocked30s);
  EXPECT_EQ(changePin(db, "4821", "1357").message, kLocked30s);
  EXPECT_TRUE(pinMatches("4821", row("users", "u1")["pin"]));  // unchanged
  // Sign-in under the username reads the same record, so signing in again is no way past the lock.
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated, kLocked30s);
  platform.clock.advance(30000);
  EXPECT_TRUE(signIn("amy", "4821").signedIn);
  EXPECT_TRUE(lockoutRecord("amy").is_null());
}

// The fault: with device storage refusing writes, sign-in answered "signed
// in" while "vossil_user" was never written, and the next start found
// nobody.
TEST_F(SignInTest, ASignInTheDeviceCannotSaveIsRefusedAndChangesNothing) {
  // The home store is s2 while s1 is active, so a store switch that came too early would show up
  // below.
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s2");
  platform.localStorage.set("pos-cart-storage", "cart");
  // Another user is stored, so a sign-in that went through would clear the cart; the cart is how
  // the test sees that it stopped before that step.
  platform.localStorage.set("vossil_user", R"({"id":"u0","username":"zed"})");
  platform.localStorage.failWrites = true;
  platform::LogCapture logs;
  // Reading the lockout still works, as only writes fail. The right PIN therefore gets as far as
  // saving the session, and that is the step that refuses.
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unavailable, kSessionNotKeptMessage);
  EXPECT_TRUE(db.getCurrentUser().is_null());
  EXPECT_EQ(db.getActiveStoreId(), "s1");
  EXPECT_EQ(platform.localStorage.get("pos-cart-storage"), "cart");  // another user's drafts are not cleared
  EXPECT_FALSE(platform.sessionStorage.get("vossil_session_authenticated"));
  EXPECT_TRUE(audits("LOGIN").empty());
  EXPECT_TRUE(logs.contains("quota exceeded"));

  // Wrong PINs meanwhile still lock, counted in this process.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(signIn("amy", "0000").signedIn);
  expectError([&] { signIn("amy", "4821"); }, ErrorCode::Unauthenticated, kLocked30s);

  // The lock was held in memory while writes failed, so the clock has to pass its 30 seconds as
  // well before the sign-in can succeed.
  platform.localStorage.failWrites = false;
  platform.clock.advance(30000);
  EXPECT_TRUE(signIn("amy", "4821").signedIn);
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_user"))["id"], "u1");
}

// The preferences file as it really fails on the desktop.
struct SignInFileStorageTest : SignInTest {
  std::unique_ptr<platform::FileKeyValueStorage> file;
  // Declared after `file`, so it is destroyed first; its ports refer to that storage until then.
  std::unique_ptr<store::Database> fileDb;

  // Must be called before signInFile, which dereferences the database made here. That database
  // sees the users a test added through the fixture's own, so both work on the same data.
  void useFile(const std::string& path) {
    file = std::make_unique<platform::FileKeyValueStorage>(path);
    // Only the local storage is swapped; clock, session storage and the other ports stay those of
    // the fixture, so advancing its clock still works.
    platform::Platform ports{platform.clock,       platform.random, *file, platform.sessionStorage,
                             platform.credentials, platform.files,  platform.crashReporter};
    fileDb = std::make_unique<store::Database>(ports, platform.dir.file("kelvane.db"));
    fileDb->initDatabase();
  }
  SignInResult signInFile(const std::string& identifier, const std::string& secret) {
    return login(*fileDb, services, identifier, secret);
  }
};

TEST_F(SignInFileStorageTest, APreferencesFileThatIsADirectoryRefusesSignInInsteadOfDroppingTheLockout) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  std::string path = platform.dir.file("preferences.json");
  // A directory at the file's path makes reading the preferences fail with a real error from the
  // system, which is different from a file that is simply absent.
  std::filesystem::create_directories(path);
  useFile(path);
  platform::LogCapture logs;
  // Twelve attempts are well past the five that would lock. The message stays the same because
  // without a readable record no PIN is checked at all.
  for (int i = 0; i < 12; ++i)
    expectError([&] { signInFile("amy", "0000"); }, ErrorCode::Unavailable, kLockoutUnknownMessage);
  // The right PIN is refused as well: an unreadable lockout is not taken for an absent one.
  expectError([&] { signInFile("amy", "4821"); }, ErrorCode::Unavailable, kLockoutUnknownMessage);
  EXPECT_TRUE(fileDb->getCurrentUser().is_null());
  int logged = 0;
  for (const std::string& m : logs.messages())
    if (m.find("cannot use device storage") != std::string::npos) {
      ++logged;
      EXPECT_NE(m.find("Is a directory"), std::string::npos) << m;
    }
  // Thirteen attempts leave a single entry, so a lasting storage fault does not fill the log.
  EXPECT_EQ(logged, 1);
}

TEST_F(SignInFileStorageTest, ACorruptPreferencesFileIsReplacedAndSignInGoesOn) {
  addUser("u1", "amy", hashed("4821"), "sales_staff", "s1");
  std::string path = platform.dir.file("preferences.json");
  { std::ofstream(path) << "{torn"; }
  // The braces above close the stream, so the torn text is on disk before the storage opens the
  // file.
  useFile(path);
  platform::LogCapture logs;
  // An ordinary miss and not an error, which shows that the lockout could be read again after the
  // damaged content was replaced.
  EXPECT_FALSE(signInFile("amy", "0000").signedIn);
  EXPECT_TRUE(signInFile("amy", "4821").signedIn);
  // Read back through the file storage, so the new session was really kept there.
  EXPECT_EQ(Json::parse(*file->get("vossil_user"))["id"], "u1");
}

}  // namespace
}  // namespace kelvane::identity
