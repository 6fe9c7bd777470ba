/*
 * Runs the typed endpoint calls through a real ApiClient over a fake HTTP client and inspects the
 * requests it recorded. The fixture gives the client a base URL, a token, an active store and a
 * user, since URLs and headers are derived from these. One table-driven test covers method,
 * target, body and headers; the others cover encoding, sync flags, the announcements header,
 * refusals before sending and the recognition of a taken e-mail. Because the fake keeps its
 * request list, tests that count requests clear it first.
 */
#include "sync/endpoints.h"

#include <gtest/gtest.h>

#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "store/preferences.h"

namespace kelvane::sync {
namespace {

using platform::FakeHttpClient;
using platform::findHeader;
using platform::HttpRequest;
namespace prefs = store::preferences;

// Each expected URL is this base followed directly by a path that starts with "/".
const std::string kBase = "https://cloud.test/api/v1";

// `api` is declared last, so it is destroyed before the platform and HTTP client it was built
// over. It is a pointer because it can be built only in SetUp, once the catch-all answer is in
// place.
struct EndpointsTest : ::testing::Test {
  platform::TestPlatform p;
  FakeHttpClient http;
  std::unique_ptr<ApiClient> api;

  void SetUp() override {
    // Answers any request without a stub of its own, so a new table row needs no setup. The `data`
    // wrapper also gives getSystemConfig something to extract.
    http.otherwise([](const HttpRequest&) { return FakeHttpClient::json(200, {{"data", {{"ok", true}}}}); });
    // Background tasks run at once on the calling thread, so their effects are complete when a
    // call returns and the test needs no waiting.
    api = std::make_unique<ApiClient>(ApiClientSetup{
        .ports = p.ports(), .http = http, .background = [](std::function<void()> task) { task(); }});
    api->setBaseURL(kBase);
    api->setToken("tok");
    // These two values become X-Store-Id and X-Acting-User-Id; without them the header checks of
    // the table would fail.
    prefs::setStoredActiveStoreId(p.localStorage, "store-1");
    prefs::setStoredUser(p.localStorage, Json{{"id", "user-1"}});
  }

  // Returns a copy, which stays valid after the list is cleared or grows. At least one request
  // must have been made, as back() on an empty list is undefined.
  HttpRequest last() { return http.requests().back(); }
};

TEST_F(EndpointsTest, EveryEndpointSendsItsMethodPathAndBody) {
  // `body` separates two cases that look alike: null expects no bytes at all, as for GET and
  // DELETE, while Json::object() expects a literal "{}", as for a POST without arguments.
  // `deviceHeaders` is checked both ways, so false means the header must be absent.
  struct Case {
    const char* name;
    std::function<void(ApiClient&)> call;
    const char* method;
    std::string target;  // path and query under the base URL
    Json body;           // null: no body at all
    bool deviceHeaders;
  };
  // The id is generated when it is first needed, so the expected bodies take it from the client
  // rather than from a constant.
  const std::string deviceId = api->device().deviceId;
  // The calls are lambdas with their arguments bound in, so framed calls and `direct` ones fit the
  // same table. A few rows exist for a rule: the blank phone that becomes null, the slug with a
  // space and "&", the padded e-mail that arrives trimmed, and the pull with both flags.
  // getAnnouncements has its own test further down, since it sends a store header without the
  // device id.
  const Case cases[] = {
      {"login", [](ApiClient& a) { login(a, "a@b.c", "pw"); }, "POST", "/login",
       Json{{"email", "a@b.c"}, {"password", "pw"}, {"device_name", "Client App"}, {"device_id", deviceId}}, true},
      {"register",
       [](ApiClient& a) { registerAccount(a, {"Ada", "Obi", "a@b.c", "ada", "1234", "pw", "Shop", "pharmacy", "080"}); },
       "POST", "/register",
       Json{{"first_name", "Ada"}, {"last_name", "Obi"}, {"email", "a@b.c"}, {"username", "ada"}, {"pin", "1234"},
            {"password", "pw"}, {"store_name", "Shop"}, {"store_type", "pharmacy"}, {"phone", "080"},
            {"device_id", deviceId}},
       true},
      {"relink code", [](ApiClient& a) { generateRelinkCode(a, "store-1"); }, "POST", "/app/relink-code",
       Json{{"store_id", "store-1"}}, false},
      {"relink consume", [](ApiClient& a) { consumeRelinkCode(a, "C1"); }, "POST", "/app/relink-code/consume",
       Json{{"code", "C1"}}, true},
      {"handoff", [](ApiClient& a) { consumeHandoffCode(a, "H1"); }, "POST", "/auth/handoff/consume",
       Json{{"code", "H1"}}, false},
      {"profile", [](ApiClient& a) { getProfile(a); }, "GET", "/user", nullptr, false},
      {"profile update, blank phone", [](ApiClient& a) { updateProfile(a, "Ada", "Obi", "  "); }, "POST",
       "/profile/update", Json{{"first_name", "Ada"}, {"last_name", "Obi"}, {"phone", nullptr}}, false},
      {"profile update", [](ApiClient& a) { updateProfile(a, "Ada", "Obi", "080"); }, "POST", "/profile/update",
       Json{{"first_name", "Ada"}, {"last_name", "Obi"}, {"phone", "080"}}, false},
      {"request deletion", [](ApiClient& a) { requestAccountDeletion(a, "closing", "pw"); }, "POST",
       "/profile/request-deletion", Json{{"reason", "closing"}, {"password", "pw"}}, false},
      {"cancel deletion", [](ApiClient& a) { cancelAccountDeletion(a); }, "POST", "/profile/cancel-deletion",
       Json::object(), false},
      {"sessions", [](ApiClient& a) { getSessions(a); }, "GET", "/sessions", nullptr, false},
      {"revoke session", [](ApiClient& a) { revokeSession(a, "s-1"); }, "DELETE", "/sessions/s-1", nullptr, false},
      {"revoke all", [](ApiClient& a) { revokeAllSessions(a); }, "POST", "/sessions/revoke-all", Json::object(), false},
      {"stores", [](ApiClient& a) { getStores(a); }, "GET", "/stores", nullptr, false},
      {"check slug", [](ApiClient& a) { checkSlug(a, "ada pharmacy&co"); }, "GET",
       "/stores/check-slug?slug=ada%20pharmacy%26co", nullptr, false},
      {"check slug ignoring", [](ApiClient& a) { checkSlug(a, "ada", std::string("store-1")); }, "GET",
       "/stores/check-slug?slug=ada&ignore_id=store-1", nullptr, false},
      {"create store", [](ApiClient& a) { createStore(a, {"Branch", "Ikeja", "1 Road", "080", "grocery"}); }, "POST",
       "/stores",
       Json{{"name", "Branch"}, {"location", "Ikeja"}, {"address", "1 Road"}, {"phone", "080"},
            {"store_type", "grocery"}},
       false},
      {"update store", [](ApiClient& a) { updateStore(a, "store-2", {"B", "L", "A", "P", "pharmacy"}); }, "PUT",
       "/stores/store-2",
       Json{{"name", "B"}, {"location", "L"}, {"address", "A"}, {"phone", "P"}, {"store_type", "pharmacy"}}, false},
      {"delete store", [](ApiClient& a) { deleteStore(a, "store-2"); }, "DELETE", "/stores/store-2", nullptr, false},
      {"banks", [](ApiClient& a) { getPaymentBanks(a, "store-1", "NG"); }, "GET",
       "/stores/store-1/payment-banks?country=NG", nullptr, false},
      {"resolve account", [](ApiClient& a) { resolvePaymentAccount(a, "store-1", "0123456789", "058", "NG"); }, "POST",
       "/stores/store-1/payment-account/resolve",
       Json{{"account_number", "0123456789"}, {"bank_code", "058"}, {"country", "NG"}}, false},
      {"save account", [](ApiClient& a) { savePaymentAccount(a, "store-1", "0123456789", "058", "NG", true); }, "POST",
       "/stores/store-1/payment-account",
       Json{{"account_number", "0123456789"}, {"bank_code", "058"}, {"country", "NG"},
            {"confirmed_unverifiable", true}},
       false},
      {"dashboard stats", [](ApiClient& a) { getDashboardStats(a); }, "GET", "/dashboard/stats", nullptr, false},
      {"widget snapshot", [](ApiClient& a) { getWidgetSnapshot(a); }, "GET", "/dashboard/widget-snapshot", nullptr,
       false},
      {"send summary", [](ApiClient& a) { sendDashboardSummary(a); }, "POST", "/dashboard/send-summary",
       Json::object(), false},
      {"reset", [](ApiClient& a) { resetCloudData(a, "sales", "pw"); }, "POST", "/dashboard/reset",
       Json{{"type", "sales"}, {"password", "pw"}}, false},
      {"account manager", [](ApiClient& a) { getAccountManager(a); }, "GET", "/account-manager", nullptr, false},
      {"alerts", [](ApiClient& a) { getAlerts(a); }, "GET", "/alerts", nullptr, false},
      {"alert read", [](ApiClient& a) { markAlertRead(a, "n-1"); }, "POST", "/alerts/n-1/read", Json::object(), false},
      {"online orders", [](ApiClient& a) { getOnlineOrders(a); }, "GET", "/app/online-orders", nullptr, false},
      {"fulfil", [](ApiClient& a) { fulfillOnlineOrder(a, "o-1"); }, "POST", "/app/online-orders/o-1/fulfill",
       Json{{"status", "fulfilled"}, {"payment_confirmed", true}}, false},
      {"system config", [](ApiClient& a) { getSystemConfig(a, "global_suggestions"); }, "GET",
       "/system-configs/global_suggestions", nullptr, false},
      {"push", [](ApiClient& a) { syncPush(a, {{"changes", Json::array()}}, {"run-1"}); }, "POST", "/app/sync/push",
       Json{{"changes", Json::array()}}, true},
      {"pull", [](ApiClient& a) { syncPull(a, {{"since", 0}}, {"run-1", std::nullopt, true, true}); }, "POST",
       "/app/sync/pull?manual=1&setup=1", Json{{"since", 0}}, true},
      {"reconcile", [](ApiClient& a) { reconcileQuantities(a, Json::array({"b1"})); }, "POST",
       "/app/sync/reconcile-quantities", Json{{"batches", {"b1"}}}, true},
      {"counts", [](ApiClient& a) { getSyncCounts(a); }, "GET", "/app/sync/counts", nullptr, true},
      {"peer freshness", [](ApiClient& a) { getPeerFreshness(a); }, "GET", "/app/sync/peer-freshness", nullptr, true},
      {"admin till start", [](ApiClient& a) { direct::startAdminTillSession(a, " boss@b.c ", "9999", "store-1"); },
       "POST", "/app/admin-till-session",
       Json{{"email", "boss@b.c"}, {"code", "9999"}, {"store_id", "store-1"}, {"device_id", deviceId}}, true},
      {"admin till time", [](ApiClient& a) { direct::getAdminTillServerTime(a, "t-1"); }, "POST",
       "/app/admin-till-session/server-time", Json{{"session_id", "t-1"}}, false},
      {"admin till end", [](ApiClient& a) { direct::endAdminTillSession(a, "t-1", "idle"); }, "POST",
       "/app/admin-till-session/end", Json{{"session_id", "t-1"}, {"reason", "idle"}}, false},
      {"support", [](ApiClient& a) { direct::sendSupportMessage(a, "Till (device report)", "x@y.z", "Device report", "r"); },
       "POST", "/support",
       Json{{"name", "Till (device report)"}, {"email", "x@y.z"}, {"subject", "Device report"}, {"message", "r"}},
       false},
      {"audit active", [](ApiClient& a) { direct::fetchActiveAuditSession(a, true); }, "GET",
       "/app/audit-sessions/active?include_items=1", nullptr, true},
      {"audit start", [](ApiClient& a) { direct::startAuditSession(a, {{"items", Json::array()}}); }, "POST",
       "/app/audit-sessions", Json{{"items", Json::array()}}, true},
      {"audit heartbeat",
       [](ApiClient& a) { direct::auditSessionAction(a, "a-1", "heartbeat", {{"lease_version", 3}}); }, "POST",
       "/app/audit-sessions/a-1/heartbeat", Json{{"lease_version", 3}}, true},
  };
  for (const auto& c : cases) {
    // Drops the previous row's request, so the count below concerns this call alone.
    http.clearRequests();
    c.call(*api);
    // ASSERT, not EXPECT: with no request recorded, last() would read from an empty list. The
    // exact count also catches a call that sends twice.
    ASSERT_EQ(http.requests().size(), 1u) << c.name;
    HttpRequest r = last();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.url, kBase + c.target) << c.name;
    // An empty body has to be tested as raw text, because parsing it would throw. Other bodies are
    // compared as parsed JSON, so key order and spacing do not matter.
    if (c.body.is_null())
      EXPECT_TRUE(r.body.empty()) << c.name;
    else
      EXPECT_EQ(Json::parse(r.body), c.body) << c.name;
    EXPECT_EQ(findHeader(r.headers, "Authorization"), "Bearer tok") << c.name;
    // Comparing presence with the flag fails both when a device header is missing and when one is
    // sent by a call that should not have it.
    EXPECT_EQ(findHeader(r.headers, "X-Device-Id").has_value(), c.deviceHeaders) << c.name;
    if (c.deviceHeaders) {
      EXPECT_EQ(findHeader(r.headers, "X-Store-Id"), "store-1") << c.name;
      EXPECT_EQ(findHeader(r.headers, "X-Acting-User-Id"), "user-1") << c.name;
    }
  }
}

// The "/", "?", "=" and "#" must be encoded or they would start a new segment, query or fragment.
// The dots are encoded as well: a plain ".." segment may be resolved as "one level up" on the way,
// which would lead out of /sessions.
TEST_F(EndpointsTest, IdsCannotChangeTheEndpointTheyArePlacedIn) {
  revokeSession(*api, "../stores/x?y=1#z");
  EXPECT_EQ(last().url, kBase + "/sessions/%2E%2E%2Fstores%2Fx%3Fy%3D1%23z");
  getSystemConfig(*api, "a/b");
  EXPECT_EQ(last().url, kBase + "/system-configs/a%2Fb");
}

// All four combinations are listed because the separator before "setup" depends on whether
// "manual" was written.
TEST_F(EndpointsTest, SyncFlagsAreJoinedOnlyWhenSet) {
  struct Case {
    bool manual, setup;
    const char* path;
  };
  const Case cases[] = {{false, false, "/app/sync/push"},
                        {true, false, "/app/sync/push?manual=1"},
                        {false, true, "/app/sync/push?setup=1"},
                        {true, true, "/app/sync/push?manual=1&setup=1"}};
  for (const auto& c : cases)
    EXPECT_EQ(syncPath("/app/sync/push", {"run", std::nullopt, c.manual, c.setup}), c.path);

  // The stored store is "store-1", so seeing "store-9" proves that the option overrides it.
  syncPush(*api, Json::object(), {"run-7", std::string("store-9")});
  EXPECT_EQ(findHeader(last().headers, "X-Sync-Run-Id"), "run-7");
  EXPECT_EQ(findHeader(last().headers, "X-Store-Id"), "store-9");
}

// Goes through the three sources in order: the stored store, then an explicit one that beats it,
// then neither, when the header must be missing rather than empty.
TEST_F(EndpointsTest, AnnouncementsNameTheStoreInTheirOwnHeader) {
  getAnnouncements(*api);
  EXPECT_EQ(findHeader(last().headers, "X-Store-ID"), "store-1");
  // The client reads the store out of its device headers here, so this makes sure the others do
  // not leak into the request.
  EXPECT_FALSE(findHeader(last().headers, "X-Device-Id"));
  getAnnouncements(*api, std::string("store-2"));
  EXPECT_EQ(findHeader(last().headers, "X-Store-ID"), "store-2");
  // From here on there is no stored store, so the calls that rely on it have to come earlier.
  prefs::removeKey(p.localStorage, "vossil_active_store_id");
  getAnnouncements(*api);
  EXPECT_FALSE(findHeader(last().headers, "X-Store-ID"));
}

TEST_F(EndpointsTest, AnswersAndRefusals) {
  EXPECT_EQ(getSystemConfig(*api, "global_suggestions"), (Json{{"ok", true}}));
  // A stub for one path takes precedence over the catch-all answer. An object without `data` has
  // to come back as null, not as an error.
  http.on("GET", "/system-configs/missing", [](const HttpRequest&) { return FakeHttpClient::json(200, Json::object()); });
  EXPECT_TRUE(getSystemConfig(*api, "missing").is_null());

  // Starts an empty list that must remain empty through both refusals below; that shows they
  // happen before anything is sent.
  http.clearRequests();
  try {
    resetCloudData(*api, "everything", "pw");
    // Reached only if no exception was thrown, since otherwise control jumps to the handler.
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), "Unknown reset type: everything");
  }
  // "delete" is not among the allowed actions, so it must not end up in the path.
  EXPECT_THROW(direct::auditSessionAction(*api, "a-1", "delete", Json::object()), Error);
  EXPECT_TRUE(http.requests().empty());

  // Calls outside the framing hand back every status to their caller.
  http.on("POST", "/app/audit-sessions/a-1/complete", [](const HttpRequest&) {
    return FakeHttpClient::json(409, {{"message", "Superseded."}, {"session", {{"id", "a-1"}}}});
  });
  // Taken before the direct call and compared after it: an equal count shows that the call left no
  // entry in the call log.
  size_t logged = api->callLog().entries().size();
  // A 409 is returned as an answer, not thrown, so the caller can read the session sent along with
  // it. The explicit store also has to replace the stored one in the header.
  DirectAnswer answer = direct::auditSessionAction(*api, "a-1", "complete", Json::object(), std::string("store-5"));
  EXPECT_EQ(answer.status, 409);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.body["session"]["id"], "a-1");
  EXPECT_EQ(findHeader(last().headers, "X-Store-Id"), "store-5");
  EXPECT_EQ(api->callLog().entries().size(), logged);
}

// Each negative case breaks one condition: the status, the word "email", the order of the words,
// or their being on one line.
TEST(EmailTaken, RecognisesTheRegisterRefusalOnly) {
  EXPECT_TRUE(isEmailTakenError(CloudError("The email has already been taken.", 422)));
  EXPECT_TRUE(isEmailTakenError(CloudError("EMAIL is ALREADY taken", 422)));
  EXPECT_FALSE(isEmailTakenError(CloudError("The email has already been taken.", 500)));
  EXPECT_FALSE(isEmailTakenError(CloudError("The username has already been taken.", 422)));
  // "email" is at 19, so the search for "already" begins at 24, the end of the text, and finds
  // nothing.
  EXPECT_FALSE(isEmailTakenError(CloudError("Already taken: the email", 422)));  // order matters
  // The first line has only "email" and the second lacks it, so neither matches alone.
  EXPECT_FALSE(isEmailTakenError(CloudError("email\nalready taken", 422)));     // within one line
}

}  // namespace
}  // namespace kelvane::sync
