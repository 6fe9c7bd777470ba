/*
 * Drives the config route and the client-error route through the fixture's call(), then checks
 * both the answers and the rows read back with sql(). The tests move the fake clock themselves, so
 * token expiry and rate limits can be checked at exact moments. Changing remoteAddress makes later
 * calls come from another peer, which separates the limit per address from the one shared by all.
 */
#include "cloud/system/client_errors.h"
#include "cloud/system/system_configs.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::sys {
namespace {

using testing::expectError;
using testing::Owner;

struct SystemTest : testing::CloudTest {};

TEST_F(SystemTest, SystemConfigAnswersTheStoredValueUnderData) {
  Owner owner = registerOwner();
  Json suggestions = {{"store", {{"products", {"paracetamol"}}}}, {"retail", Json::object()}};
  writeSystemConfig(*database, clock, "global_suggestions", suggestions);
  http::Response r = call("GET", "/system-configs/global_suggestions", nullptr, owner.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), (Json{{"data", suggestions}}));

  // Writing again replaces the value.
  writeSystemConfig(*database, clock, "global_suggestions", "plain text");
  // A bare string is stored with its JSON quotes, so it parses back as a string.
  EXPECT_EQ(call("GET", "/system-configs/global_suggestions", nullptr, owner.token).json()["data"], "plain text");
}

TEST_F(SystemTest, UnsetOrUnreadableConfigIsNull) {
  Owner owner = registerOwner();
  // Raw SQL is needed here: writeSystemConfig serializes a Json value and so cannot leave
  // malformed text in the column.
  database->transaction([](db::Session& c) {
    c.exec("INSERT INTO system_configs (key, value, updated_at) VALUES ('broken', '{not json', 'x')");
  });
  for (const char* key : {"missing", "broken"}) {
    http::Response r = call("GET", std::string("/system-configs/") + key, nullptr, owner.token);
    ASSERT_EQ(r.status, 200) << key;
    EXPECT_EQ(r.json(), (Json{{"data", nullptr}})) << key;
  }
  // Without a token even an unset key answers 401, so reading configuration needs a signed-in
  // caller, unlike reporting errors.
  expectError(call("GET", "/system-configs/missing"), 401, "unauthenticated", "Unauthenticated.");
}

TEST_F(SystemTest, ClientErrorIsStoredAndAttributedWhenTheTokenIsValid) {
  Owner owner = registerOwner();
  Json report = {{"method", "POST"},
                 {"url", "https://cloud/api/v1/app/sync/push"},
                 {"status", 500},
                 {"message", "Server exploded"},
                 {"details", {{"pin", "********"}, {"rows", 3}}},
                 {"deviceId", "KLV-TILL00002"}};
  http::Response r = call("POST", "/logs/client-error", report, owner.token);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json(), (Json{{"success", true}}));
  Json row = sql("SELECT * FROM client_errors")[0];
  EXPECT_EQ(row["account_id"], owner.userId);
  EXPECT_EQ(row["device_id"], "KLV-TILL00002");
  EXPECT_EQ(row["method"], "POST");
  EXPECT_EQ(row["status"], 500);
  EXPECT_EQ(row["message"], "Server exploded");
  // The column holds text; parsing it first keeps the comparison independent of key order and
  // spacing.
  EXPECT_EQ(Json::parse(row["details"].get<std::string>()), report["details"]);
  EXPECT_EQ(row["created_at"], platform::toIsoUtc(clock.nowMs()));
}

TEST_F(SystemTest, ClientErrorIsAcceptedWithoutOrWithAnExpiredToken) {
  Owner owner = registerOwner();
  // Advancing by exactly the lifetime is enough: a token is already expired at its last
  // millisecond.
  clock.advance(services.settings.accessTokenTtlMs);  // the owner's token has expired
  Json network = {{"method", "GET"}, {"url", "/user"}, {"status", nullptr}, {"message", "Network Error"}, {"deviceId", "KLV-X"}};
  EXPECT_EQ(call("POST", "/logs/client-error", network).status, 201);
  EXPECT_EQ(call("POST", "/logs/client-error", network, owner.token).status, 201);
  Json rows = sql("SELECT account_id, status FROM client_errors");
  ASSERT_EQ(rows.size(), 2u);
  for (const Json& row : rows) {
    EXPECT_TRUE(row["account_id"].is_null());
    EXPECT_TRUE(row["status"].is_null());
  }
}

// 15 unauthenticated reports of 7 MB each grew the database by 105 MB.
TEST_F(SystemTest, ClientErrorsAreBoundedInSizeAndRate) {
  // Each character takes two bytes in UTF-8 and the message limit is even, so the cut falls
  // between characters and the full 4096 bytes are kept. An odd limit would keep one byte less.
  const std::string accent = "\xc3\xa9";
  std::string longMessage;
  for (int i = 0; i < 3000; ++i) longMessage += accent;  // 6000 bytes
  Json report = {{"method", std::string(1000, 'M')},
                 {"url", std::string(5000, 'u')},
                 {"message", longMessage},
                 {"details", {{"text", std::string(40'000, 'd')}}},
                 {"deviceId", std::string(300, 'K')}};
  ASSERT_EQ(call("POST", "/logs/client-error", report).status, 201);
  Json row = sql("SELECT * FROM client_errors")[0];
  EXPECT_EQ(row["method"].get<std::string>().size(), kMaxShortField);
  EXPECT_EQ(row["url"].get<std::string>().size(), kMaxUrlBytes);
  EXPECT_EQ(row["message"].get<std::string>().size(), kMaxMessageBytes);  // 2048 whole characters
  EXPECT_EQ(row["device_id"].get<std::string>().size(), kMaxShortField);
  // Cut details are still JSON, and say so.
  Json details = Json::parse(row["details"].get<std::string>());
  EXPECT_EQ(details["truncated"], true);
  // rfind with position 0 tests for a prefix. The kept text starts at the serialized object's
  // opening brace, not at the inner string.
  EXPECT_EQ(details["text"].get<std::string>().rfind("{\"text\":\"ddd", 0), 0u);
  // The limit covers the whole wrapper with its escaped quotes, so the kept text itself is shorter
  // than the limit.
  EXPECT_LE(row["details"].get<std::string>().size(), kMaxDetailsBytes);

  // Twenty in a row from one address, then one every six seconds.
  Json small = {{"message", "Network Error"}};
  // Starts at 1 because the large report above already used one of the twenty.
  for (int i = 1; i < 20; ++i) EXPECT_EQ(call("POST", "/logs/client-error", small).status, 201) << i;
  http::Response refused = call("POST", "/logs/client-error", small);
  expectError(refused, 429, "too_many_requests", "Too many attempts. Try again in 6 seconds.");
  remoteAddress = "192.0.2.1";
  EXPECT_EQ(call("POST", "/logs/client-error", small).status, 201);
  remoteAddress = "127.0.0.1";
  clock.advance(6'000);
  EXPECT_EQ(call("POST", "/logs/client-error", small).status, 201);
  // One large report, 19 small ones, one from the second address and one after the wait make 22;
  // the refused report leaves no row.
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM client_errors")[0]["n"], 22);
}

TEST_F(SystemTest, ReportsWithoutATokenAreLimitedAcrossAllAddresses) {
  // Many addresses cannot fill the disk together; signed-in devices still report.
  Owner owner = registerOwner();
  Json small = {{"message", "Network Error"}};
  for (int i = 0; i < 120; ++i) {
    // A different address for each report keeps the limit of 20 per address out of play.
    remoteAddress = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200);
    ASSERT_EQ(call("POST", "/logs/client-error", small).status, 201) << i;
  }
  // A fresh address has its own allowance untouched, so only the shared limit can refuse it.
  remoteAddress = "10.1.0.1";
  expectError(call("POST", "/logs/client-error", small), 429, "too_many_requests", "Too many attempts. Try again in 1 second.");
  // An invalid token counts as no token and falls under the same shared limit.
  expectError(call("POST", "/logs/client-error", small, "not-a-token"), 429, "too_many_requests",
              "Too many attempts. Try again in 1 second.");
  // The same address gets through with a valid token, which the shared limit does not cover.
  EXPECT_EQ(call("POST", "/logs/client-error", small, owner.token).status, 201);
}

}  // namespace
}  // namespace kelvane::cloud::sys
