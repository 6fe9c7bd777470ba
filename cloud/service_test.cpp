/*
 * Sends requests straight into handle(), with no socket, and checks the status, the error body and
 * the log lines that come out. Most requests go through the helpers of the CloudTest fixture,
 * which work with paths relative to the API prefix; raw() is for those whose exact path, method or
 * body is the point. Together the tests pin the order of the steps, with routing before the body
 * and the body before the token. The log tests start their capture before the first request, since
 * they count lines.
 */
#include "cloud/service.h"

#include <regex>
#include <set>

#include "cloud/routes.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud {
namespace {

using testing::expectError;
using testing::Owner;

struct ServiceTest : testing::CloudTest {
  // Sends the path exactly as given, prefix included, and sets no headers, so the request carries
  // neither a token nor a device id.
  http::Response raw(const std::string& method, const std::string& path, const std::string& body = "") {
    http::Request r;
    r.method = method;
    r.path = path;
    r.body = body;
    return handle(r, services);
  }
};

TEST_F(ServiceTest, UnknownPathsAndWrongMethods) {
  expectError(raw("GET", "/api/v1/nothing-here"), 404, "not_found", "Not found.");
  expectError(raw("POST", "/login"), 404, "not_found", "Not found.");         // outside /api/v1
  // Shares the first seven characters with the prefix but has no slash after them.
  expectError(raw("POST", "/api/v1x/login"), 404, "not_found", "Not found.");
  expectError(raw("GET", "/api/v1"), 404, "not_found", "Not found.");

  http::Response r = raw("GET", "/api/v1/login");
  expectError(r, 405, "method_not_allowed", "Method not allowed.");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Allow", "POST"}));
  // Two routes share the pattern: both methods are offered.
  r = raw("POST", "/api/v1/stores/abc");
  EXPECT_EQ(r.status, 405);
  // The order is that of the rows in the route table, so swapping those two rows changes this
  // header.
  EXPECT_EQ(r.headers[0].second, "PUT, DELETE");
}

TEST_F(ServiceTest, HeadIsAnsweredAsGet) {
  EXPECT_EQ(raw("HEAD", "/api/v1/health").status, 200);
  // A trailing slash still reaches the same route.
  EXPECT_EQ(raw("GET", "/api/v1/health/").json(), (Json{{"status", "ok"}}));
}

TEST_F(ServiceTest, BodiesMustBeJsonObjects) {
  // The string is never closed, so parsing fails; the answer is a fixed sentence and quotes
  // nothing of the input.
  expectError(raw("POST", "/api/v1/login", "{\"email\": \"a@b.co\", \"password\": \"hunter22"), 400, "invalid_json",
              "The request body is not valid JSON.");
  expectError(raw("POST", "/api/v1/login", "[1, 2]"), 400, "invalid_json", "The request body must be a JSON object.");
  // A blank body counts as an empty object, so it passes the parser and the handler's own field
  // check answers.
  expectError(raw("POST", "/api/v1/login", "   "), 422, "validation_failed", "The email field is required.");
}

TEST_F(ServiceTest, EveryRouteNeedingATokenRefusesToAnswerWithout) {
  // The public ones: sign-up, sign-in, the two code exchanges, health and client errors.
  const std::set<std::string> open = {"/register", "/login", "/app/relink-code/consume", "/auth/handoff/consume", "/health",
                                      "/logs/client-error"};
  // Fill path captures with a real store id so a missing check cannot hide behind a 404.
  Owner owner = registerOwner();
  // Walking the table covers new routes without a change here. "/refresh" is not in `open` though
  // its access is OptionalToken: dispatch() lets it through without a token, so its 401 has to
  // come from the handler.
  for (const Route& route : routeTable()) {
    std::string path = std::regex_replace(route.pattern, std::regex(R"(\{[a-z]+\})"), owner.storeId);
    // The empty object gets past the body step, which would otherwise answer 400 before the token
    // is checked.
    http::Response r = call(route.method, path, Json::object());
    if (open.count(route.pattern))
      EXPECT_NE(r.status, 401) << route.method << " " << route.pattern;
    else
      expectError(r, 401, "unauthenticated", "Unauthenticated.");
  }
}

TEST_F(ServiceTest, LogsOneLinePerRequestAndNoSecrets) {
  // Must exist before registerOwner(), whose request is one of the lines counted below.
  platform::LogCapture logs;
  Owner owner = registerOwner("owner@example.com", "Sup3r-Secret-Passw0rd");
  std::string till = login(owner.email, owner.password, "KLV-TILL00002");
  call("POST", "/login", Json{{"email", owner.email}, {"password", "Wr0ng-Passw0rd-Guess"}});
  std::string refreshed = call("POST", "/refresh", nullptr, till).json()["token"];
  std::string relink = call("POST", "/app/relink-code", Json{{"store_id", owner.storeId}}, owner.token).json()["code"];
  std::string relinked = call("POST", "/app/relink-code/consume", Json{{"code", relink}}, "", "KLV-TILL00003").json()["token"];
  std::string handoff = call("POST", "/auth/handoff", Json::object(), owner.token).json()["code"];
  std::string handedOff = call("POST", "/auth/handoff/consume", Json{{"code", handoff}}).json()["token"];
  call("POST", "/app/relink-code/consume", Json{{"code", "WRNGC0DE"}});
  call("POST", "/logs/client-error", Json{{"message", "Leaky-Client-Message"}}, owner.token);
  call("GET", "/user", nullptr, "Bearer-Garbage-Token-Value");
  // A malformed body holding a password: the parser's message quotes its input and must not be passed on.
  http::Request broken;
  broken.method = "POST";
  broken.path = "/api/v1/login";
  broken.body = "{\"email\":\"owner@example.com\",\"password\":\"Br0ken-Body-Passw0rd";
  handle(broken, services);

  std::vector<std::string> lines = logs.messages();
  // Ten requests are sent in this test directly, and registerOwner() and login() add one each.
  ASSERT_EQ(lines.size(), 12u);
  // The fixed "info" also proves that none of these requests logged an error, and the path pattern
  // has no room for a query string or for digits beyond the prefix.
  std::regex shape(R"(^info \[Cloud\] (GET|POST|PUT|DELETE) /api/v1/[a-z/-]+ \d{3} \d+\.\dms$)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  const std::string secrets[] = {"Sup3r-Secret-Passw0rd", "Wr0ng-Passw0rd-Guess", "Br0ken-Body-Passw0rd",
                                 "1234" /* the PIN */, owner.token, till, refreshed, relink, relinked, handoff, handedOff,
                                 "WRNGC0DE", "Bearer-Garbage-Token-Value", "Leaky-Client-Message"};
  for (const std::string& secret : secrets) EXPECT_FALSE(logs.contains(secret)) << secret;
}

// Request paths with terminal escape sequences reached the log as sent.
TEST_F(ServiceTest, LoggedPathsAndMethodsCarryNoControlBytes) {
  platform::LogCapture logs;
  raw("GET", "/api/v1/\x1b]0;owned\x07\x1b[2J");
  // The explicit length carries the string past its NUL byte: 8 characters of "/api/v1/" and 7
  // more make 15.
  raw("GET", std::string("/api/v1/a\0b\\c\xc2\x9b", 15));
  // The path is a known one but the method equals none in the table, hence the 405 below.
  raw("G\x1b[31mET", "/api/v1/health");
  raw("GET", "/api/v1/" + std::string(5000, 'p'));
  std::vector<std::string> lines = logs.messages();
  ASSERT_EQ(lines.size(), 4u);
  // Cutting at the last space drops the duration, which differs from run to run.
  EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')), "info [Cloud] GET /api/v1/\\x1b]0;owned\\x07\\x1b[2J 404");
  EXPECT_EQ(lines[1].substr(0, lines[1].rfind(' ')), "info [Cloud] GET /api/v1/a\\x00b\\x5cc\\xc2\\x9b 404");
  EXPECT_EQ(lines[2].substr(0, lines[2].rfind(' ')), "info [Cloud] G\\x1b[31mET /api/v1/health 405");
  // The limit of 200 input bytes leaves 192 letters after the 8 of "/api/v1/".
  EXPECT_EQ(lines[3].substr(0, lines[3].rfind(' ')), "info [Cloud] GET /api/v1/" + std::string(192, 'p') + "... 404");
  for (const std::string& line : lines)
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
}

TEST_F(ServiceTest, BodiesOverTheRouteLimitAre413WhateverTheyHold) {
  http::Request r;
  r.method = "POST";
  r.path = "/api/v1/login";
  // The value alone fills the limit of 65536 bytes, and the 13 characters around it take the body
  // over.
  r.body = "{\"email\": \"" + std::string(kDefaultBodyLimit, 'a') + "\"}";
  expectError(handle(r, services), 413, "payload_too_large", "The request body is too large.");
  // A body the adapter stopped keeping is refused even though its kept part is short.
  r.body = "{}";
  // The body is now 2 bytes long, so this flag alone causes the 413.
  r.bodyTooLarge = true;
  expectError(handle(r, services), 413, "payload_too_large", "The request body is too large.");
  // The route decides first: an unknown path is still 404.
  r.path = "/api/v1/nowhere";
  expectError(handle(r, services), 404, "not_found", "Not found.");
  // Pins that both a route without a limit of its own and a path without a route get the default.
  EXPECT_EQ(bodyLimit("POST", "/api/v1/logs/client-error"), kDefaultBodyLimit);
  EXPECT_EQ(bodyLimit("POST", "/api/v1/nowhere"), kDefaultBodyLimit);
}

}  // namespace
}  // namespace kelvane::cloud
