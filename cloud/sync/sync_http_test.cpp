// The sync endpoints over a real loopback socket: what a till's HTTP client
// sees when its requests are duplicated, oversized or garbled.
#include <httplib.h>

#include "cloud/sync/sync_fixture.h"
#include "cloud/testing/served_cloud.h"

namespace kelvane::cloud::testing {
namespace {

struct SyncOverHttpTest : ServedCloudTest {
  Owner owner;
  void SetUp() override {
    ServedCloudTest::SetUp();
    owner = registerOwner();
  }
  httplib::Headers headers(const std::string& deviceId = "KLV-TILL00001") const {
    return {{"Authorization", "Bearer " + owner.token}, {"X-Store-Id", owner.storeId}, {"X-Device-Id", deviceId},
            {"X-Sync-Run-Id", "run-1"}};
  }
  httplib::Result post(const std::string& path, const std::string& body, const std::string& deviceId = "KLV-TILL00001") {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c.Post(("/api/v1" + path).c_str(), headers(deviceId), body, "application/json");
  }
};

// A proxy that repeats a request, or a device that resends after a time-out,
// can deliver the same push twice at once: both must answer alike and the
// record be written once.
TEST_F(SyncOverHttpTest, TheSamePushSentEightTimesAtOnceIsAcceptedOnce) {
  const std::string body = Json{{"changes", Json::array({change(1, "sales", "s1", "INSERT", {{"total", 1200}}),
                                                          change(2, "products", "p1", "INSERT", {{"name", "Zinc"}})})}}
                               .dump();
  std::vector<http::Response> answers = concurrently(8, [&](int) {
    httplib::Result r = post("/app/sync/push", body);
    http::Response out;
    if (r) {
      out.status = r->status;
      out.body = r->body;
    } else {
      out.status = 0;  // no answer at all: say why rather than pass for a 200
      out.body = "no answer: " + httplib::to_string(r.error());
    }
    return out;
  });
  for (const http::Response& r : answers) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), answers[0].json());
  }
  EXPECT_EQ(answers[0].json()["versions"], (Json{{"products", {{"p1", 1}}}, {"sales", {{"s1", 1}}}}));
  EXPECT_EQ(sql("SELECT COUNT(*) AS n, MAX(version) AS v FROM sync_records")[0], (Json{{"n", 2}, {"v", 1}}));

  httplib::Result page = post("/app/sync/pull", "{}");
  ASSERT_TRUE(page);
  EXPECT_EQ(Json::parse(page->body)["changes"]["sales"][0]["total"], 1200);
}

TEST_F(SyncOverHttpTest, HostileBodiesAreRefusedAndTheServiceStaysUp) {
  struct Case {
    std::string path;
    std::string body;
    int status;
    const char* code;
  };
  const std::string huge = Json{{"changes", Json::array({change(1, "customers", "c1", "INSERT", {{"name", std::string(10 * 1024 * 1024, 'x')}})})}}.dump();
  const std::vector<Case> cases = {
      {"/app/sync/push", huge, 413, "payload_too_large"},
      {"/app/sync/push", "<html>", 400, "invalid_json"},
      {"/app/sync/push", std::string(40, '[') + std::string(40, ']'), 400, "invalid_json"},
      {"/app/sync/pull", std::string(100 * 1024, ' '), 413, "payload_too_large"},
      {"/app/sync/pull", R"({"page_cursor": 7})", 422, "validation_failed"},
  };
  for (const Case& c : cases) {
    httplib::Result r = post(c.path, c.body);
    if (!r) {
      // cpp-httplib may close a connection that keeps sending past the
      // drain limit; that is a refusal too, as long as the service lives on.
      EXPECT_EQ(c.status, 413) << c.path;
      continue;
    }
    EXPECT_EQ(r->status, c.status) << c.path << " " << r->body;
    EXPECT_EQ(Json::parse(r->body).value("code", ""), c.code) << r->body;
  }
  httplib::Client c("127.0.0.1", port);
  httplib::Result health = c.Get("/api/v1/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM sync_records")[0]["n"], 0);
}

}  // namespace
}  // namespace kelvane::cloud::testing
