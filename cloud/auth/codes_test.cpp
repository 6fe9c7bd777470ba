/*
 * Drives the four code endpoints through the fixture's call helper and checks both the answers and
 * the rows left in the database. A typical test registers an owner, issues a code with the owner's
 * token, and exchanges it without a token, as a till would. Time passes only through the fixture's
 * clock, so expiry and waiting times are tested to the exact limit. The sender's address is a
 * fixture field too, which lets one test act as two addresses.
 */
#include "cloud/auth/codes.h"

#include <regex>

#include "cloud/auth/tokens.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::auth {
namespace {

using testing::expectError;
using testing::Owner;

struct CodesTest : testing::CloudTest {
  // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
  // returns a value. After a failed request the test carries on and the exchange that follows
  // fails as well.
  std::string relinkCode(const Owner& owner) {
    http::Response r = call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}, owner.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("code", "");
  }
  // The empty token makes this an unauthenticated request: the code alone decides which account is
  // opened. Pass another deviceId to stand for a second till.
  http::Response consumeRelink(const std::string& code, const std::string& deviceId = "KLV-TILL00002") {
    return call("POST", "/app/relink-code/consume", Json{{"code", code}}, "", deviceId);
  }
  // The default empty body asks for a code without a store.
  std::string handoffCode(const Owner& owner, const Json& body = Json::object()) {
    http::Response r = call("POST", "/auth/handoff", body, owner.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("code", "");
  }
};

TEST_F(CodesTest, RelinkCodeIsEightUnambiguousCharactersValidFifteenMinutes) {
  Owner owner = registerOwner();
  http::Response r = call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}, owner.token);
  ASSERT_EQ(r.status, 200) << r.body;
  std::string code = r.json()["code"];
  // The ranges leave out I, O, 0 and 1: 8 + 5 + 11 letters and 8 digits give the 32 characters of
  // kRelinkAlphabet.
  EXPECT_TRUE(std::regex_match(code, std::regex("^[A-HJ-NP-Z2-9]{8}$"))) << code;
  // An exact match is possible because the test clock stands still between the request and this
  // line.
  EXPECT_EQ(r.json()["expires_at"], platform::toIsoUtc(clock.nowMs() + 15LL * 60 * 1000));
  // Stored as a digest only.
  Json row = sql("SELECT * FROM relink_codes")[0];
  EXPECT_EQ(row["code_hash"], sha256Hex(code));
  // Goes through every column instead of a fixed list, so a column added later that held the clear
  // code would fail the test too.
  for (auto& [column, value] : row.items())
    if (value.is_string()) {
      EXPECT_NE(value.get<std::string>(), code) << column;
    }
}

TEST_F(CodesTest, RelinkCodeLinksATillToTheOwnersAccountForThatStoreOnce) {
  Owner owner = registerOwner();
  std::string code = relinkCode(owner);
  // Typed on the till in lower case with a space in the middle.
  std::string typed = code.substr(0, 4) + " " + code.substr(4);
  // Together with the space above, this exercises normaliseRelinkCode; without it the digest would
  // differ and the exchange would fail.
  std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
  http::Response r = consumeRelink(typed);
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["store_id"], owner.storeId);
  EXPECT_EQ(j["user"]["id"], owner.userId);
  EXPECT_EQ(j["user"]["store_id"], owner.storeId);
  std::string tillToken = j["token"];
  Json me = call("GET", "/user", nullptr, tillToken).json();
  EXPECT_EQ(me["id"], owner.userId);
  EXPECT_EQ(me["store_id"], owner.storeId);
  // Sessions are found by the digest of their token, as codes are.
  Json session = sql("SELECT kind, store_id, device_id FROM sessions WHERE token_hash = ?", Json::array({sha256Hex(tillToken)}));
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0]["kind"], "relink");
  EXPECT_EQ(session[0]["device_id"], "KLV-TILL00002");

  // Single use: a second till with the same code is refused.
  expectError(consumeRelink(code, "KLV-TILL00003"), 422, "invalid_code", "Invalid or expired code.");
}

TEST_F(CodesTest, TillsRacingWithOneRelinkCodeGetOneSession) {
  Owner owner = registerOwner();
  std::string code = relinkCode(owner);
  // Six tills send the same code at once. The five expected refusals stay below the ten wrong
  // codes an address may send, so the losers get 422 and not 429.
  auto responses = concurrently(6, [&](int i) { return consumeRelink(code, "KLV-TILL0000" + std::to_string(i)); });
  EXPECT_EQ(countStatus(responses, 200), 1);
  EXPECT_EQ(countStatus(responses, 422), 5);
  // Checks that no losing till left a session behind, which the status codes alone would not show.
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM sessions WHERE kind = 'relink'")[0]["n"], 1);
}

TEST_F(CodesTest, RelinkCodeRefusals) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  expectError(call("POST", "/app/relink-code", Json{{"store_id", other.storeId}}, owner.token), 404, "not_found",
              "Store not found.");
  expectError(call("POST", "/app/relink-code", Json::object(), owner.token), 422, "validation_failed",
              "The store id field is required.");
  expectError(call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}), 401, "unauthenticated",
              "Unauthenticated.");
  // Only owners ask for codes.
  database->transaction([](db::Session& c) { c.exec("UPDATE accounts SET role = 'manager' WHERE email = 'owner@example.com'"); });
  // The token was issued while the account was still an owner, so this expects the role to be read
  // afresh for each request. The body is valid, leaving the role as the only reason to refuse.
  expectError(call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}, owner.token), 403, "permission_denied",
              "Only the store owner can generate a re-link code.");
  // None of the refusals above may leave a code behind.
  EXPECT_TRUE(sql("SELECT id FROM relink_codes").empty());
}

TEST_F(CodesTest, ConsumingBadRelinkCodesIsRefusedTheSameWay) {
  Owner owner = registerOwner();
  std::string code = relinkCode(owner);
  // The first body has the right length and reaches the table lookup; the other two, with 9 and 7
  // characters, are stopped by the length check. The answers must not differ.
  const Json bodies[] = {
      Json{{"code", "ABCD2345"}},        // never issued
      Json{{"code", code + "X"}},        // wrong length
      Json{{"code", code.substr(0, 7)}},
  };
  for (const Json& body : bodies)
    expectError(call("POST", "/app/relink-code/consume", body), 422, "invalid_code", "Invalid or expired code.");
  expectError(call("POST", "/app/relink-code/consume", Json::object()), 422, "validation_failed",
              "The code field is required.");
  // The real code still works after the misses.
  EXPECT_EQ(consumeRelink(code).status, 200);
}

TEST_F(CodesTest, RelinkCodeExpiresAfterFifteenMinutes) {
  Owner owner = registerOwner();
  std::string early = relinkCode(owner);
  std::string late = relinkCode(owner);
  // One millisecond before expiry the first code still works. One more brings the clock exactly to
  // expires_at, where the second fails because the query asks for expires_at > now.
  clock.advance(15LL * 60 * 1000 - 1);
  EXPECT_EQ(consumeRelink(early).status, 200);
  clock.advance(1);
  expectError(consumeRelink(late, "KLV-TILL00003"), 422, "invalid_code", "Invalid or expired code.");
}

TEST_F(CodesTest, RelinkCodeOfADeletedStoreNoLongerWorks) {
  Owner owner = registerOwner();
  std::string code = relinkCode(owner);
  ASSERT_EQ(call("DELETE", "/stores/" + owner.storeId, nullptr, owner.token).status, 200);
  // The code is unused and well within its fifteen minutes, so the deleted store is the only
  // reason to refuse it.
  expectError(consumeRelink(code), 422, "invalid_code", "Invalid or expired code.");
}

TEST_F(CodesTest, HandoffCodeSignsTheDashboardUserInOnce) {
  Owner owner = registerOwner();
  http::Response issued = call("POST", "/auth/handoff", Json{{"store_id", owner.storeId}}, owner.token);
  ASSERT_EQ(issued.status, 200) << issued.body;
  std::string code = issued.json()["code"];
  // 64 hex digits carry 4 bits each, which makes the 256 bits of a hand-off code.
  EXPECT_TRUE(std::regex_match(code, std::regex("^[0-9a-f]{64}$")));
  EXPECT_EQ(issued.json()["expires_at"], platform::toIsoUtc(clock.nowMs() + 5LL * 60 * 1000));

  http::Response r = call("POST", "/auth/handoff/consume", Json{{"code", code}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json user = r.json()["user"];
  // Checks only that the keys are present; a null value passes.
  for (const char* key : {"id", "first_name", "last_name", "username", "email", "role", "store_id"})
    EXPECT_TRUE(user.contains(key)) << key;
  EXPECT_EQ(user["id"], owner.userId);
  EXPECT_EQ(user["store_id"], owner.storeId);
  EXPECT_EQ(call("GET", "/user", nullptr, r.json()["token"]).status, 200);

  expectError(call("POST", "/auth/handoff/consume", Json{{"code", code}}), 422, "invalid_code", "Invalid or expired code.");
}

TEST_F(CodesTest, HandoffCodeExpiresAfterFiveMinutesAndNeedsOwnStore) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  std::string code = handoffCode(owner);
  // Lands exactly on expires_at, which already counts as expired.
  clock.advance(5LL * 60 * 1000);
  expectError(call("POST", "/auth/handoff/consume", Json{{"code", code}}), 422, "invalid_code", "Invalid or expired code.");
  expectError(call("POST", "/auth/handoff", Json{{"store_id", other.storeId}}, owner.token), 404, "not_found",
              "Store not found.");
  expectError(call("POST", "/auth/handoff", Json::object()), 401, "unauthenticated", "Unauthenticated.");
}

TEST_F(CodesTest, CodesOfOneKindDoNotWorkAsTheOther) {
  Owner owner = registerOwner();
  std::string relink = relinkCode(owner);
  std::string handoff = handoffCode(owner);
  // The re-link code is looked up in handoff_codes, where no row matches. The other way round, the
  // 64-character hand-off code fails the length check before any lookup.
  expectError(call("POST", "/auth/handoff/consume", Json{{"code", relink}}), 422, "invalid_code", "Invalid or expired code.");
  expectError(consumeRelink(handoff), 422, "invalid_code", "Invalid or expired code.");
}

TEST_F(CodesTest, LongExpiredCodesArePurgedWhenNewOnesAreIssued) {
  Owner owner = registerOwner();
  relinkCode(owner);
  // The first code expired at 15 minutes. After 48 hours the purge limit lies at 24 hours, so
  // issuing the second code deletes the first and one row remains.
  clock.advance(2LL * 24 * 3600 * 1000);
  relinkCode(owner);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM relink_codes")[0]["n"], 1);
}

// Re-link codes could be guessed at 2 000 a second from one address.
TEST_F(CodesTest, WrongCodesFromOneAddressAreLimitedAndTheRightOneStillWorksElsewhere) {
  Owner owner = registerOwner();
  std::string code = relinkCode(owner);
  remoteAddress = "192.0.2.50";
  // Sends ten different codes, WRNGCDA2 to WRNGCDK2, which uses up the address's whole allowance
  // for failures.
  for (int i = 0; i < 10; ++i)
    expectError(consumeRelink("WRNGCD" + std::string(1, "ABCDEFGHJK"[i]) + "2"), 422, "invalid_code", "Invalid or expired code.");
  // The address now waits, whatever it sends, and says how long.
  http::Response r = consumeRelink(code);
  // Even the right code is refused here, before it is looked up, so it remains unused for the
  // other address below.
  expectError(r, 429, "too_many_requests", "Too many attempts. Try again in 30 seconds.");
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "30"}}));
  // Failures with re-link codes block hand-off exchanges as well, since both share one allowance.
  // Issuing the hand-off code still works from this address because that limit goes by account.
  expectError(call("POST", "/auth/handoff/consume", Json{{"code", handoffCode(owner)}}), 429, "too_many_requests",
              "Too many attempts. Try again in 30 seconds.");

  // The code is still live for the till that was given it.
  remoteAddress = "192.0.2.51";
  EXPECT_EQ(consumeRelink(code).status, 200);

  // One more guess every 30 seconds.
  remoteAddress = "192.0.2.50";
  // Thirty seconds give back one failure: the first guess spends it and gets 422, the second finds
  // no room and gets 429.
  clock.advance(30'000);
  EXPECT_EQ(consumeRelink("WRNGCDZ2").status, 422);
  EXPECT_EQ(consumeRelink("WRNGCDY2").status, 429);
}

TEST_F(CodesTest, RightCodesDoNotCountAgainstTheAddress) {
  Owner owner = registerOwner();
  // Twelve exchanges are more than the ten failures allowed, so this would break if successes were
  // counted. They also stay under the twenty codes one account may issue at once.
  for (int i = 0; i < 12; ++i) {
    http::Response r = call("POST", "/auth/handoff/consume", Json{{"code", handoffCode(owner)}});
    EXPECT_EQ(r.status, 200) << i << " " << r.body;
  }
}

TEST_F(CodesTest, OneAccountIssuesTwentyCodesAtOnceThenOneEveryThirtySeconds) {
  Owner owner = registerOwner();
  // Ten rounds of two codes reach the limit of twenty only if both kinds share one allowance; both
  // are then refused below.
  for (int i = 0; i < 10; ++i) {
    relinkCode(owner);
    handoffCode(owner);
  }
  expectError(call("POST", "/auth/handoff", Json::object(), owner.token), 429, "too_many_requests",
              "Too many attempts. Try again in 30 seconds.");
  expectError(call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}, owner.token), 429, "too_many_requests",
              "Too many attempts. Try again in 30 seconds.");
  // Another account is not held up.
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER001");
  EXPECT_FALSE(relinkCode(other).empty());
  // After thirty seconds the first account may issue one more code.
  clock.advance(30'000);
  EXPECT_FALSE(handoffCode(owner).empty());
}

}  // namespace
}  // namespace kelvane::cloud::auth
