/*
 * Signs owners and devices in, sends requests to the session endpoints and checks both the answers
 * and the stored rows. Time-based rules are tested by advancing the fixture's clock to just before
 * a limit and then onto it. Most tests start with registerOwner(), which gives one account with
 * one session, and add devices through login(). Whether a token is accepted is usually probed with
 * GET /user, which is itself an authenticated use: it can write the last-use time and ends the
 * right to repeat a refresh.
 */
#include <set>
#include "cloud/auth/sessions.h"

#include "cloud/auth/tokens.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::auth {
namespace {

using testing::expectError;
using testing::Owner;

struct SessionsTest : testing::CloudTest {};

TEST_F(SessionsTest, MissingMalformedAndUnknownTokensAreRefusedWith401) {
  Owner owner = registerOwner();
  // Shows first that the token works, so the refusals below come from the form of the header and
  // not from a bad token.
  ASSERT_EQ(call("GET", "/user", nullptr, owner.token).status, 200);
  const std::string authorizations[] = {
      "",                               // no header
      "Bearer ",                        // empty token
      "Basic " + owner.token,           // another scheme
      owner.token,                      // no scheme
      "Bearer " + owner.token + "x",    // not the token
      "Bearer " + newToken(random),     // a well-formed stranger
  };
  // Builds each request by hand to control the raw Authorization value; the empty case sends no
  // such header at all.
  for (const std::string& authorization : authorizations) {
    http::Request r;
    r.method = "GET";
    r.path = "/api/v1/user";
    if (!authorization.empty()) r.withHeader("Authorization", authorization);
    expectError(handle(r, services), 401, "unauthenticated", "Unauthenticated.");
  }
}

TEST_F(SessionsTest, SchemeNameIgnoresCase) {
  Owner owner = registerOwner();
  http::Request r;
  r.method = "GET";
  r.path = "/api/v1/user";
  // Also covers a lowercase header name, two spaces after the scheme and a trailing space.
  r.withHeader("authorization", "bEaReR  " + owner.token + " ");
  EXPECT_EQ(handle(r, services).status, 200);
}

TEST_F(SessionsTest, TokenExpiresThirtyDaysAfterIssue) {
  Owner owner = registerOwner();
  const int64_t ttl = services.settings.accessTokenTtlMs;
  // The product is 2,592,000,000, more than a 32-bit int can hold, hence the LL.
  EXPECT_EQ(ttl, 30LL * 24 * 3600 * 1000);
  // One millisecond before expiry the token still works, and using it does not extend it; one
  // millisecond later it is refused.
  clock.advance(ttl - 1);
  EXPECT_EQ(call("GET", "/user", nullptr, owner.token).status, 200);
  clock.advance(1);
  expectError(call("GET", "/user", nullptr, owner.token), 401, "unauthenticated", "Unauthenticated.");
  // An expired token cannot be refreshed either.
  expectError(call("POST", "/refresh", nullptr, owner.token), 401, "unauthenticated", "Unauthenticated.");
}

TEST_F(SessionsTest, RefreshRotatesTheTokenAndExtendsTheSession) {
  Owner owner = registerOwner();
  // Far enough in that the old and new expiry are clearly apart: the first token ends on day 30,
  // the refreshed one on day 50.
  clock.advance(20LL * 24 * 3600 * 1000);
  http::Response refreshed = call("POST", "/refresh", nullptr, owner.token);
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  std::string next = refreshed.json()["token"];
  EXPECT_NE(next, owner.token);
  EXPECT_EQ(refreshed.json()["token_type"], "Bearer");
  EXPECT_EQ(refreshed.json()["expires_at"], platform::toIsoUtc(clock.nowMs() + services.settings.accessTokenTtlMs));

  expectError(call("GET", "/user", nullptr, owner.token), 401, "unauthenticated", "Unauthenticated.");
  // 20 more days: past the first token's expiry, within the refreshed one's.
  clock.advance(20LL * 24 * 3600 * 1000);
  // This is day 40, so success shows that the refresh moved the expiry.
  EXPECT_EQ(call("GET", "/user", nullptr, next).status, 200);

  // Still the same session, listed once.
  Json sessions = call("GET", "/sessions", nullptr, next).json();
  // A refresh that inserted a row instead of updating it would list two sessions.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0]["is_current"].get<bool>());
}

// A device refused on /refresh forgets its token: when the answer to a
// committed refresh was lost, the resend must get the same new token, not a
// 401 that signs the till out.
TEST_F(SessionsTest, ARefreshResentAfterALostAnswerGetsTheSameTokenUntilTheNewOneIsUsed) {
  Owner owner = registerOwner();
  http::Response first = call("POST", "/refresh", nullptr, owner.token);
  ASSERT_EQ(first.status, 200) << first.body;
  // The new token must not be used before this call, because its first use clears the sealed copy
  // that the repeat is answered from.
  http::Response again = call("POST", "/refresh", nullptr, owner.token);
  ASSERT_EQ(again.status, 200) << again.body;
  // Compares the whole answer, so the expiry has to be repeated along with the token.
  EXPECT_EQ(again.json(), first.json());
  // Only the refresh may be repeated.
  expectError(call("GET", "/sessions", nullptr, owner.token), 401, "unauthenticated", "Unauthenticated.");

  // Once the new token is used, the old one is done.
  const std::string next = first.json()["token"];
  // This request is what ends the grace: authenticate() clears the previous digest and the sealed
  // copy.
  EXPECT_EQ(call("GET", "/user", nullptr, next).status, 200);
  expectError(call("POST", "/refresh", nullptr, owner.token), 401, "unauthenticated", "Unauthenticated.");

  // And a repeat that comes after the grace period is refused too.
  http::Response second = call("POST", "/refresh", nullptr, next);
  ASSERT_EQ(second.status, 200);
  // Lands exactly on previous_token_until, which already counts as too late. The token from the
  // second refresh has not been used, so only the clock can cause the refusal.
  clock.advance(services.settings.refreshResendGraceMs);
  expectError(call("POST", "/refresh", nullptr, next), 401, "unauthenticated", "Unauthenticated.");
  // The sealed copy in the database is not the token.
  Json stored = sql("SELECT sealed_next_token FROM sessions WHERE sealed_next_token IS NOT NULL");
  // The end of the grace period does not erase the sealed copy, so the row still has one to
  // inspect.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0]["sealed_next_token"], second.json()["token"]);
}

TEST_F(SessionsTest, RacingRefreshesWithOneTokenAllGetTheOneNewToken) {
  Owner owner = registerOwner();
  // Requests reach the one new token in two ways: some may authenticate and then lose the
  // conditional UPDATE, others may arrive after the rotation and have no principal. Both end in
  // repeatRefresh().
  auto responses = concurrently(8, [&](int) { return call("POST", "/refresh", nullptr, owner.token); });
  ASSERT_EQ(countStatus(responses, 200), 8);
  // A set merges equal tokens, so a size of 1 means all eight answers agreed.
  std::set<std::string> tokens;
  for (const auto& r : responses) tokens.insert(r.json()["token"].get<std::string>());
  ASSERT_EQ(tokens.size(), 1u);
  // Checks that the shared token is the one the row really holds, not merely that the answers are
  // alike.
  EXPECT_EQ(call("GET", "/user", nullptr, *tokens.begin()).status, 200);
}

TEST_F(SessionsTest, ListShowsActiveSessionsOfTheAccountOnly) {
  Owner owner = registerOwner();
  std::string till = login(owner.email, owner.password, "KLV-TILL00002");
  // A second account whose session must not appear in the list below.
  registerOwner("other@example.com", "another secret", "KLV-OTHER0003");

  http::Response r = call("GET", "/sessions", nullptr, till);
  ASSERT_EQ(r.status, 200);
  Json list = r.json();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  // Indexed by device so that the checks do not depend on the list's order.
  std::map<std::string, Json> byDevice;
  for (const Json& s : list) byDevice[s["device_id"]] = s;
  ASSERT_EQ(byDevice.size(), 2u);
  const Json& current = byDevice["KLV-TILL00002"];
  EXPECT_TRUE(current["is_current"].get<bool>());
  EXPECT_FALSE(byDevice["KLV-OWNER0001"]["is_current"].get<bool>());
  EXPECT_EQ(current["name"], "Desktop App (KLV-TILL00002)");
  EXPECT_EQ(current["user_agent"], "KelvaneTest/1.0");
  EXPECT_EQ(current["ip_address"], "127.0.0.1");
  // is_string() also fails for null, so each of these must carry a value.
  for (const char* key : {"id", "last_used_at", "created_at", "expires_at"}) EXPECT_TRUE(current[key].is_string()) << key;
}

TEST_F(SessionsTest, SigningInAgainFromADeviceReplacesItsEarlierSession) {
  Owner owner = registerOwner();
  std::string first = login(owner.email, owner.password, "KLV-TILL00002");
  // The same account and device id again, which makes issueSession() revoke the first session
  // before it adds the second.
  std::string second = login(owner.email, owner.password, "KLV-TILL00002");
  expectError(call("GET", "/user", nullptr, first), 401, "unauthenticated", "Unauthenticated.");
  EXPECT_EQ(call("GET", "/sessions", nullptr, second).json().size(), 2u);  // the owner's device and this till
}

TEST_F(SessionsTest, RevokingOneSessionRefusesItsTokenAndKeepsTheOthers) {
  Owner owner = registerOwner();
  std::string till = login(owner.email, owner.password, "KLV-TILL00002");
  std::string tillSession;
  // The session id is taken from the list, matched by device, because login() hands back only the
  // token.
  for (const Json& s : call("GET", "/sessions", nullptr, owner.token).json())
    if (s["device_id"] == "KLV-TILL00002") tillSession = s["id"];
  ASSERT_FALSE(tillSession.empty());

  http::Response r = call("DELETE", "/sessions/" + tillSession, nullptr, owner.token);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["message"], "Session revoked.");
  expectError(call("GET", "/user", nullptr, till), 401, "unauthenticated", "Unauthenticated.");
  // A revoked token must fail on /refresh too, where a replaced token could still be answered.
  expectError(call("POST", "/refresh", nullptr, till), 401, "unauthenticated", "Unauthenticated.");
  EXPECT_EQ(call("GET", "/user", nullptr, owner.token).status, 200);
  // Revoked rows remain in the table but are left out of the list.
  EXPECT_EQ(call("GET", "/sessions", nullptr, owner.token).json().size(), 1u);
  // Revoking again is harmless.
  EXPECT_EQ(call("DELETE", "/sessions/" + tillSession, nullptr, owner.token).status, 200);
}

TEST_F(SessionsTest, AnotherAccountsSessionCannotBeRevoked) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  std::string otherSession = call("GET", "/sessions", nullptr, other.token).json()[0]["id"];
  // Another account's session gets the same answer as an id that does not exist, so the caller
  // cannot tell that it is real.
  expectError(call("DELETE", "/sessions/" + otherSession, nullptr, owner.token), 404, "not_found", "Session not found.");
  expectError(call("DELETE", "/sessions/no-such-id", nullptr, owner.token), 404, "not_found", "Session not found.");
  // The 404 alone would not prove that nothing changed; the other owner's token must still work.
  EXPECT_EQ(call("GET", "/user", nullptr, other.token).status, 200);
}

TEST_F(SessionsTest, RevokeAllKeepsOnlyTheCallersSession) {
  Owner owner = registerOwner();
  std::string a = login(owner.email, owner.password, "KLV-TILL00002");
  std::string b = login(owner.email, owner.password, "KLV-TILL00003");
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");

  http::Response r = call("POST", "/sessions/revoke-all", nullptr, a);
  ASSERT_EQ(r.status, 200);
  // Two are the owner's first session and b. The calling session a and the other account's session
  // are not counted.
  EXPECT_EQ(r.json()["revoked"], 2);
  EXPECT_EQ(r.json()["message"], "Logged out of all other devices.");
  EXPECT_EQ(call("GET", "/user", nullptr, a).status, 200);
  EXPECT_EQ(call("GET", "/user", nullptr, b).status, 401);
  EXPECT_EQ(call("GET", "/user", nullptr, owner.token).status, 401);
  EXPECT_EQ(call("GET", "/user", nullptr, other.token).status, 200);
}

TEST_F(SessionsTest, LastUseIsWrittenAtMostOncePerInterval) {
  Owner owner = registerOwner();
  // Reads the first row without a filter, which works because this test has a single session.
  auto lastUsed = [&] { return sql("SELECT last_used_at FROM sessions")[0]["last_used_at"].get<std::string>(); };
  const std::string issued = lastUsed();
  // One millisecond short of the interval nothing is written. The next millisecond reaches it
  // exactly, and since the skipped request left last_used_at at the issue time, the write is due.
  clock.advance(services.settings.lastUsedWriteIntervalMs - 1);
  call("GET", "/user", nullptr, owner.token);
  EXPECT_EQ(lastUsed(), issued);
  clock.advance(1);
  call("GET", "/user", nullptr, owner.token);
  EXPECT_EQ(lastUsed(), platform::toIsoUtc(clock.nowMs()));
}

TEST_F(SessionsTest, OnlyTheTokensDigestIsStored) {
  Owner owner = registerOwner();
  Json row = sql("SELECT * FROM sessions")[0];
  EXPECT_EQ(row["token_hash"], sha256Hex(owner.token));
  for (auto& [column, value] : row.items())
    if (value.is_string()) {
      // Searches inside each text column instead of comparing for equality, so a token embedded in
      // a longer value would be caught as well.
      EXPECT_EQ(value.get<std::string>().find(owner.token), std::string::npos) << column;
    }
}

}  // namespace
}  // namespace kelvane::cloud::auth
