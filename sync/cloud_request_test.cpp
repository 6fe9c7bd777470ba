/*
 * Drives CloudCall one step at a time and checks the Step that comes back: its kind, the request
 * or error it carries, and the effects left for the driver. Answers are built by hand or with the
 * FakeHttpClient helpers and the time is a plain argument, so no test waits or opens a connection.
 * A CloudCall remembers its place between calls, so start() has to come before an answer is fed
 * in, and onRefreshed() follows only a Refresh step. The free functions that build error texts and
 * interpret a silent refresh are tested directly.
 */
#include "sync/cloud_request.h"

#include <gtest/gtest.h>

#include "platform/fakes/fake_http.h"

namespace kelvane::sync {
namespace {

using platform::FakeHttpClient;
using platform::findHeader;

// The instant the tests reckon from, in milliseconds. Only distances from it matter: token ages
// are kNow minus some days, durations kNow plus a few milliseconds.
constexpr int64_t kNow = 1768471200000;
// 24 x 60 x 60 x 1000 ms, so seven of these equal kRefreshThresholdMs.
constexpr int64_t kDay = 86400000;
const std::string kBase = "https://cloud.test/api/v1";

// By default there is no issue time. start() then cannot judge the token's age and goes straight
// to Send, which is why the answer tests can call start(signedIn()) and feed a response at once.
CallState signedIn(std::optional<int64_t> issuedAt = std::nullopt) {
  return CallState{kBase, std::string("tok-1"), issuedAt, true, kNow};
}

RequestOptions postJson(Json body) {
  RequestOptions options;
  options.method = "POST";
  options.body = std::move(body);
  return options;
}

TEST(CloudCallBuild, DefaultHeadersThenTheCallersWhichWin) {
  RequestOptions options = postJson({{"name", "Main"}});
  options.headers = {{"accept", "text/plain"}, {"X-Store-Id", "s1"}};
  CloudCall call("/stores", options);
  Step step = call.start(signedIn());
  ASSERT_EQ(step.kind, Step::Kind::Send);
  EXPECT_EQ(step.request.method, "POST");
  EXPECT_EQ(step.request.url, kBase + "/stores");
  // The list is compared in order. The caller's lower-case accept takes the second place, ahead of
  // Authorization, and no other Accept entry remains, so names match whatever their case and an
  // override stands where the default stood. X-Store-Id matches no default and goes to the end.
  EXPECT_EQ(step.request.headers, (platform::HttpHeaders{{"Content-Type", "application/json"},
                                                         {"accept", "text/plain"},
                                                         {"Authorization", "Bearer tok-1"},
                                                         {"X-Store-Id", "s1"}}));
  // Parsed before comparing, so the spacing and key order of the sent text do not matter.
  EXPECT_EQ(Json::parse(step.request.body), (Json{{"name", "Main"}}));
  ASSERT_EQ(step.effects.log.size(), 1u);
  EXPECT_EQ(step.effects.log[0].type, "request");
  EXPECT_EQ(step.effects.log[0].payload, (Json{{"name", "Main"}}));

  // With no token the Authorization header must be absent altogether, not sent with an empty
  // bearer value, and a call without a body must send an empty string rather than the text null.
  CloudCall anonymous("/user", RequestOptions{});
  Step get = anonymous.start(CallState{kBase, std::nullopt, std::nullopt, true, kNow});
  EXPECT_EQ(get.request.method, "GET");
  EXPECT_FALSE(findHeader(get.request.headers, "Authorization"));
  EXPECT_TRUE(get.request.body.empty());
}

// Every row but the first differs from it in one respect and must then send directly, so the name
// of a failing row points to the condition that broke.
TEST(CloudCallBuild, RefreshesFirstOnlyAStoredTokenOlderThanSevenDaysWhileOnline) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<int64_t> issuedAt;
    bool online;
    bool refreshFirst;
  };
  // The limit is exclusive: eight days is 691200000 ms, more than 604800000, and refreshes, while
  // an age of exactly 604800000 does not.
  const Case cases[] = {
      {"eight days old", "/user", kNow - 8 * kDay, true, true},
      {"exactly seven days", "/user", kNow - getRefreshThreshold(), true, false},
      {"six days old", "/user", kNow - 6 * kDay, true, false},
      {"no stored issue time", "/user", std::nullopt, true, false},
      {"offline", "/user", kNow - 8 * kDay, false, false},
      {"the login call", "/login", kNow - 8 * kDay, true, false},
      {"the refresh call", "/refresh", kNow - 8 * kDay, true, false},
  };
  for (const auto& c : cases) {
    CallState state = signedIn(c.issuedAt);
    state.online = c.online;
    CloudCall call(c.path, RequestOptions{});
    Step step = call.start(state);
    EXPECT_EQ(step.kind, c.refreshFirst ? Step::Kind::Refresh : Step::Kind::Send) << c.name;
    if (!c.refreshFirst) continue;
    EXPECT_EQ(step.staleToken, "tok-1");
    // Whatever the refresh gave, the call goes on with the state it finds.
    CallState after = signedIn(kNow);
    // The state given to onRefreshed() is read afresh: tok-2 must be sent although start() saw
    // tok-1 and the outcome is Unconfirmed. Before the first send the outcome decides nothing,
    // unlike after a 401.
    after.token = "tok-2";
    Step sent = call.onRefreshed(RefreshOutcome::Unconfirmed, after);
    ASSERT_EQ(sent.kind, Step::Kind::Send);
    EXPECT_EQ(findHeader(sent.request.headers, "Authorization"), "Bearer tok-2");
  }
}

TEST(CloudCallAnswer, TwoHundredWithJsonIsTheResult) {
  CloudCall call("/user", RequestOptions{});
  call.start(signedIn());
  // The call keeps its own send time, kNow, and is told only the arrival time, so an answer at
  // kNow + 40 gives the duration of 40 checked below.
  Step done = call.onResponse(FakeHttpClient::json(200, {{"id", "u1"}}), kNow + 40);
  ASSERT_EQ(done.kind, Step::Kind::Done);
  EXPECT_EQ(done.value, (Json{{"id", "u1"}}));
  ASSERT_EQ(done.effects.log.size(), 1u);
  EXPECT_EQ(done.effects.log[0].type, "response");
  EXPECT_EQ(done.effects.log[0].status, 200);
  EXPECT_EQ(done.effects.log[0].durationMs, 40);
  EXPECT_FALSE(done.effects.report);

  // 204 has no body by definition: a success, not a broken answer.
  CloudCall remove("/sessions/s1", RequestOptions{"DELETE"});
  remove.start(signedIn());
  // An empty body does not parse as JSON, so without its own rule a 204 would end as the non-JSON
  // error. The result is a null value instead.
  Step none = remove.onResponse(platform::HttpResponse{204, {}, ""}, kNow);
  ASSERT_EQ(none.kind, Step::Kind::Done);
  EXPECT_TRUE(none.value.is_null());
}

TEST(CloudCallAnswer, TwoHundredWithHtmlRaisesTheNonJsonErrorWithoutStatus) {
  // 30 + 300 + 30 characters, so the first and last 120 differ from the body.
  std::string html = "<!DOCTYPE html><html><body><p>" + std::string(300, 'x') + "</p></body></html>!!!!!!!!!!!!";
  // Guards the numbers below: substr(240) is the last 120 characters only while the length is 360,
  // and the expected text names 360 bytes.
  ASSERT_EQ(html.size(), 360u);
  CloudCall call("/user", RequestOptions{});
  call.start(signedIn());
  Step step = call.onResponse(FakeHttpClient::text(200, html, "text/html; charset=utf-8"), kNow);
  ASSERT_EQ(step.kind, Step::Kind::Failed);
  std::string expected =
      "Expected JSON from https://cloud.test/api/v1/user but got a non-JSON 200 response (content-type: text/html; "
      "charset=utf-8, SyntaxError, 360 bytes, starts \"" +
      html.substr(0, 120) + "\", ends \"" + html.substr(240) + "\")";
  EXPECT_EQ(step.error->what(), expected);
  // The 200 appears only in the text. The error has no status, and the log entry and the report
  // show 0 in its place, which tells this case from a refusal by the server.
  EXPECT_FALSE(step.error->hasStatus());
  EXPECT_EQ(step.error->code(), ErrorCode::Unavailable);
  ASSERT_EQ(step.effects.log.size(), 1u);
  EXPECT_EQ(step.effects.log[0].type, "error");
  EXPECT_EQ(step.effects.log[0].status, 0);
  EXPECT_EQ(step.effects.log[0].error, expected);
  ASSERT_TRUE(step.effects.report);
  EXPECT_EQ(step.effects.report->status, 0);
  ASSERT_EQ(step.effects.console.size(), 1u);
  EXPECT_EQ(step.effects.console[0].text, "API request failed: " + expected);
}

// All characters are alike and the two quotes overlap (120 + 120 is more than 130), so head and
// tail are equal. A cut at 120 bytes would leave only 60 characters, while the size in the message
// still counts bytes, 260.
TEST(NonJsonAnswerMessage, QuotesCharactersNotBytesAndNamesMissingParts) {
  // 130 two-byte characters: the quote holds 120 of them, never half of one.
  std::string body;
  for (int i = 0; i < 130; ++i) body += "\xC3\xA9";  // é
  std::string head, tail;
  for (int i = 0; i < 120; ++i) head += "\xC3\xA9";
  tail = head;
  EXPECT_EQ(nonJsonAnswerMessage("u", 200, std::nullopt, "SyntaxError", body),
            "Expected JSON from u but got a non-JSON 200 response (content-type: unknown, SyntaxError, 260 bytes, "
            "starts \"" + head + "\", ends \"" + tail + "\")");
  EXPECT_EQ(nonJsonAnswerMessage("u", 200, std::string("text/plain"), "SyntaxError", std::nullopt),
            "Expected JSON from u but got a non-JSON 200 response (content-type: text/plain, SyntaxError, body "
            "unreadable, starts \"\", ends \"\")");
  // Quotes are JSON strings: quotes and line breaks escaped.
  EXPECT_NE(nonJsonAnswerMessage("u", 200, std::nullopt, "SyntaxError", std::string("a\"b\nc")).find(R"("a\"b\nc")"),
            std::string::npos);
}

TEST(HttpErrorMessage, ServerMessageOrStatusThenTheErrorField) {
  struct Case {
    Json answer;
    const char* expected;
  };
  // An empty message counts as missing and falls back to the status. The error field is added to
  // either form: a string as it is, an object as compact JSON.
  const Case cases[] = {
      {Json{{"message", "The email has already been taken."}}, "The email has already been taken."},
      {Json::object(), "HTTP error! status: 500"},
      {Json{{"message", ""}}, "HTTP error! status: 500"},
      {Json{{"message", "Bad input"}, {"error", "slug taken"}}, "Bad input - slug taken"},
      {Json{{"error", {{"field", "slug"}}}}, R"(HTTP error! status: 500 - {"field":"slug"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(httpErrorMessage(c.answer, 500), c.expected) << c.answer.dump();
}

TEST(CloudCallAnswer, ErrorStatusRaisesTheServersMessageAndReportsIt) {
  struct Case {
    int status;
    std::string body;
    std::string path;
    const char* message;
    log::Level apiErrorLevel;
    bool reported;
  };
  // The second row is labelled JSON but holds HTML: with an error status an unreadable body costs
  // only the server's message, and the status is kept, unlike with a 2xx answer. The 410 drops to
  // a warning and is not reported; the failure on /logs/client-error stays an error but is not
  // reported either.
  const Case cases[] = {
      {422, R"({"message":"The email has already been taken.","code":"email_taken"})", "/register",
       "The email has already been taken.", log::Level::Error, true},
      {500, "<html>down</html>", "/stores", "HTTP error! status: 500", log::Level::Error, true},
      {410, R"({"message":"Gone"})", "/stores", "Gone", log::Level::Warn, false},
      {500, R"({"message":"x"})", "/logs/client-error", "x", log::Level::Error, false},
  };
  for (const auto& c : cases) {
    CloudCall call(c.path, postJson(Json::object()));
    call.start(signedIn());
    Step step = call.onResponse(FakeHttpClient::text(c.status, c.body, "application/json"), kNow);
    ASSERT_EQ(step.kind, Step::Kind::Failed) << c.status;
    // Wrapped in std::string so that the texts are compared; two char pointers would be compared
    // by address.
    EXPECT_EQ(step.error->what(), std::string(c.message));
    EXPECT_EQ(step.error->status(), c.status);
    // None of these statuses says that the token is bad, so it has to survive them.
    EXPECT_FALSE(step.effects.clearToken);
    ASSERT_GE(step.effects.console.size(), 1u);
    EXPECT_EQ(step.effects.console[0].level, c.apiErrorLevel);
    EXPECT_EQ(step.effects.console[0].text, "[API Error] POST " + kBase + c.path +
                                                " - Status: " + std::to_string(c.status) + " - " + c.message);
    EXPECT_EQ(step.effects.report.has_value(), c.reported) << c.path;
    EXPECT_EQ(step.effects.log[0].error, c.message);
  }
  // A separate call for what the table leaves out: the body's code field must arrive as
  // serverCode(), apart from code(), which is InvalidArgument for a 422.
  CloudCall call("/register", postJson(Json::object()));
  call.start(signedIn());
  Step step = call.onResponse(FakeHttpClient::json(422, {{"message", "The email has already been taken."},
                                                         {"code", "email_taken"}}),
                              kNow);
  EXPECT_EQ(step.error->serverCode(), "email_taken");
  EXPECT_EQ(step.error->code(), ErrorCode::InvalidArgument);
  EXPECT_EQ(step.effects.report->status, 422);
  EXPECT_EQ(step.effects.report->message, "The email has already been taken.");
}

// Walks the longest path on one object: Sent, AwaitingRefresh, Sent again, Finished.
TEST(CloudCall401, FirstAttemptAsksForARefreshThenRepeatsOnceWithTheNewToken) {
  CloudCall call("/user", RequestOptions{});
  call.start(signedIn());
  Step refused = call.onResponse(FakeHttpClient::json(401, {{"message", "Unauthenticated."}}), kNow);
  ASSERT_EQ(refused.kind, Step::Kind::Refresh);
  // The call has to remember the token it sent, since onResponse() is given no state to read it
  // from.
  EXPECT_EQ(refused.staleToken, "tok-1");
  // The refresh that follows sends this token as its bearer, so it must not be forgotten yet.
  EXPECT_FALSE(refused.effects.clearToken);
  EXPECT_FALSE(refused.effects.report);  // a 401 is never reported
  EXPECT_EQ(refused.effects.console[0].level, log::Level::Warn);

  CallState refreshed = signedIn(kNow);
  // Stands for the driver storing the new token before it goes on; the outcome itself carries no
  // token.
  refreshed.token = "tok-2";
  Step repeat = call.onRefreshed(RefreshOutcome::Refreshed, refreshed);
  ASSERT_EQ(repeat.kind, Step::Kind::Send);
  // This flag makes the next 401 final. Without it a server that keeps refusing would cause
  // refresh after refresh.
  EXPECT_TRUE(call.isRetry());
  EXPECT_EQ(findHeader(repeat.request.headers, "Authorization"), "Bearer tok-2");

  // A 401 on the repeat forgets the token and raises.
  Step again = call.onResponse(FakeHttpClient::json(401, {{"message", "Unauthenticated."}}), kNow);
  ASSERT_EQ(again.kind, Step::Kind::Failed);
  EXPECT_TRUE(again.effects.clearToken);
  EXPECT_EQ(again.error->what(), std::string("Unauthenticated."));
  EXPECT_EQ(again.error->code(), ErrorCode::Unauthenticated);
  EXPECT_EQ(again.effects.console.back().text, "API request refused: Unauthenticated.");
  EXPECT_EQ(again.effects.console.back().level, log::Level::Warn);
}

// onRefreshed() gets no response to read, so the status 401 must come from the error kept since
// the refusal.
TEST(CloudCall401, RefreshThatDidNotRefreshRaisesTheFirst401) {
  for (RefreshOutcome outcome : {RefreshOutcome::ConfirmedInvalid, RefreshOutcome::Unconfirmed}) {
    CloudCall call("/user", RequestOptions{});
    call.start(signedIn());
    call.onResponse(FakeHttpClient::json(401, {{"message", "Unauthenticated."}}), kNow);
    Step failed = call.onRefreshed(outcome, signedIn());
    ASSERT_EQ(failed.kind, Step::Kind::Failed) << refreshOutcomeName(outcome);
    EXPECT_EQ(failed.error->status(), 401);
    // Confirmed-invalid was forgotten by the refresh itself; unconfirmed is kept.
    EXPECT_FALSE(failed.effects.clearToken);
  }
}

// The state holds a token that could be refreshed, yet these calls must fail at once: a refresh
// after a 401 on /refresh would only ask the same thing again, and a 401 on /login concerns the
// credentials, not the token.
TEST(CloudCall401, OnLoginOrRefreshForgetsTheTokenAtOnce) {
  for (const char* path : {"/login", "/refresh"}) {
    CloudCall call(path, postJson(Json::object()));
    call.start(signedIn());
    Step step = call.onResponse(FakeHttpClient::json(401, {{"message", "Invalid email or password."}}), kNow);
    ASSERT_EQ(step.kind, Step::Kind::Failed) << path;
    EXPECT_TRUE(step.effects.clearToken);
    EXPECT_EQ(step.error->what(), std::string("Invalid email or password."));
  }
}

TEST(CloudCallAnswer, NetworkFailureRaisesItsMessageWithoutStatus) {
  CloudCall call("/user", RequestOptions{});
  call.start(signedIn());
  // Takes the place of onResponse() and also ends the call; being 5 ms after the send, it is
  // logged with a duration of 5.
  Step step = call.onNetworkFailure("Failed to fetch (connection refused)", kNow + 5);
  ASSERT_EQ(step.kind, Step::Kind::Failed);
  EXPECT_EQ(step.error->what(), std::string("Failed to fetch (connection refused)"));
  EXPECT_FALSE(step.error->hasStatus());
  EXPECT_EQ(step.effects.log[0].status, 0);
  EXPECT_EQ(step.effects.log[0].durationMs, 5);
  EXPECT_EQ(step.effects.report->status, 0);
  EXPECT_EQ(step.effects.console[0].text, "API request failed: Failed to fetch (connection refused)");

  CloudCall silent("/user", RequestOptions{});
  silent.start(signedIn());
  EXPECT_EQ(silent.onNetworkFailure("", kNow).error->what(), std::string("Network Error"));
}

TEST(SilentRefreshSteps, RequestAndEveryKindOfAnswer) {
  EXPECT_FALSE(buildRefreshRequest(kBase, std::nullopt));
  auto request = buildRefreshRequest(kBase, std::string("tok-1"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->url, kBase + "/refresh");
  EXPECT_EQ(request->timeoutMs, 5000);
  EXPECT_EQ(findHeader(request->headers, "Authorization"), "Bearer tok-1");
  // The refresh goes out without the device headers; X-Device-Id stands for them here.
  EXPECT_FALSE(findHeader(request->headers, "X-Device-Id"));

  struct Case {
    platform::HttpResponse response;
    RefreshOutcome outcome;
    std::optional<std::string> newToken;
    bool clearToken;
    const char* console;
  };
  // Only the 401 may forget the token. A 200 without a token, a 200 that is not JSON and a 503
  // prove nothing against it, so it stays. Of these rows only the 503 writes a console line.
  const Case cases[] = {
      {FakeHttpClient::json(200, {{"token", "tok-2"}}), RefreshOutcome::Refreshed, "tok-2", false, ""},
      {FakeHttpClient::json(200, {{"ok", true}}), RefreshOutcome::Unconfirmed, std::nullopt, false, ""},
      {FakeHttpClient::text(200, "<html>", "text/html"), RefreshOutcome::Unconfirmed, std::nullopt, false, ""},
      {FakeHttpClient::json(401, {{"message", "Unauthenticated."}}), RefreshOutcome::ConfirmedInvalid, std::nullopt,
       true, ""},
      {FakeHttpClient::json(503, Json::object()), RefreshOutcome::Unconfirmed, std::nullopt, false,
       "Silent token refresh got non-auth failure status 503; keeping existing token"},
  };
  for (const auto& c : cases) {
    RefreshAnswer answer = interpretRefreshResponse(c.response);
    EXPECT_EQ(answer.outcome, c.outcome) << c.response.status << " " << c.response.body;
    EXPECT_EQ(answer.newToken, c.newToken);
    EXPECT_EQ(answer.clearToken, c.clearToken);
    // A missing line compares equal to an empty text, so the rows with an empty text expect
    // silence.
    EXPECT_EQ(answer.console ? answer.console->text : "", c.console);
  }
  RefreshAnswer offline = refreshFailed("The operation timed out.");
  EXPECT_EQ(offline.outcome, RefreshOutcome::Unconfirmed);
  EXPECT_FALSE(offline.clearToken);
  EXPECT_EQ(offline.console->text, "Silent token refresh failed: The operation timed out.");
}

}  // namespace
}  // namespace kelvane::sync
