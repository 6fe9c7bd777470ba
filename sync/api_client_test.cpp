/*
 * Runs ApiClient against fake ports and a fake HTTP client, and checks what it sends, stores,
 * announces and logs. The fixture builds a new client for each test, with reports run inline and
 * retry pauses recorded instead of slept. A test typically installs handlers for the paths it
 * needs, signs in if a token matters, makes a call through an endpoint function and then counts
 * requests and events. One test builds its own client to exercise the default worker thread. After
 * each test the teardown searches the logs for leaked tokens.
 */
#include "sync/api_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "store/preferences.h"
#include "sync/endpoints.h"

namespace kelvane::sync {
namespace {

using platform::FakeHttpClient;
using platform::HttpRequest;
using platform::HttpResponse;
namespace prefs = store::preferences;

const std::string kBase = "https://cloud.test/api/v1";
// One day in milliseconds, the unit of the fake clock: 24 * 60 * 60 * 1000.
constexpr int64_t kDay = 86400000;
// Every token in these tests ends so; no log line may ever contain it.
const std::string kOld = "old-token-secret";
const std::string kNew = "new-token-secret";

// Returns the whole header value, so compare it with "Bearer " plus the token. A request without
// the header gives an empty string.
std::string bearer(const HttpRequest& r) { return platform::findHeader(r.headers, "Authorization").value_or(""); }

// Lets `n` requests in before any of them answers, so their answers arrive
// together.
class Gate {
 public:
  explicit Gate(int n) : waiting_(n) {}
  // True when all arrived within five seconds.
  bool arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With Gate(2) the first arrival lowers the count to 1 and waits; the second lowers it to 0
    // and wakes both. The count is never raised again, so a gate serves one meeting and later
    // arrivals pass straight through.
    if (--waiting_ <= 0) open_.notify_all();
    return open_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// The client keeps a reference to http, and its callbacks write to the members here. api is
// declared last so that it is destroyed first, while all of them still exist.
struct ApiClientTest : ::testing::Test {
  platform::TestPlatform p;
  FakeHttpClient http;
  platform::LogCapture logs;
  // Guards events, because a refresh emits on whichever calling thread runs it.
  std::mutex eventsMutex;
  std::vector<std::string> events;
  std::vector<std::string> mirror;  // "set:<token>" / "clear"
  std::vector<int64_t> sleeps;
  bool online = true;
  int tokenRefusals = 0;
  std::unique_ptr<ApiClient> api;

  void SetUp() override {
    prefs::setStoredUser(p.localStorage, Json{{"id", "user-1"}});
    ApiClientSetup setup{
        .ports = p.ports(),
        .http = http,
        .emitEvent =
            [this](const std::string& name, const Json& detail) {
              std::lock_guard<std::mutex> lock(eventsMutex);
              events.push_back(name);
              // emit() passes a null detail: the token events carry only their name, and the token
              // itself must not travel with them.
              EXPECT_TRUE(detail.is_null());
            },
        .isOnline = [this] { return online; },
        .mirrorToken = [this](const std::string& t) { mirror.push_back("set:" + t); },
        .clearMirroredToken = [this] { mirror.push_back("clear"); },
        .sleep = [this](int64_t ms) { sleeps.push_back(ms); },
        // Reports go out before the call returns, so tests can count them.
        .background = [](std::function<void()> task) { task(); },
        .onTokenRefused = [this] { ++tokenRefusals; },
    };
    api = std::make_unique<ApiClient>(std::move(setup));
    api->setBaseURL(kBase);
  }

  void TearDown() override {
    // The search looks for "token-secret", so a token made up for a new test must contain that
    // text or a leak would go unnoticed. Both the console lines and the call log are checked.
    for (const auto& line : logs.messages()) EXPECT_EQ(line.find("token-secret"), std::string::npos) << line;
    EXPECT_EQ(api->getApiLogs().dump().find("token-secret"), std::string::npos);
  }

  // Goes through setToken, so the issue time is the fake clock's present and the token's age
  // starts at zero. The event and mirror entry of the sign-in are dropped, leaving only what the
  // test itself causes.
  void signIn(const std::string& token = kOld) {
    api->setToken(token);
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.clear();
    mirror.clear();
  }

  std::vector<std::string> eventNames() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return events;
  }
};

TEST_F(ApiClientTest, TokenLivesInTheCredentialStoreWithItsIssueTime) {
  // Written behind the client's back after it was built. This works only because nothing has asked
  // for the token yet; once loaded, the client answers from memory.
  p.credentials.set("auth_token", "stored-token-secret");
  EXPECT_EQ(api->getToken(), "stored-token-secret");  // read on first use

  p.clock.set(1768471200123);
  api->setToken(kNew);
  EXPECT_EQ(p.credentials.get("auth_token"), kNew);
  // The token belongs in the credential store alone; only its issue time goes to local storage.
  EXPECT_FALSE(p.localStorage.get("auth_token"));
  EXPECT_EQ(p.localStorage.get("auth_token_issued_at"), "1768471200123");
  EXPECT_EQ(eventNames(), std::vector<std::string>{"auth_token_set"});
  EXPECT_EQ(mirror, std::vector<std::string>{"set:" + kNew});

  api->clearToken();
  EXPECT_FALSE(api->getToken());
  EXPECT_FALSE(p.credentials.get("auth_token"));
  EXPECT_FALSE(p.localStorage.get("auth_token_issued_at"));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"auth_token_set", "auth_token_cleared"}));
  EXPECT_EQ(mirror.back(), "clear");
}

TEST_F(ApiClientTest, CallsCarryTheBearerAndFollowABaseUrlChangeAtOnce) {
  signIn();
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"id", "u1"}}); });
  EXPECT_EQ(getProfile(*api), (Json{{"id", "u1"}}));
  // The client keeps no copy of the URL but reads it again for each call, so the second request
  // goes to the new host without a new client.
  api->setBaseURL("http://127.0.0.1:8000/api/v1");
  getProfile(*api);
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, kBase + "/user");
  EXPECT_EQ(sent[1].url, "http://127.0.0.1:8000/api/v1/user");
  EXPECT_EQ(bearer(sent[0]), "Bearer " + kOld);
}

// Both calls go out with the old token and are refused. One thread runs the refresh; the other
// either waits for its outcome or, if it comes later, sees that the token has changed. Both ways
// must give the same counts.
TEST_F(ApiClientTest, TwoConcurrent401sShareOneRefreshAndBothRetryWithTheNewToken) {
  signIn();
  Gate bothRefused(2);
  http.on("GET", "/user", [&](const HttpRequest& r) {
    if (bearer(r) == "Bearer " + kNew) return FakeHttpClient::json(200, {{"id", "u1"}});
    // Holds the first refusal until the second request is in. Otherwise one thread could finish
    // its refresh before the other had sent anything, and that one would start with the new token:
    // three GETs instead of four.
    bothRefused.arriveAndWait();
    return FakeHttpClient::json(401, {{"message", "Unauthenticated."}});
  });
  http.on("POST", "/refresh", [&](const HttpRequest& r) {
    EXPECT_EQ(bearer(r), "Bearer " + kOld);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the second caller arrives meanwhile
    return FakeHttpClient::json(200, {{"token", kNew}});
  });

  Json results[2];
  std::thread a([&] { results[0] = getProfile(*api); });
  std::thread b([&] { results[1] = getProfile(*api); });
  a.join();
  b.join();

  EXPECT_EQ(results[0], (Json{{"id", "u1"}}));
  EXPECT_EQ(results[1], (Json{{"id", "u1"}}));
  EXPECT_EQ(http.count("POST", "/refresh"), 1u);
  // Two refused requests and two repeats.
  EXPECT_EQ(http.count("GET", "/user"), 4u);
  EXPECT_EQ(api->getToken(), kNew);
  EXPECT_EQ(eventNames(), std::vector<std::string>{"auth_token_set"});
}

TEST_F(ApiClientTest, A401OnTheRetriedCallForgetsTheTokenAndRaises) {
  signIn();
  // Refuses every token, including the refreshed one. The refresh succeeds, yet the repeat fails
  // too, and the client must then give up rather than refresh in a loop.
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(401, {{"message", "Unauthenticated."}}); });
  http.on("POST", "/refresh", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"token", kNew}}); });
  try {
    getProfile(*api);
    // Without this line a call that returned normally would skip the catch block and pass the
    // test.
    FAIL() << "expected a 401";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(std::string(e.what()), "Unauthenticated.");
    EXPECT_EQ(e.code(), ErrorCode::Unauthenticated);
  }
  EXPECT_EQ(http.count("GET", "/user"), 2u);
  EXPECT_EQ(http.count("POST", "/refresh"), 1u);
  EXPECT_FALSE(api->getToken());
  EXPECT_FALSE(p.credentials.get("auth_token"));
  // The refresh stores the new token, and the second refusal then clears it, hence both events in
  // this order.
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"auth_token_set", "auth_token_cleared"}));
  EXPECT_TRUE(logs.contains("warn API request refused: Unauthenticated."));
  EXPECT_EQ(http.count("POST", "/logs/client-error"), 0u);  // 401s are never reported
}

TEST_F(ApiClientTest, WhatTheRefreshAnswersDecidesWhetherTheTokenSurvivesA401) {
  struct Case {
    const char* name;
    FakeHttpClient::Handler refresh;
    bool tokenKept;
    const char* logLine;
  };
  // Only a refusal of the refresh itself costs the token. Being unreachable or getting a 502 says
  // nothing about whether it is valid, so the till stays signed in.
  const Case cases[] = {
      {"unreachable", [](const HttpRequest&) -> HttpResponse { throw FakeHttpClient::offline(); }, true,
       "warn Silent token refresh failed: Failed to fetch (connection refused)"},
      {"server error", [](const HttpRequest&) { return FakeHttpClient::json(502, Json::object()); }, true,
       "warn Silent token refresh got non-auth failure status 502; keeping existing token"},
      {"refused", [](const HttpRequest&) { return FakeHttpClient::json(401, Json::object()); }, false, ""},
  };
  for (const auto& c : cases) {
    // The cases share one client, and the refused case leaves it without a token, so each case
    // signs in anew and resets the counters.
    signIn();
    http.clearRequests();
    tokenRefusals = 0;
    http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(401, {{"message", "Unauthenticated."}}); });
    http.on("POST", "/refresh", c.refresh);
    EXPECT_THROW(getProfile(*api), CloudError) << c.name;
    // A session revoked on another device signs this one out: only when the
    // cloud confirmed the token dead, never for a network or server fault.
    EXPECT_EQ(tokenRefusals, c.tokenKept ? 0 : 1) << c.name;
    // One GET in each case: the request is repeated only after a refresh that brought a new token.
    EXPECT_EQ(http.count("GET", "/user"), 1u) << c.name;
    EXPECT_EQ(api->getToken().has_value(), c.tokenKept) << c.name;
    EXPECT_EQ(p.credentials.get("auth_token").has_value(), c.tokenKept) << c.name;
    if (*c.logLine) {
      EXPECT_TRUE(logs.contains(c.logLine)) << c.name;
    }
  }
}

TEST_F(ApiClientTest, ATokenStoredEightDaysAgoIsRefreshedBeforeTheNextCall) {
  signIn();
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"id", "u1"}}); });
  http.on("POST", "/refresh", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"token", kNew}}); });
  // signIn stamped the issue time, so the token is now exactly eight days old. The refresh has to
  // go out first, and the call after it must already carry the new token.
  p.clock.advance(8 * kDay);
  getProfile(*api);
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(FakeHttpClient::pathOf(sent[0].url), "/api/v1/refresh");
  EXPECT_EQ(bearer(sent[1]), "Bearer " + kNew);
  EXPECT_EQ(p.localStorage.get("auth_token_issued_at"), std::to_string(p.clock.nowMs()));

  // Offline, the stale token is used as it is.
  online = false;
  http.clearRequests();
  // The refresh above restarted the token's age at zero. Without this second advance the token
  // would be fresh, and the missing refresh would prove nothing about being offline.
  p.clock.advance(8 * kDay);
  getProfile(*api);
  EXPECT_EQ(http.count("POST", "/refresh"), 0u);
}

TEST_F(ApiClientTest, ATokenWithoutAStoredIssueTimeIsNeverRefreshedFirst) {
  // Writing to the store directly bypasses setToken, which would have stamped an issue time.
  p.credentials.set("auth_token", kOld);  // stored by an older version: no issue time
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"id", "u1"}}); });
  // However far the clock moves, an unknown age does not count as old: the call goes out with the
  // stored token.
  p.clock.advance(400 * kDay);
  getProfile(*api);
  EXPECT_EQ(http.count("POST", "/refresh"), 0u);
  EXPECT_EQ(bearer(http.requests()[0]), "Bearer " + kOld);
}

TEST_F(ApiClientTest, A200WithAnHtmlBodyRaisesTheNonJsonErrorAndReportsIt) {
  // Short enough to be quoted whole, so the expected message holds the same page twice, once as
  // its start and once as its end, each in JSON quoting.
  std::string page = "<!DOCTYPE html><html><head><title>Captive portal</title></head><body>Sign in to Wi-Fi</body></html>";
  http.on("GET", "/stores", [&](const HttpRequest&) { return FakeHttpClient::text(200, page, "text/html"); });
  http.on("POST", "/logs/client-error", [](const HttpRequest&) { return FakeHttpClient::json(201, {{"ok", true}}); });
  std::string expected = "Expected JSON from " + kBase +
                         "/stores but got a non-JSON 200 response (content-type: text/html, SyntaxError, " +
                         std::to_string(page.size()) + " bytes, starts " + Json(page).dump() + ", ends " +
                         Json(page).dump() + ")";
  try {
    getStores(*api);
    FAIL() << "expected the non-JSON error";
  } catch (const CloudError& e) {
    EXPECT_EQ(std::string(e.what()), expected);
    // Although HTTP answered 200, the error counts as having no status. The call log shows that as
    // 0 and the report as null.
    EXPECT_FALSE(e.hasStatus());
  }
  Json last = api->getApiLogs().back();
  EXPECT_EQ(last["type"], "error");
  EXPECT_EQ(last["status"], 0);
  ASSERT_EQ(http.count("POST", "/logs/client-error"), 1u);
  // The report is the last request because the fixture's executor runs it before getStores
  // returns.
  Json report = Json::parse(http.requests().back().body);
  EXPECT_EQ(report["status"], nullptr);
  EXPECT_EQ(report["message"], expected);
  EXPECT_EQ(report["url"], kBase + "/stores");
  EXPECT_EQ(report["deviceId"], api->device().deviceId);
  EXPECT_TRUE(logs.contains("error API request failed: Expected JSON from"));
}

TEST_F(ApiClientTest, A422RaisesTheServersMessageAndIsReportedOnce) {
  http.on("POST", "/register", [](const HttpRequest&) {
    return FakeHttpClient::json(422, {{"message", "The email has already been taken."}, {"code", "email_taken"}});
  });
  // The limits apply to reports, not to errors: both attempts must raise the full error, while
  // only the first is reported.
  for (int i = 0; i < 2; ++i) {
    try {
      registerAccount(*api, RegistrationForm{"Ada", "Obi", "ada@shop.ng", "ada", "4321", "hunter2", "Ada Pharmacy",
                                             "pharmacy", "0800"});
      FAIL() << "expected a 422";
    } catch (const CloudError& e) {
      EXPECT_EQ(std::string(e.what()), "The email has already been taken.");
      EXPECT_EQ(e.status(), 422);
      EXPECT_EQ(e.serverCode(), "email_taken");
      EXPECT_TRUE(isEmailTakenError(e));
    }
  }
  EXPECT_TRUE(logs.contains("error [API Error] POST " + kBase + "/register - Status: 422 - The email has already been taken."));
  // The repeat within the minute sends no second report.
  ASSERT_EQ(http.count("POST", "/logs/client-error"), 1u);
  std::string dump = api->getApiLogs().dump();
  // The form's values went out in the request body, so these searches show that the logged copy
  // was masked.
  EXPECT_EQ(dump.find("hunter2"), std::string::npos);
  EXPECT_EQ(dump.find("4321"), std::string::npos);
}

TEST_F(ApiClientTest, TheCallLogNeverHoldsTheTokenPasswordOrPin) {
  http.on("POST", "/login", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"token", kNew}, {"user", {{"id", "u1"}, {"email", "ada@shop.ng"}}}});
  });
  http.on("POST", "/app/relink-code/consume", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"token", kNew}}); });
  Json answer = login(*api, "ada@shop.ng", "hunter2");
  EXPECT_EQ(answer["token"], kNew);  // the caller gets it; the log does not
  consumeRelinkCode(*api, "RELINK-777");
  Json entries = api->getApiLogs();
  // Two entries for each call, request before answer: 0 and 1 belong to the login, 2 and 3 to the
  // relink code.
  ASSERT_EQ(entries.size(), 4u);
  // The mask has a fixed length and so does not give away the value's: the 7 characters of the
  // password and the 10 of the code both become eight stars. Fields such as the email stay
  // readable.
  EXPECT_EQ(entries[0]["payload"]["password"], "********");
  EXPECT_EQ(entries[0]["payload"]["email"], "ada@shop.ng");
  EXPECT_EQ(entries[1]["payload"]["token"], "********");
  EXPECT_EQ(entries[1]["payload"]["user"]["email"], "ada@shop.ng");
  EXPECT_EQ(entries[2]["payload"]["code"], "********");
  std::string dump = entries.dump();
  for (const char* secret : {"hunter2", "RELINK-777"}) EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
}

// A failure without a status means that no answer came, so trying again may help. Any status, even
// an error, is the server's answer and goes to the caller after one call.
TEST_F(ApiClientTest, WithNetworkRetryRetriesOnlyFailuresWithoutStatus) {
  struct Case {
    const char* name;
    int failuresBeforeAnswer;  // network failures, then the answer
    int answerStatus;
    size_t calls;
    std::vector<int64_t> sleeps;
    bool succeeds;
  };
  // Three tries have only two pauses between them, 500 and 1000 ms, and none follows the last. 99
  // is simply more failures than there are tries.
  const Case cases[] = {
      {"recovers on the third try", 2, 200, 3, {500, 1000}, true},
      {"never recovers", 99, 200, 3, {500, 1000}, false},
      {"422 is the server's answer", 0, 422, 1, {}, false},
  };
  for (const auto& c : cases) {
    http.clearRequests();
    sleeps.clear();
    int failures = 0;
    http.on("GET", "/stores", [&](const HttpRequest&) {
      // Compares the count before raising it: with 2, the first and second requests fail and the
      // third is answered.
      if (failures++ < c.failuresBeforeAnswer) throw FakeHttpClient::offline();
      return c.answerStatus == 200 ? FakeHttpClient::json(200, Json::array())
                                   : FakeHttpClient::json(c.answerStatus, {{"message", "The name field is required."}});
    });
    try {
      Json stores = api->withNetworkRetry([&] { return getStores(*api); });
      EXPECT_TRUE(c.succeeds) << c.name;
      EXPECT_EQ(stores, Json::array());
    } catch (const CloudError& e) {
      EXPECT_FALSE(c.succeeds) << c.name;
      EXPECT_EQ(std::string(e.what()), c.answerStatus == 422 ? "The name field is required."
                                                             : "Failed to fetch (connection refused)")
          << c.name;
    }
    EXPECT_EQ(http.count("GET", "/stores"), c.calls) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
  }
}

TEST_F(ApiClientTest, AReportThatCannotBeSentIsOnlyLogged) {
  http.on("GET", "/stores", [](const HttpRequest&) { return FakeHttpClient::json(500, {{"message", "Server Error"}}); });
  // The caller still gets the error of its own call. The report is sent straight through the HTTP
  // client, not through request(), so its failure is neither retried nor reported in turn.
  http.on("POST", "/logs/client-error", [](const HttpRequest&) -> HttpResponse { throw FakeHttpClient::offline(); });
  EXPECT_THROW(getStores(*api), CloudError);
  EXPECT_EQ(http.count("POST", "/logs/client-error"), 1u);
  EXPECT_TRUE(logs.contains("warn Failed to transmit error telemetry: Failed to fetch (connection refused)"));
}

TEST_F(ApiClientTest, ReportsGoOutOnTheClientsOwnWorkerWithoutHoldingTheCall) {
  // With no executor given, reports take the client's own worker thread.
  ApiClient own(ApiClientSetup{.ports = p.ports(), .http = http});
  own.setBaseURL(kBase);
  // One arrival is the report handler on the worker, the other is the test after the call has
  // returned. If the call waited for its report, the handler would time out after five seconds and
  // store false.
  Gate released(2);
  std::atomic<bool> sentAfterTheCallReturned{false};
  http.on("GET", "/stores", [](const HttpRequest&) { return FakeHttpClient::json(500, {{"message", "Server Error"}}); });
  http.on("POST", "/logs/client-error", [&](const HttpRequest&) {
    // Opens only once the failing call below has returned to the test.
    sentAfterTheCallReturned = released.arriveAndWait();
    return FakeHttpClient::json(201, Json::object());
  });
  EXPECT_THROW(getStores(own), CloudError);
  released.arriveAndWait();
  // Needed before the checks, since the handler may still be running. It also ends the worker's
  // use of released and the flag, which are destroyed before own is.
  own.flushReports();
  EXPECT_EQ(http.count("POST", "/logs/client-error"), 1u);
  EXPECT_TRUE(sentAfterTheCallReturned);
}

TEST_F(ApiClientTest, CrashReportsUseTheSameLimits) {
  http.on("POST", "/logs/client-error", [](const HttpRequest&) { return FakeHttpClient::json(201, Json::object()); });
  // Three identical reports give one request: reports made directly pass through the same
  // admission as those of failed calls.
  for (int i = 0; i < 3; ++i) api->reportClientError("CRASH", "client-crash/sync", 500, "boom", {{"stack", "at f"}});
  ASSERT_EQ(http.count("POST", "/logs/client-error"), 1u);
  Json body = Json::parse(http.requests()[0].body);
  EXPECT_EQ(body["method"], "CRASH");
  EXPECT_EQ(body["url"], "client-crash/sync");
  // A real status is sent as a number, unlike the null in the report of the non-JSON answer.
  EXPECT_EQ(body["status"], 500);
}

}  // namespace
}  // namespace kelvane::sync
