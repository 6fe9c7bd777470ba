/*
 * Runs CurlHttpClient against a real HTTP server inside the test program. The fixture starts the
 * server on its own thread for each test, and its echo handler returns the method, body and chosen
 * headers as JSON, so a test can compare what arrived with what it sent. Other routes answer late
 * or redirect, to reach the time-out and redirect handling. The client has to be released before
 * the server is stopped.
 */
#include "platform/native/curl_http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/fakes/fakes.h"

namespace kelvane::platform {
namespace {

using Json = nlohmann::json;

// A local HTTP server on 127.0.0.1 and a free port, stopped with the test.
struct CurlHttpClientTest : ::testing::Test {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Atomic because the handlers run on the server's threads while the test reads it.
  std::atomic<int> hits{0};
  // Closed before the server stops, so no kept-alive connection holds it up.
  std::unique_ptr<CurlHttpClient> owned = std::make_unique<CurlHttpClient>();
  // Must be declared after owned, which it refers to, and is not usable once TearDown has reset
  // that.
  CurlHttpClient& client = *owned;

  void SetUp() override {
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      Json headers = Json::object();
      for (const char* name : {"Authorization", "Content-Type", "X-Store-Id"})
        if (req.has_header(name)) headers[name] = req.get_header_value(name);
      // 201 unless the query asks for another status.
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 201;
      res.set_header("X-Reply", "yes");
      res.set_content(Json{{"method", req.method}, {"body", req.body}, {"headers", headers}}.dump(), "application/json");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Delete("/echo", echo);
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      res.set_content("{}", "application/json");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    // Binding before the thread starts makes the port known to url() and lets a failure end the
    // set-up early.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    // Waits at most 200 times 5 ms, about one second.
    for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void TearDown() override {
    owned.reset();
    server.stop();
    // There is no thread to join when SetUp stopped at the port check.
    if (thread.joinable()) thread.join();
  }

  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST_F(CurlHttpClientTest, SendsMethodHeadersAndBodyAndReturnsTheWholeAnswer) {
  // DELETE with a body covers the path where a custom method name and a body are combined.
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    HttpRequest request{method, url("/echo"),
                        {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                        R"({"a":1})"};
    HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, 201) << method;
    // Asked for in lower case although the server sends "X-Reply": the lookup must ignore case.
    EXPECT_EQ(findHeader(response.headers, "x-reply"), "yes");
    Json echoed = Json::parse(response.body);
    EXPECT_EQ(echoed["method"], method);
    EXPECT_EQ(echoed["body"], R"({"a":1})");
    EXPECT_EQ(echoed["headers"], (Json{{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}}));
  }
  HttpResponse get = client.send(HttpRequest{"GET", url("/echo")});
  EXPECT_EQ(Json::parse(get.body)["method"], "GET");
}

TEST_F(CurlHttpClientTest, EveryStatusIsAnAnswerAndRedirectsAreFollowed) {
  for (int status : {200, 401, 422, 500}) {
    HttpResponse response = client.send(HttpRequest{"GET", url("/echo?status=" + std::to_string(status))});
    EXPECT_EQ(response.status, status);
  }
  // The 201 comes from /echo, so the redirect was followed.
  HttpResponse moved = client.send(HttpRequest{"GET", url("/moved")});
  EXPECT_EQ(moved.status, 201);
  EXPECT_EQ(findHeader(moved.headers, "X-Reply"), "yes");  // headers of the final answer only
  EXPECT_FALSE(findHeader(moved.headers, "Location"));
}

TEST_F(CurlHttpClientTest, NoAnswerIsANetworkErrorOfItsKind) {
  struct Case {
    const char* name;
    HttpRequest request;
    NetworkFailure kind;
    std::string messageStart;
  };
  int deadPort = unusedLoopbackPort();
  // The time-out case allows 200 ms while /slow sleeps for 600 ms.
  const Case cases[] = {
      {"time-out", HttpRequest{"GET", url("/slow"), {}, "", 200}, NetworkFailure::TimedOut, "The operation timed out."},
      {"refused connection", HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(deadPort) + "/x"},
       NetworkFailure::Failed, "Failed to fetch ("},
      // A device-set base URL must never make the client read a file.
      {"other protocol", HttpRequest{"GET", "file:///etc/hostname"}, NetworkFailure::Failed, "Failed to fetch ("},
      {"line break in a header", HttpRequest{"GET", url("/echo"), {{"X-Store-Id", "s1\r\nX-Admin: 1"}}},
       NetworkFailure::Aborted, "Refused to send a malformed header: X-Store-Id"},
  };
  for (const auto& c : cases) {
    try {
      client.send(c.request);
      ADD_FAILURE() << c.name << ": expected a NetworkError";
    } catch (const NetworkError& e) {
      EXPECT_EQ(e.kind, c.kind) << c.name;
      // Compares the beginning only, as the detail in brackets comes from libcurl.
      EXPECT_EQ(std::string(e.what()).rfind(c.messageStart, 0), 0u) << c.name << ": " << e.what();
    }
  }
  // Only the echo handler counts, and the malformed header is the one case aimed at it.
  EXPECT_EQ(hits.load(), 0);  // the malformed header never reached the server
}

// All threads use the same client, so the shared caches and their locks are used concurrently: 6
// threads with 15 requests each make the 90 expected answers.
TEST_F(CurlHttpClientTest, ServesManyThreadsAtOnce) {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      // An exception from send would leave the thread and end the program, so a network error here
      // does not show as a mere wrong count.
      for (int i = 0; i < 15; ++i)
        if (client.send(HttpRequest{"GET", url("/echo")}).status == 201) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 90);
}

}  // namespace
}  // namespace kelvane::platform
