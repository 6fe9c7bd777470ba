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
  EXPECT_EQ(call("GET", "/system-configs/global_suggestions", nullptr, owner.token).json()["data"], "plain text");
}

TEST_F(SystemTest, UnsetOrUnreadableConfigIsNull) {
  Owner owner = registerOwner();
  database->transaction([](db::Connection& c) {
    c.run("INSERT INTO system_configs (key, value, updated_at) VALUES ('broken', '{not json', 'x')");
  });
  for (const char* key : {"missing", "broken"}) {
    http::Response r = call("GET", std::string("/system-configs/") + key, nullptr, owner.token);
    ASSERT_EQ(r.status, 200) << key;
    EXPECT_EQ(r.json(), (Json{{"data", nullptr}})) << key;
  }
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
  EXPECT_EQ(Json::parse(row["details"].get<std::string>()), report["details"]);
  EXPECT_EQ(row["created_at"], platform::toIsoUtc(clock.nowMs()));
}

TEST_F(SystemTest, ClientErrorIsAcceptedWithoutOrWithAnExpiredToken) {
  Owner owner = registerOwner();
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

}  // namespace
}  // namespace kelvane::cloud::sys
