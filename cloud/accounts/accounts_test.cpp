/*
 * Sends requests for registration, sign-in and profile changes through the fixture's call() and
 * checks both the answers and the rows left in the database. The attempt limits depend on state
 * shared by the calls of one test: the fixture's clock, its remoteAddress and the attempts already
 * made. The order of requests and clock steps inside a test therefore matters, and an added
 * request can turn a later answer into a 429. Expected messages are spelled out instead of taken
 * from the constants, so a change of wording fails here.
 */
#include "cloud/accounts/accounts.h"

#include <regex>

#include "cloud/auth/passwords.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::accounts {
namespace {

using testing::expectError;
using testing::Owner;

struct AccountsTest : testing::CloudTest {
  // A complete, valid body, returned by value so that a test can break one field without affecting
  // the next request. The username has a capital letter on purpose, to show that it is stored in
  // lower case.
  Json registration() {
    return Json{{"first_name", "Ada"},    {"last_name", "Obi"},     {"email", "owner@example.com"},
                {"username", "Ada"},      {"pin", "1234"},          {"password", "correct horse"},
                {"store_name", "Ada Pharmacy"}, {"store_type", "grocery"}, {"phone", "08012345678"},
                {"device_id", "KLV-OWNER0001"}};
  }
};

TEST_F(AccountsTest, RegisterCreatesTheAccountItsStoreAndASession) {
  Json body = registration();
  // The spaces and capitals must be gone from both the user's and the store's e-mail in the
  // answer.
  body["email"] = "  Owner@Example.COM ";
  http::Response r = call("POST", "/register", body, "", "KLV-OWNER0001");
  ASSERT_EQ(r.status, 201) << r.body;
  Json j = r.json();
  Json user = j["user"];
  EXPECT_EQ(user["email"], "owner@example.com");
  EXPECT_EQ(user["name"], "Ada Obi");
  EXPECT_EQ(user["first_name"], "Ada");
  EXPECT_EQ(user["username"], "ada");
  EXPECT_EQ(user["role"], "store_owner");
  // Holds only if the account is read back after its store has been created, since the account is
  // inserted without a store.
  EXPECT_EQ(user["store_id"], j["store"]["id"]);
  EXPECT_EQ(j["store"]["name"], "Ada Pharmacy");
  EXPECT_EQ(j["store"]["store_type"], "grocery");
  EXPECT_EQ(j["store"]["email"], "owner@example.com");
  // The last four characters of the slug vary, so the test fixes their form and not their value.
  // regex_match must match the whole slug, so a longer suffix fails too.
  EXPECT_TRUE(std::regex_match(j["store"]["store_slug"].get<std::string>(), std::regex("^ada-pharmacy-[0-9a-z]{4}$")));

  // The token works at once and names the same user.
  http::Response me = call("GET", "/user", nullptr, j["token"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["id"], user["id"]);
  Json stores = call("GET", "/stores", nullptr, j["token"]).json();
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0]["id"], j["store"]["id"]);

  // Password and PIN are kept only as bcrypt hashes.
  Json row = sql("SELECT password_hash, pin_hash FROM accounts")[0];
  EXPECT_TRUE(auth::verifyPassword("correct horse", row["password_hash"]));
  EXPECT_TRUE(auth::verifyPassword("1234", row["pin_hash"]));
}

// Breaks one field at a time, so the message can be traced to that field. Attempts are counted
// before the fields are checked, and the 14 cases share one address; past 30 requests at a
// standing clock the answer would be 429 instead of 422.
TEST_F(AccountsTest, RegisterRefusesInvalidFields) {
  struct Case {
    const char* field;
    Json value;  // null removes the field
    const char* message;
  };
  const Case cases[] = {
      {"email", nullptr, "The email field is required."},
      {"email", "  ", "The email field is required."},
      {"email", "owner@example", "The email must be a valid email address."},
      {"email", "owner example@x.com", "The email must be a valid email address."},
      {"email", 42, "The email must be a string."},
      {"password", nullptr, "The password field is required."},
      {"password", "short12", "The password must be at least 8 characters."},
      {"password", 12345678, "The password must be a string."},
      {"first_name", "", "The first name field is required."},
      {"store_name", nullptr, "The store name field is required."},
      {"store_type", "bakery", "The store type must be one of: pharmacy, grocery, supermarket, general, retail."},
      {"pin", "12a4", "The PIN must be 4 digits."},
      {"pin", "12345", "The PIN must be 4 digits."},
      {"pin", 1234, "The PIN must be 4 digits."},
  };
  for (const Case& c : cases) {
    Json body = registration();
    if (c.value.is_null())
      body.erase(c.field);
    else
      body[c.field] = c.value;
    expectError(call("POST", "/register", body), 422, "validation_failed", c.message);
  }
  // Checked once after the loop: a single case that got as far as the INSERT would leave a row
  // here.
  EXPECT_TRUE(sql("SELECT id FROM accounts").empty());
}

// bcrypt sees a C string of at most 72 bytes: before these refusals,
// "abc\0def-long-secret" registered a password of "abc", and 72 'A's plus a
// suffix a password of the 72 'A's alone. E-mails with controls or empty
// domain labels were taken as addresses, and 7 MB or NUL-holding names kept.
TEST_F(AccountsTest, RegisterRefusesSecretsAndTextThatWouldBeCutOrCorrupt) {
  struct Case {
    const char* field;
    Json value;
    const char* message;
  };
  // Texts with a NUL are built with an explicit length, since a plain literal would end at the
  // NUL: "abc", the NUL and the 15 characters after it make 19. The long values sit just past
  // their limits, 72 + 6 = 78 bytes for the password and 256 characters for the store name, or far
  // beyond, as with 10,000 for the first name.
  const Case cases[] = {
      {"password", std::string("abc\0def-long-secret", 19), "The password must not contain a NUL character."},
      {"password", std::string(72, 'A') + "suffix", "The password may be at most 72 bytes long."},
      {"email", "a@.....xx", "The email must be a valid email address."},
      {"email", std::string("own\0er@example.com", 18), "The email must not contain control characters."},
      {"email", "own\x1b[2Jer@example.com", "The email must not contain control characters."},
      {"store_name", std::string("Ada\0Pharmacy", 12), "The store name must not contain control characters."},
      {"store_name", std::string(256, 'n'), "The store name may be at most 255 characters."},
      {"first_name", std::string(10'000, 'n'), "The first name may be at most 255 characters."},
  };
  for (const Case& c : cases) {
    Json body = registration();
    body[c.field] = c.value;
    expectError(call("POST", "/register", body), 422, "validation_failed", c.message);
  }
  EXPECT_TRUE(sql("SELECT id FROM accounts").empty());
}

// The upper bound itself must be accepted at registration and must work at sign-in.
TEST_F(AccountsTest, APasswordOfExactly72BytesIsTheWholePassword) {
  Owner owner = registerOwner("owner@example.com", std::string(72, 'A'));
  EXPECT_FALSE(login(owner.email, owner.password, "KLV-TILL00002").empty());
  // bcrypt alone would ignore a 73rd byte, so the longer password shows that sign-in does not
  // compare a cut-off one. The 71-byte password shows that the last byte counts. Sign-in has no
  // length rule of its own, hence 401 and not 422.
  for (const std::string& other : {std::string(72, 'A') + "B", std::string(71, 'A')})
    expectError(call("POST", "/login", Json{{"email", owner.email}, {"password", other}}), 401, "invalid_credentials",
                "Invalid email or password.");
}

// The capitals in the second request show that the comparison ignores case, and the different
// password shows that the e-mail alone decides. The counts at the end prove that the refused
// request left neither an account nor a store.
TEST_F(AccountsTest, RegisterWithATakenEmailAnswersTheMessageTheDeviceRecognises) {
  registerOwner();
  Json body = registration();
  body["email"] = "OWNER@example.com";
  body["password"] = "a different one";
  http::Response r = call("POST", "/register", body);
  expectError(r, 422, "email_taken", "The email has already been taken.");
  // The same pattern accounts.h gives for the device; rewording the message so that it no longer
  // matches would stop the device from signing in instead.
  std::regex devicePattern("email.*already.*taken", std::regex::icase);
  EXPECT_TRUE(std::regex_search(r.json()["message"].get<std::string>(), devicePattern));
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM accounts")[0]["n"], 1);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM stores")[0]["n"], 1);
}

// A loser may be stopped by the early read or, if it got past that before the winner committed, by
// the second check inside the transaction; both must give the same answer. Eight requests stay
// below the ten registrations an address may make, so no 429 can mix in.
TEST_F(AccountsTest, RacingRegistrationsOfOneEmailCreateOneAccount) {
  auto responses = concurrently(8, [&](int) { return call("POST", "/register", registration()); });
  EXPECT_EQ(countStatus(responses, 201), 1);
  for (const auto& r : responses)
    if (r.status != 201) expectError(r, 422, "email_taken", "The email has already been taken.");
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM accounts")[0]["n"], 1);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM stores")[0]["n"], 1);
}

// The leading space and the capitals must not keep the account from being found.
TEST_F(AccountsTest, LoginAnswersTokenAndUserIgnoringEmailCase) {
  Owner owner = registerOwner();
  http::Response r = call("POST", "/login",
                          Json{{"email", " OWNER@example.com"}, {"password", owner.password}, {"device_name", "Client App"},
                               {"device_id", "KLV-TILL00002"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["user"]["id"], owner.userId);
  EXPECT_EQ(j["user"]["name"], "Ada Obi");
  EXPECT_EQ(j["user"]["email"], "owner@example.com");
  EXPECT_EQ(j["user"]["role"], "store_owner");
  // Signing in issues a token of its own instead of handing back the one from registration.
  EXPECT_NE(j["token"], owner.token);
  EXPECT_EQ(call("GET", "/user", nullptr, j["token"]).status, 200);
  // Sent without a device header, the body's device id and name describe the session.
  Json session = sql("SELECT name, device_id FROM sessions WHERE device_id = 'KLV-TILL00002'");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0]["name"], "Client App");
}

TEST_F(AccountsTest, LoginRefusals) {
  Owner owner = registerOwner();
  struct Case {
    Json body;
    int status;
    const char* code;
    const char* message;
  };
  // The password with a leading space must fail, because secrets are compared as sent while
  // e-mails are trimmed. The unknown e-mail and the wrong password expect identical answers, so
  // the refusal does not tell which one was wrong.
  const Case cases[] = {
      {{{"email", owner.email}, {"password", "wrong password"}}, 401, "invalid_credentials", "Invalid email or password."},
      {{{"email", "nobody@example.com"}, {"password", owner.password}}, 401, "invalid_credentials",
       "Invalid email or password."},
      {{{"email", owner.email}, {"password", " correct horse"}}, 401, "invalid_credentials", "Invalid email or password."},
      {{{"email", owner.email}}, 422, "validation_failed", "The password field is required."},
      {{{"password", owner.password}}, 422, "validation_failed", "The email field is required."},
  };
  for (const Case& c : cases) expectError(call("POST", "/login", c.body), c.status, c.code, c.message);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM sessions")[0]["n"], 1);  // only the registration's
}

// 300 wrong passwords in 1.3 s used to be answered without a pause.
TEST_F(AccountsTest, RepeatedWrongPasswordsLockTheAccountAndTheWaitIsSaid) {
  Owner owner = registerOwner();
  const Json wrong = {{"email", owner.email}, {"password", "wrong password"}};
  const Json right = {{"email", owner.email}, {"password", owner.password}};
  // Ten failures at a standing clock use up the account's whole allowance, so the next attempt is
  // refused before any password is compared.
  for (int i = 0; i < 10; ++i) expectError(call("POST", "/login", wrong), 401, "invalid_credentials", "Invalid email or password.");

  // Locked: even the right password waits, from any address.
  remoteAddress = "192.0.2.7";
  // The new address shows that the lock belongs to the account. Both requests are told 60 seconds,
  // so an attempt made while locked does not lengthen the wait.
  for (const Json& body : {wrong, right}) {
    http::Response r = call("POST", "/login", body);
    expectError(r, 429, "too_many_requests", "Too many attempts. Try again in 60 seconds.");
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "60"}}));
  }
  // Other accounts are not held up.
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER001");
  EXPECT_FALSE(login(other.email, other.password, "KLV-OTHER001").empty());

  // One attempt a minute comes back; a success clears the count.
  clock.advance(59'000);
  // After 59 of the 60 seconds one is left, and being refused here must not use up the attempt
  // that comes back a second later.
  expectError(call("POST", "/login", right), 429, "too_many_requests", "Too many attempts. Try again in 1 second.");
  clock.advance(1'000);
  EXPECT_FALSE(login(owner.email, owner.password, "KLV-TILL00002").empty());
  // Ten more failures fit only because the successful sign-in cleared the count; the single
  // attempt regained after a minute would have allowed none after it.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(call("POST", "/login", wrong).status, 401) << i;
  EXPECT_EQ(call("POST", "/login", wrong).status, 429);
}

TEST_F(AccountsTest, AnUnknownEmailIsLockedLikeAKnownOne) {
  // The same answers in the same order, so the lock tells nothing about
  // which e-mails have accounts.
  registerOwner();
  // Each e-mail gets its own address, so the count per address plays no part and the 429 can come
  // only from the count per e-mail. That count is taken before the account is looked up, which is
  // why an unknown e-mail fills it too.
  for (const char* email : {"owner@example.com", "nobody@example.com"}) {
    remoteAddress = std::string("198.51.100.") + (email[0] == 'o' ? "1" : "2");
    for (int i = 0; i < 10; ++i)
      expectError(call("POST", "/login", Json{{"email", email}, {"password", "wrong password"}}), 401, "invalid_credentials",
                  "Invalid email or password.");
    expectError(call("POST", "/login", Json{{"email", email}, {"password", "wrong password"}}), 429, "too_many_requests",
                "Too many attempts. Try again in 60 seconds.");
  }
}

// Each guess names a different e-mail, so no account comes near its own limit and the 31st request
// is stopped by the address alone. The wait of 2 seconds means that 30 attempts come back per
// minute.
TEST_F(AccountsTest, OneAddressTryingManyAccountsIsSlowedDown) {
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(call("POST", "/login", Json{{"email", "guess" + std::to_string(i) + "@example.com"}, {"password", "x"}}).status,
              401)
        << i;
  http::Response r = call("POST", "/login", Json{{"email", "guess@example.com"}, {"password", "x"}});
  expectError(r, 429, "too_many_requests", "Too many attempts. Try again in 2 seconds.");
  // Registering from there waits too; another address does not.
  EXPECT_EQ(call("POST", "/register", registration()).status, 429);
  remoteAddress = "203.0.113.9";
  EXPECT_EQ(call("POST", "/register", registration()).status, 201);
  remoteAddress = "127.0.0.1";
  // Two seconds give back exactly one attempt. It is still there for this request because the two
  // refused ones above did not use it up.
  clock.advance(2'000);
  EXPECT_EQ(call("POST", "/login", Json{{"email", "guess@example.com"}, {"password", "x"}}).status, 401);
}

// The eleventh body has an unused e-mail, so its refusal can come only from the registration limit
// and not from a taken address. Eleven requests are also well below the 30 attempts an address may
// make.
TEST_F(AccountsTest, OneAddressMayOpenTenAccountsThenOneEverySixMinutes) {
  for (int i = 0; i < 10; ++i) registerOwner("owner" + std::to_string(i) + "@example.com");
  // Refused registrations do not count; the eleventh account waits.
  Json body = registration();
  body["email"] = "owner10@example.com";
  expectError(call("POST", "/register", body), 429, "too_many_requests", "Too many attempts. Try again in 360 seconds.");
  // 6 * 60 * 1000 = 360,000 ms, exactly the 360 seconds announced, after which one more
  // registration fits.
  clock.advance(6 * 60 * 1000);
  EXPECT_EQ(call("POST", "/register", body).status, 201);
}

TEST_F(AccountsTest, UserAnswersTheProfileFieldsTheDeviceReads) {
  Owner owner = registerOwner();
  Json me = call("GET", "/user", nullptr, owner.token).json();
  EXPECT_EQ(me["id"], owner.userId);
  EXPECT_EQ(me["store_id"], owner.storeId);
  EXPECT_EQ(me["role"], "store_owner");
  EXPECT_EQ(me["email"], owner.email);
  EXPECT_EQ(me["first_name"], "Ada");
  EXPECT_EQ(me["last_name"], "Obi");
  EXPECT_EQ(me["phone"], "08012345678");
  // contains() has to come first: reading a missing key of a non-const Json inserts a null, so
  // is_null() alone would pass even if the field were left out of the answer.
  EXPECT_TRUE(me.contains("deletion_requested_at") && me["deletion_requested_at"].is_null());
  EXPECT_TRUE(me.contains("deletion_reason") && me["deletion_reason"].is_null());
  EXPECT_FALSE(me.contains("password_hash"));
  EXPECT_FALSE(me.contains("pin_hash"));
}

TEST_F(AccountsTest, ProfileUpdateChangesOnlyTheFieldsSent) {
  Owner owner = registerOwner();
  // Moves time on from the registration, so that the updated_at check below cannot pass with the
  // value set when the account was created.
  clock.advance(1000);
  // One request covers two rules: the name is stored trimmed, and a phone of spaces is stored as
  // none. last_name is not sent and must keep its value.
  http::Response r = call("POST", "/profile/update", Json{{"first_name", " Adaeze "}, {"phone", "  "}}, owner.token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Profile updated successfully.");
  Json me = call("GET", "/user", nullptr, owner.token).json();
  EXPECT_EQ(me["first_name"], "Adaeze");
  EXPECT_EQ(me["last_name"], "Obi");
  EXPECT_TRUE(me["phone"].is_null());
  EXPECT_EQ(me["updated_at"], platform::toIsoUtc(clock.nowMs()));

  // A null last_name counts as sent and empties the name, in contrast to the first request, which
  // left the key out.
  call("POST", "/profile/update", Json{{"last_name", nullptr}, {"phone", "0803"}}, owner.token);
  me = call("GET", "/user", nullptr, owner.token).json();
  EXPECT_EQ(me["last_name"], "");
  EXPECT_EQ(me["phone"], "0803");
}

TEST_F(AccountsTest, ProfileUpdateRefusals) {
  Owner owner = registerOwner();
  expectError(call("POST", "/profile/update", Json{{"first_name", ""}}, owner.token), 422, "validation_failed",
              "The first name field is required.");
  expectError(call("POST", "/profile/update", Json{{"phone", 803}}, owner.token), 422, "validation_failed",
              "The phone must be a string.");
  // The body is valid here, so the 401 comes from the missing token alone.
  expectError(call("POST", "/profile/update", Json{{"first_name", "X"}}), 401, "unauthenticated", "Unauthenticated.");
  // None of the three refused requests may have changed the name set at registration.
  EXPECT_EQ(call("GET", "/user", nullptr, owner.token).json()["first_name"], "Ada");
}

}  // namespace
}  // namespace kelvane::cloud::accounts
