// Test fixture for the service: its own database (see test_database.h), a fake clock, seeded
// randomness and cheap bcrypt, with helpers that call handle() the way the
// device would, and register or sign in a ready-made account.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/service.h"
#include "cloud/testing/test_database.h"
#include "platform/time_text.h"
#include "platform/fakes/fakes.h"

namespace kelvane::cloud::testing {

struct Owner {
  std::string token;
  std::string userId;
  std::string storeId;
  std::string email;
  std::string password;
};

class CloudTest : public ::testing::Test {
 protected:
  static Settings testSettings() {
    Settings s;
    s.bcryptCost = 4;  // the lowest bcrypt allows; the default cost has its own test
    return s;
  }

  platform::FakeClock clock;
  platform::SeededRandom random;
  TestDatabase testDatabase;
  std::unique_ptr<db::Database> database = testDatabase.open();
  Services services{*database, clock, random, testSettings()};
  // The peer address of the requests call() makes.
  std::string remoteAddress = "127.0.0.1";

  // Calls `method path` (relative to /api/v1, may carry "?a=b&c=d") with a
  // JSON body (none when null) and a bearer token (none when empty).
  http::Response call(const std::string& method, const std::string& path, const Json& body = nullptr,
                      const std::string& token = "", const std::string& deviceId = "") {
    http::Request r;
    r.method = method;
    std::string full = std::string(kApiPrefix) + path;
    size_t q = full.find('?');
    r.path = full.substr(0, q);
    if (q != std::string::npos) {
      std::string query = full.substr(q + 1);
      size_t start = 0;
      while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        if (!pair.empty()) r.query.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    if (!body.is_null()) r.body = body.dump();
    if (!token.empty()) r.withHeader("Authorization", "Bearer " + token);
    if (!deviceId.empty()) r.withHeader("X-Device-Id", deviceId).withHeader("X-Device-Label", "Desktop App (" + deviceId + ")");
    r.withHeader("User-Agent", "KelvaneTest/1.0");
    r.remoteAddress = remoteAddress;
    return handle(r, services);
  }

  Owner registerOwner(const std::string& email = "owner@example.com", const std::string& password = "correct horse",
                      const std::string& deviceId = "KLV-OWNER0001") {
    Json body = {{"first_name", "Ada"},      {"last_name", "Obi"},       {"email", email},
                 {"username", "ada"},        {"pin", "1234"},            {"password", password},
                 {"store_name", "Ada Pharmacy"}, {"store_type", "pharmacy"}, {"phone", "08012345678"},
                 {"device_id", deviceId}};
    http::Response r = call("POST", "/register", body, "", deviceId);
    EXPECT_EQ(r.status, 201) << r.body;
    Json j = r.json();
    return Owner{j.value("token", ""), j["user"].value("id", ""), j["store"].value("id", ""), email, password};
  }

  std::string login(const std::string& email, const std::string& password, const std::string& deviceId) {
    http::Response r = call("POST", "/login",
                            Json{{"email", email}, {"password", password}, {"device_name", "Client App"}, {"device_id", deviceId}},
                            "", deviceId);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("token", "");
  }

  // Runs fn(i) on n threads released together; returns each one's response.
  template <class Fn>
  std::vector<http::Response> concurrently(int n, Fn fn) {
    std::vector<http::Response> out(static_cast<size_t>(n));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < n) std::this_thread::yield();
        out[static_cast<size_t>(i)] = fn(i);
      });
    for (auto& t : threads) t.join();
    return out;
  }

  static int countStatus(const std::vector<http::Response>& responses, int status) {
    int n = 0;
    for (const auto& r : responses) n += r.status == status ? 1 : 0;
    return n;
  }

  Json sql(const std::string& statement, const Json& params = Json::array()) {
    return database->read([&](db::Session& s) { return s.query(statement, db::paramsOf(params)); });
  }
};

// Asserts the error shape: status, code and exact message.
inline void expectError(const http::Response& r, int status, const std::string& code, const std::string& message) {
  EXPECT_EQ(r.status, status) << r.body;
  Json j = r.json();
  EXPECT_EQ(j.value("code", ""), code) << r.body;
  EXPECT_EQ(j.value("message", ""), message) << r.body;
  EXPECT_EQ(j.value("status", 0), status) << r.body;
}

}  // namespace kelvane::cloud::testing
