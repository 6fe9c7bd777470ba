/*
 * Checks the two halves of the reporter: admit(), which limits reports by count, key and time, and
 * buildRequest(), which shapes the POST. Time is passed in as a number, so the window's edges are
 * tested to the millisecond without waiting. Each limit test starts with a new reporter, since
 * admitted reports stay in its memory.
 */
#include "sync/client_error_reporter.h"

#include <gtest/gtest.h>

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

constexpr int64_t kStart = 1768471200000;

// Path, status and message all feed the key, so changing one of them makes a distinct failure.
ClientErrorReport failure(const std::string& path, int status = 500, const std::string& message = "Server Error") {
  return ClientErrorReport{"GET", "https://cloud.test/api/v1" + path, status, message, Json::object()};
}

TEST(ClientErrorReporter, TheSixthDistinctFailureInAMinuteIsDropped) {
  ClientErrorReporter reporter;
  // Fills the window with five reports, at 0, 1, 2, 3 and 4 seconds.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(reporter.admit(failure("/p" + std::to_string(i)), kStart + i * 1000));
  EXPECT_FALSE(reporter.admit(failure("/p5"), kStart + 10000));
  // The first report leaves the window 60 s after it was sent.
  EXPECT_FALSE(reporter.admit(failure("/p5"), kStart + 59999));
  // Only /p0 has expired by now, which frees one place. It also shows that the two refusals of /p5
  // were not remembered, or this would count as a repeat.
  EXPECT_TRUE(reporter.admit(failure("/p5"), kStart + 60000));
}

TEST(ClientErrorReporter, TheSameFailureRepeatedWithinAMinuteIsSentOnce) {
  ClientErrorReporter reporter;
  EXPECT_TRUE(reporter.admit(failure("/user"), kStart));
  EXPECT_FALSE(reporter.admit(failure("/user"), kStart + 30000));
  // Any part of the key makes it another failure.
  EXPECT_TRUE(reporter.admit(failure("/user", 503), kStart + 30000));
  EXPECT_TRUE(reporter.admit(failure("/user", 500, "Other"), kStart + 30000));
  // The first /user report is exactly 60 seconds old and gone; the two from 30 seconds still count
  // but have other keys.
  EXPECT_TRUE(reporter.admit(failure("/user"), kStart + 60000));
}

TEST(ClientErrorReporter, NeverReportsItsOwnEndpoint) {
  ClientErrorReporter reporter;
  // The refusal comes from the URL alone, as the reporter is still empty.
  EXPECT_FALSE(reporter.admit(failure("/logs/client-error"), kStart));
  // and that refusal does not use up the window
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(reporter.admit(failure("/p" + std::to_string(i)), kStart));
}

TEST(ClientErrorReporter, BuildsTheReportRequest) {
  // Status 0 must arrive as null, and the password in the details must arrive masked.
  ClientErrorReport report{"POST", "https://cloud.test/api/v1/login", 0, "Network Error",
                           Json{{"password", "hunter2"}, {"stack", "at x"}}};
  auto request = ClientErrorReporter::buildRequest(report, "https://cloud.test/api/v1", "tok", "KLV-ABCDEFGHJ");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://cloud.test/api/v1/logs/client-error");
  EXPECT_TRUE(request.keepAlive);
  EXPECT_EQ(platform::findHeader(request.headers, "Content-Type"), "application/json");
  EXPECT_EQ(platform::findHeader(request.headers, "Accept"), "application/json");
  EXPECT_EQ(platform::findHeader(request.headers, "Authorization"), "Bearer tok");
  EXPECT_EQ(Json::parse(request.body), (Json{{"method", "POST"},
                                             {"url", "https://cloud.test/api/v1/login"},
                                             {"status", nullptr},
                                             {"message", "Network Error"},
                                             {"details", {{"password", "********"}, {"stack", "at x"}}},
                                             {"deviceId", "KLV-ABCDEFGHJ"}}));

  // The same report with a real status is sent as a number, and without a token the Authorization
  // header is left out altogether.
  report.status = 503;
  auto anonymous = ClientErrorReporter::buildRequest(report, "https://cloud.test/api/v1", std::nullopt, "KLV-1");
  EXPECT_FALSE(platform::findHeader(anonymous.headers, "Authorization"));
  EXPECT_EQ(Json::parse(anonymous.body)["status"], 503);
}

}  // namespace
}  // namespace kelvane::sync
