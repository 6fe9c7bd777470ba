/*
 * Checks the call log through its public methods: the fifty-entry bound, the masking of secrets on
 * the way in, and the JSON shape of an entry. Each test fills its own entries from one request
 * template and reads them back through entries() or toJson(), so no state passes between tests.
 */
#include "sync/call_log.h"

#include <gtest/gtest.h>

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

CallLogEntry requestEntry(int n) {
  CallLogEntry e;
  // The base is 2026-01-15T10:00:00.000Z, as the JSON test below spells out; n adds milliseconds.
  e.timestampMs = 1768471200000 + n;
  e.type = "request";
  e.method = "GET";
  e.url = "https://cloud.test/api/v1/call/" + std::to_string(n);
  return e;
}

TEST(CallLog, KeepsTheLastFiftyOldestDroppedFirst) {
  CallLog log;
  // Adds calls 0 to 54; with room for 50, calls 0 to 4 fall out and call 5 becomes the front.
  for (int i = 0; i < 55; ++i) log.add(requestEntry(i));
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().url, "https://cloud.test/api/v1/call/5");
  EXPECT_EQ(entries.back().url, "https://cloud.test/api/v1/call/54");
}

TEST(CallLog, StoresPayloadsSanitisedSoSecretsNeverEnterIt) {
  CallLog log;
  CallLogEntry e = requestEntry(0);
  e.payload = R"({"email":"a@b.c","password":"hunter2","pin":"4321"})";  // a request body as sent
  log.add(e);
  CallLogEntry r = requestEntry(1);
  r.type = "response";
  r.status = 200;
  r.durationMs = 12;
  r.payload = Json{{"token", "tok-secret"}, {"user", {{"id", "u1"}}}};
  log.add(r);

  // Searches the whole serialised log, so a secret leaking through any written field would be
  // found.
  std::string dump = log.toJson().dump();
  for (const char* secret : {"hunter2", "4321", "tok-secret"}) EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  // The payload went in as JSON text and is expected back as an object, with the email left
  // readable.
  EXPECT_EQ(log.entries()[0].payload, (Json{{"email", "a@b.c"}, {"password", "********"}, {"pin", "********"}}));
}

TEST(CallLog, EntryFieldsDependOnItsType) {
  CallLogEntry request = requestEntry(0);
  EXPECT_EQ(request.toJson(), (Json{{"timestamp", "2026-01-15T10:00:00.000Z"},
                                    {"type", "request"},
                                    {"method", "GET"},
                                    {"url", "https://cloud.test/api/v1/call/0"}}));
  CallLogEntry error = requestEntry(0);
  error.type = "error";
  // Zero is a set value here, so it must appear in the JSON.
  error.status = 0;
  error.durationMs = 7;
  error.error = "Network Error";
  Json json = error.toJson();
  EXPECT_EQ(json["status"], 0);
  EXPECT_EQ(json["durationMs"], 7);
  EXPECT_EQ(json["error"], "Network Error");
  EXPECT_FALSE(json.contains("payload"));
}

}  // namespace
}  // namespace kelvane::sync
