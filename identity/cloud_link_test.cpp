/*
 * Tests the cloud link, the re-link codes, the hand-off and the session list against a fake HTTP
 * client and fake local storage. Each test sets up a signed-in user and canned answers, calls one
 * of the functions, and then checks the result together with what was stored and what was sent.
 * The refusal tests look at the stored state as well as the message, since a failed link or
 * hand-off must leave no token behind. A later answer for the same route takes the place of the
 * earlier one, so the order of the steps within a test matters.
 */
#include "identity/cloud_link.h"

#include <gtest/gtest.h>

#include "identity/test_fixture.h"
#include "platform/fakes/fake_http.h"

namespace kelvane::identity {
namespace {

using platform::FakeHttpClient;
using platform::HttpRequest;

// Adds two helpers to the shared cloud fixture, which supplies the database, the services, the API
// client and the fake platform used below.
struct CloudLinkTest : testing::CloudIdentityTest {
  // Writes the user to both places that linkCloudAccount updates, so a test can tell if one of
  // them was missed.
  void signedInAs(const Json& user) {
    db.setCurrentUser(user);
    platform.localStorage.set("vossil_user", user.dump());
  }
  // LinkResult has no comparison of its own; as a pair, the flag and the message are checked in
  // one expectation.
  std::pair<bool, std::string> pair(const LinkResult& r) { return {r.success, r.message}; }
};

TEST_F(CloudLinkTest, LinkingWithThePasswordStoresTheTokenAndTheLinkedEmail) {
  int syncs = 0;
  services.startBackgroundSync = [&] { ++syncs; };
  // The e-mail is null, so there is no linked account to compare with and any address is accepted.
  signedInAs(Json{{"id", "u1"}, {"username", "amy"}, {"email", nullptr}, {"role", "admin"}});
  // An impersonation is left over on purpose, so that its absence after the link shows it was
  // cleared.
  platform.localStorage.set("vossil_impersonated_user", "{}");
  answer("POST", "/login", 200, R"({"token":"cloud-token","user":{"id":"cu-1"}})");
  // The spaces around the address must be gone from the current user, from local storage and from
  // the request, all of which are checked below.
  EXPECT_EQ(pair(linkCloudAccount(db, services, " owner@shop.ng ", "secret")),
            std::make_pair(true, std::string("Cloud account linked successfully!")));
  EXPECT_EQ(api->getToken(), "cloud-token");
  EXPECT_EQ(db.getCurrentUser()["email"], "owner@shop.ng");
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_user"))["email"], "owner@shop.ng");
  EXPECT_FALSE(platform.localStorage.get("vossil_impersonated_user"));
  EXPECT_EQ(Json::parse(http.requests().back().body)["email"], "owner@shop.ng");
  EXPECT_EQ(syncs, 1);  // what waited for the link goes up now
}

TEST_F(CloudLinkTest, LinkRefusalsChangeNothing) {
  int syncs = 0;
  services.startBackgroundSync = [&] { ++syncs; };
  // The mixed case matters: the cases below write the same address in other ways and must not be
  // taken for another account.
  signedInAs(Json{{"id", "u1"}, {"email", "Owner@Shop.ng"}});
  struct Case {
    const char* name;
    std::string email, password;
    int status;
    std::string body;
    std::string message;
  };
  // The first two cases are refused before any request, so their status and body play no part. The
  // last two get past the e-mail check despite the different case and fail on the cloud's answer.
  const Case cases[] = {
      {"missing password", "owner@shop.ng", "", 200, "{}", "Please enter both email and password"},
      {"another account", "else@shop.ng", "pw", 200, "{}",
       "Account mismatch. This device is already linked to Owner@Shop.ng. Please use that account."},
      {"no token", "OWNER@shop.ng", "pw", 200, R"({"user":{}})", "Invalid credentials"},
      {"server message", "owner@shop.ng", "pw", 401, R"({"message":"These credentials do not match our records."})",
       "These credentials do not match our records."},
  };
  for (const auto& c : cases) {
    answer("POST", "/login", c.status, c.body);
    EXPECT_EQ(pair(linkCloudAccount(db, services, c.email, c.password)), std::make_pair(false, c.message)) << c.name;
    // Checked after each case and not once at the end, so a token stored by one case is reported
    // under that case's name.
    EXPECT_FALSE(api->getToken().has_value()) << c.name;
  }
  EXPECT_EQ(db.getCurrentUser()["email"], "Owner@Shop.ng");
  EXPECT_EQ(syncs, 0);

  // A connection that keeps failing is tried three times, then reported.
  http.on("POST", "/login", [](const HttpRequest&) -> platform::HttpResponse { throw FakeHttpClient::offline(); });
  LinkResult offline = linkCloudAccount(db, services, "owner@shop.ng", "pw");
  EXPECT_FALSE(offline.success);
  EXPECT_EQ(offline.message, "Failed to fetch (connection refused)");
  EXPECT_EQ(http.count("POST", "/login"), 2u + 3u);  // two cases above reached the cloud, then three attempts
  // Three attempts have two waits between them and none after the last. The list is compared as a
  // whole, so it also shows that the 401 answer above was not retried.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{500, 1000}));

  // The e-mail matches and a password is given, so the missing client is the only thing left to
  // refuse.
  services.cloud = nullptr;
  EXPECT_EQ(pair(linkCloudAccount(db, services, "owner@shop.ng", "pw")),
            std::make_pair(false, std::string("Failed to connect to cloud")));
}

TEST_F(CloudLinkTest, RelinkCodesAreNormalisedAndSingleUse) {
  int syncs = 0;
  services.startBackgroundSync = [&] { ++syncs; };
  // Covers leading, inner and trailing white space, a tab among it, as well as the change to upper
  // case.
  EXPECT_EQ(normaliseRelinkCode(" ab cd\t2345 "), "ABCD2345");
  EXPECT_EQ(pair(linkWithRelinkCode(db, services, "ABC")),
            std::make_pair(false, std::string("Enter the 8-character code from the owner")));
  // The short code must not reach the cloud at all.
  EXPECT_EQ(http.count("POST", "/app/relink-code/consume"), 0u);

  // A successful status with an empty token is still a refusal, with the function's own message.
  // The 422 answer that follows shows the cloud's message being passed on instead.
  answer("POST", "/app/relink-code/consume", 200, R"({"token":""})");
  EXPECT_EQ(pair(linkWithRelinkCode(db, services, "abcd 2345")),
            std::make_pair(false, std::string("Invalid or expired code.")));
  answer("POST", "/app/relink-code/consume", 422, R"({"message":"This code has already been used."})");
  EXPECT_EQ(pair(linkWithRelinkCode(db, services, "abcd2345")),
            std::make_pair(false, std::string("This code has already been used.")));
  // Checked after both refusals and before the success, which does set a token and start a sync.
  EXPECT_FALSE(api->getToken().has_value());
  EXPECT_EQ(syncs, 0);

  answer("POST", "/app/relink-code/consume", 200, R"({"token":"till-token"})");
  EXPECT_EQ(pair(linkWithRelinkCode(db, services, "abcd2345")),
            std::make_pair(true, std::string("Till re-linked to Kelvane Cloud!")));
  EXPECT_EQ(api->getToken(), "till-token");
  // The code was typed in lower case, so this shows that the normalised form is what gets sent.
  EXPECT_EQ(Json::parse(http.requests().back().body), (Json{{"code", "ABCD2345"}}));
  EXPECT_EQ(syncs, 1);
}

TEST_F(CloudLinkTest, OnlyALinkedStoreOwnerGeneratesRelinkCodes) {
  const std::string refused =
      "Only the store owner can generate a till re-link code, on a linked device with an active store.";
  // The answer, the active store and the token are all in place before the admin tries, so the
  // role is the only condition that can cause the refusal.
  answer("POST", "/app/relink-code", 200, R"({"code":"ABCD2345","expires_at":"2026-01-15T10:15:00Z"})");
  db.setActiveStoreId("s1");
  signedInAs(Json{{"id", "u1"}, {"role", "admin"}});
  api->setToken("owner-token");
  expectError([&] { generateRelinkCode(db, services); }, ErrorCode::PermissionDenied, refused);

  signedInAs(Json{{"id", "o1"}, {"role", "store_owner"}});
  EXPECT_EQ(generateRelinkCode(db, services), (Json{{"code", "ABCD2345"}, {"expires_at", "2026-01-15T10:15:00Z"}}));
  // The request names the active store, which the caller did not pass in.
  EXPECT_EQ(Json::parse(http.requests().back().body), (Json{{"store_id", "s1"}}));

  // The same owner who just succeeded is refused while the impersonation key is present, even
  // though its value is an empty object.
  platform.localStorage.set("vossil_impersonated_user", "{}");
  expectError([&] { generateRelinkCode(db, services); }, ErrorCode::PermissionDenied, refused);
  platform.localStorage.remove("vossil_impersonated_user");

  // Everything is allowed here and the request succeeds, but the answer has no code, so the error
  // is Internal and not PermissionDenied.
  answer("POST", "/app/relink-code", 200, R"({"expires_at":"x"})");
  expectError([&] { generateRelinkCode(db, services); }, ErrorCode::Internal, "Failed to generate a re-link code");
  // Without a token the device is no longer linked, and the owner role alone is not enough.
  api->clearToken();
  expectError([&] { generateRelinkCode(db, services); }, ErrorCode::PermissionDenied, refused);
}

TEST_F(CloudLinkTest, TheHandOffAdoptsTheCloudsUserAndKeepsTheReturnCode) {
  answer("POST", "/auth/handoff/consume", 200,
         R"({"token":"support-token","user":{"id":"cu-7","first_name":"Sam","role":"store_owner","store_id":"s1"}})");
  Json answerUser = completeHandoff(db, services, "H-123", std::string("R-9"))["user"];
  EXPECT_EQ(answerUser["id"], "cu-7");
  EXPECT_EQ(api->getToken(), "support-token");
  // The cloud's user is kept under the impersonation key only; the ordinary user key stays absent,
  // as checked below.
  EXPECT_EQ(Json::parse(*platform.localStorage.get("vossil_impersonated_user"))["id"], "cu-7");
  EXPECT_EQ(platform.localStorage.get("impersonator_handoff_return_code"), "R-9");
  EXPECT_FALSE(platform.localStorage.get("vossil_user"));
  EXPECT_EQ(db.getCurrentUserId(), "cu-7");
  EXPECT_EQ(Json::parse(http.requests().back().body), (Json{{"code", "H-123"}}));
}

TEST_F(CloudLinkTest, AFailedHandOffChangesNothing) {
  // Blanks alone count as no code once they are trimmed.
  expectError([&] { completeHandoff(db, services, "  ", std::nullopt); }, ErrorCode::InvalidArgument,
              "Missing handoff code.");
  struct Case {
    int status;
    std::string body;
    ErrorCode code;
    std::string message;
  };
  // The first three are successful answers that lack something: the user, the token, or the user's
  // id. In the last the cloud refuses, and both its message and the code of the client's own error
  // must come through; any other exception would have become Unavailable.
  const Case cases[] = {
      {200, R"({"token":"t"})", ErrorCode::Internal, "Failed to complete sign-in."},
      {200, R"({"user":{"id":"cu-7"}})", ErrorCode::Internal, "Failed to complete sign-in."},
      {200, R"({"token":"t","user":{"first_name":"No id"}})", ErrorCode::Internal, "Failed to complete sign-in."},
      {410, R"({"message":"This link has expired."})", ErrorCode::Internal, "This link has expired."},
  };
  for (const auto& c : cases) {
    answer("POST", "/auth/handoff/consume", c.status, c.body);
    // A return code is passed each time, since otherwise its absence from storage below would
    // prove nothing.
    expectError([&] { completeHandoff(db, services, "H-1", std::string("R")); }, c.code, c.message);
    EXPECT_FALSE(api->getToken().has_value());
    EXPECT_FALSE(platform.localStorage.get("vossil_impersonated_user"));
    EXPECT_FALSE(platform.localStorage.get("impersonator_handoff_return_code"));
    EXPECT_TRUE(db.getCurrentUser().is_null());
  }
}

TEST_F(CloudLinkTest, SessionsNeedASignedInUser) {
  // The answer is ready before anyone signs in, so the first call fails for want of a user and not
  // for want of a reply.
  answer("GET", "/sessions", 200, R"([{"id":"1","name":"Till","is_current":true}])");
  expectError([&] { getCloudSessions(db, services); }, ErrorCode::Unauthenticated, "Not authenticated");
  signedInAs(Json{{"id", "o1"}, {"role", "store_owner"}});
  EXPECT_EQ(getCloudSessions(db, services)[0]["name"], "Till");
  answer("DELETE", "/sessions/a%2Fb", 200, "{}");
  revokeCloudSession(db, services, "a/b");  // the id cannot change which endpoint is called
  EXPECT_EQ(http.count("DELETE", "/sessions/a%2Fb"), 1u);
}

TEST_F(CloudLinkTest, SessionsAreListedUnderADeviceNameAndTheCurrentOneUnderThisDevicesId) {
  // The first session carries a device id that must be replaced because the session is current.
  // The second has no is_current, which must read as false, and its own device id must be kept.
  answer("GET", "/sessions", 200,
         R"([{"id":"1","name":"auth_token","is_current":true,"device_id":"stale"},
             {"id":"2","name":"Front Till","device_id":"d2","ip_address":"10.0.0.2"}])");
  signedInAs(Json{{"id", "o1"}, {"role", "store_owner"}});
  Json sessions = getCloudSessions(db, services);
  EXPECT_EQ(sessions[0]["deviceId"], api->device().deviceId);
  EXPECT_EQ(sessions[0]["isCurrent"], true);
  EXPECT_EQ(sessions[0]["ipAddress"], "Unknown IP");
  EXPECT_EQ(sessions[1]["deviceId"], "d2");
  EXPECT_EQ(sessions[1]["deviceName"], "Front Till");
  EXPECT_EQ(sessions[1]["isCurrent"], false);

  const std::string chromeOnWindows =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
  // This agent also says Mac OS X, so it gives iOS only as long as the iPhone test comes before
  // the one for macOS.
  const std::string safariOnIphone =
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/604.1";
  // The cases follow the order of the fallbacks: a name of its own, then generic names with agents
  // that are recognised, then an agent that names neither browser nor system, and last no agent at
  // all. The Edge agent also contains the marks of Chrome and Safari, so it depends on the order
  // of the browser tests.
  struct Case {
    Json session;
    std::string name;
  } cases[] = {
      {{{"name", "Back Office"}}, "Back Office"},
      {{{"name", "web"}, {"user_agent", chromeOnWindows}}, "Chrome on Windows"},
      {{{"name", "unknown"}, {"user_agent", safariOnIphone}}, "Safari on iOS"},
      {{{"name", "auth_token"}, {"user_agent", "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko Firefox/120.0"}},
       "Firefox on Linux"},
      {{{"name", "web"}, {"user_agent", "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36 Edg/120.0"}},
       "Edge on Windows"},
      {{{"name", "web"}, {"user_agent", "curl/8.0"}}, "Web Browser"},
      {{{"name", "unknown"}}, "Unknown Device"},
  };
  for (const Case& c : cases) EXPECT_EQ(sessionDeviceName(c.session), c.name) << c.session;
}

}  // namespace
}  // namespace kelvane::identity
