// The service over a real loopback socket: what the device's HTTP client
// sees, including what cpp-httplib decodes and refuses before handle().
#include "cloud/http/server.h"

#include <httplib.h>


#include "cloud/testing/served_cloud.h"

namespace kelvane::cloud::http {
namespace {

using testing::Owner;

// Drives a running service through a real httplib client, so each check covers the adapter's copy
// of the request, handle(), and the copy of the response back. The fixture caps request bodies at
// 64 KiB and hands out clients aimed at its own port. Each test asserts that a result exists
// before reading it, because a failed connection yields no response to dereference.
struct ServerTest : testing::ServedCloudTest {
  http::ServerOptions serverOptions() const override {
    http::ServerOptions options = ServedCloudTest::serverOptions();
    options.maxBodyBytes = 64 * 1024;
    return options;
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    return c;
  }
};

TEST_F(ServerTest, RegisterThenReadTheProfileOverLoopback) {
  auto c = client();
  Json body = {{"first_name", "Ada"},  {"email", "owner@example.com"}, {"password", "correct horse"},
               {"store_name", "Ada Pharmacy"}, {"device_id", "KLV-OWNER0001"}};
  auto registered = c.Post("/api/v1/register", {{"X-Device-Label", "Desktop App (Linux)"}}, body.dump(), "application/json");
  ASSERT_TRUE(registered) << httplib::to_string(registered.error());
  EXPECT_EQ(registered->status, 201);
  EXPECT_EQ(registered->get_header_value("Content-Type"), "application/json");
  std::string token = Json::parse(registered->body)["token"];

  auto me = c.Get("/api/v1/user", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(Json::parse(me->body)["email"], "owner@example.com");

  auto refused = c.Get("/api/v1/user");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(Json::parse(refused->body), (Json{{"message", "Unauthenticated."}, {"code", "unauthenticated"}, {"status", 401}}));

  // The peer address is what the socket saw.
  Json sessions = Json::parse(c.Get("/api/v1/sessions", {{"Authorization", "Bearer " + token}})->body);
  // No proxy sits between client and server, so the address is the loopback peer. The name is the
  // X-Device-Label sent with the registration above.
  EXPECT_EQ(sessions[0]["ip_address"], "127.0.0.1");
  EXPECT_EQ(sessions[0]["name"], "Desktop App (Linux)");
}

TEST_F(ServerTest, QueryValuesArriveDecoded) {
  Owner owner = registerOwner();
  auto c = client();
  // %20 and %21 must reach the service as a space and "!", or their digits would end up in the
  // slug instead of giving my-new-shop.
  auto r = c.Get("/api/v1/stores/check-slug?slug=My%20New%20Shop%21&ignore_id=" + owner.storeId,
                 {{"Authorization", "Bearer " + owner.token}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Json::parse(r->body), (Json{{"available", true}, {"slug", "my-new-shop"}}));
}

TEST_F(ServerTest, LibraryRefusalsKeepTheJsonErrorShape) {
  auto c = client();
  // 128 KiB is twice the fixture's cap. The body is not JSON either, yet size decides the answer:
  // 413, not 400.
  auto tooLarge = c.Post("/api/v1/logs/client-error", std::string(128 * 1024, 'x'), "application/json");
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  EXPECT_EQ(Json::parse(tooLarge->body)["code"], "payload_too_large");

  // The adapter routes every path to handle(), so this 404 has a body already and the library's
  // error handler leaves it alone.
  auto unknown = c.Get("/api/v1/nowhere");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(Json::parse(unknown->body)["message"], "Not found.");
}

}  // namespace
}  // namespace kelvane::cloud::http
