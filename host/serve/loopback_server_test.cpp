// The loopback server with a real socket on an ephemeral port: the bundle
// over HTTP, the bridge behind its token, the Host and Origin guards, and
// page events as a server-sent event stream.
#include "host/serve/loopback_server.h"
#include "host/bundle/asset_table.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/bridge/fake_ports.h"

namespace kelvane::host {
namespace {

using nlohmann::json;

const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct ServerFixture : ::testing::Test {
  explicit ServerFixture(HttpLimits limits = {}) {
    // Events raised by the bridge go to the server's streams once it exists.
    f.bridge.reset();
    HostServices services{f.db, f.commands, nullptr, nullptr, "linux",
                          [this](const std::string& name, const json& detail) {
                            if (LoopbackServer* s = live.load()) s->broadcast(name, detail);
                          },
                          f.directories};
    f.bridge = std::make_unique<Bridge>(services);
    server = std::make_unique<LoopbackServer>(*f.bridge, kToken, limits);
    EXPECT_TRUE(server->bind(0));
    live = server.get();
    thread = std::thread([this] { server->run(); });
    for (int i = 0; i < 500 && !server->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~ServerFixture() override {
    live = nullptr;
    server->stop();
    thread.join();
  }
  std::string self() const { return "127.0.0.1:" + std::to_string(server->port()); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Result post(const json& body, httplib::Headers headers = {{"X-Kelvane-Token", kToken}}) {
    return client().Post("/bridge", headers, body.dump(), "application/json");
  }

  testing::BridgeFixture f;
  std::atomic<LoopbackServer*> live{nullptr};
  std::unique_ptr<LoopbackServer> server;
  std::thread thread;
};

std::string header(const httplib::Result& r, const char* name) { return r->get_header_value(name); }

TEST_F(ServerFixture, ServesTheBundleWithThePolicyAndTheLoopbackScript) {
  auto home = client().Get("/");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_EQ(header(home, "Content-Type"), "text/html");
  EXPECT_NE(header(home, "Content-Security-Policy").find("'nonce-" + f.bridge->nonce() + "'"), std::string::npos);
  EXPECT_NE(home->body.find("<script nonce=\"" + f.bridge->nonce() + "\">window.__KELVANE_LOOPBACK__"),
            std::string::npos);
  EXPECT_EQ(home->body.find("__KELVANE_NATIVE__"), std::string::npos);
  EXPECT_EQ(home->body.find(kToken), std::string::npos);
  // Static files need no token, and unknown routes fall back to the home page.
  auto route = client().Get("/settings/staff/?tab=roles");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->body, home->body);
  // The raw request path is decoded once, by the bundle's rules: an encoded
  // ".." is refused, a doubly encoded one is only a strange name.
  for (const char* path : {"/a/%2E%2E/index.html", "/a%2F..%2Findex.html", "/%2e%2e"}) {
    auto refused = client().Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 400) << path;
    EXPECT_EQ(refused->body, "Bad request path: a \"..\" segment is not allowed");
  }
  auto lineBreak = client().Get("/a%0Ab");
  ASSERT_TRUE(lineBreak);
  EXPECT_EQ(lineBreak->body, home->body);
  auto once = client().Get("/%252E%252E/index.html");
  ASSERT_TRUE(once);
  EXPECT_EQ(once->status, 200);
}

// Regression: scripts were compressed again with Brotli on every request,
// which made each page load wait most of a second.
TEST_F(ServerFixture, SendsStoredBrotliToClientsThatTakeIt) {
  const AssetTable& table = embeddedAssets();
  const AssetEntry* script = nullptr;
  for (size_t i = 0; i < table.count && !script; ++i) {
    std::string path = table.entries[i].path;
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".html") != 0) script = &table.entries[i];
  }
  if (!script) GTEST_SKIP() << "the embedded bundle has no file other than HTML";
  auto c = client();
  c.set_decompress(false);
  auto brotli = c.Get(script->path, {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(brotli);
  EXPECT_EQ(brotli->get_header_value("Content-Encoding"), "br");
  EXPECT_TRUE(brotli->body == std::string(reinterpret_cast<const char*>(script->compressed), script->compressedSize))
      << script->path << ": " << brotli->body.size() << " bytes instead of the stored " << script->compressedSize;
  auto plain = c.Get(script->path, {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_TRUE(plain->body == expandAsset(*script).value()) << plain->body.size() << " bytes";
}

TEST_F(ServerFixture, RunsBridgeCommandsForTheTokenHolder) {
  auto ping = post({{"command", "system.ping"}, {"args", json::object()}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  EXPECT_EQ(json::parse(ping->body), (json{{"ok", {{"ok", true}}}}));
  auto refused = post({{"command", "plugin:window|show"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(json::parse(refused->body), testing::errorOf("permission_denied",
                                                         "Command plugin:window|show is not allowed for this window"));
  auto malformed = client().Post("/bridge", {{"X-Kelvane-Token", kToken}}, "{not json", "application/json");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(json::parse(malformed->body),
            testing::errorOf("invalid_argument", "The request body must be a JSON object {command, args}"));
  // Regression: a body nested 1 000 000 deep crashed the server.
  auto deep = client().Post("/bridge", {{"X-Kelvane-Token", kToken}},
                            R"({"command":"system.ping","args":{"v":)" + std::string(1000000, '[') +
                                std::string(1000000, ']') + "}}",
                            "application/json");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 400);
  EXPECT_EQ(json::parse(deep->body),
            testing::errorOf("invalid_argument", "The request body must be a JSON object {command, args}: "
                                                 "The JSON input nests deeper than 64 levels."));
}

TEST_F(ServerFixture, RefusesAWrongTokenOriginOrHostAndChangesNothing) {
  const std::string target = f.directories.config + "/written.txt";
  const json write = {{"command", "plugin:fs|write_text_file"},
                      {"args", {{"path", target}, {"data", "x"}, {"options", {{"append", true}}}}}};
  const std::string port = std::to_string(server->port());
  struct Case {
    httplib::Headers headers;
    int status;
    json error;
  };
  const Case cases[] = {
      {{}, 401, testing::errorOf("unauthenticated", "Missing or wrong X-Kelvane-Token")},
      {{{"X-Kelvane-Token", "wrong"}}, 401, testing::errorOf("unauthenticated", "Missing or wrong X-Kelvane-Token")},
      {{{"X-Kelvane-Token", std::string(kToken).substr(1) + "0"}}, 401,
       testing::errorOf("unauthenticated", "Missing or wrong X-Kelvane-Token")},
      {{{"X-Kelvane-Token", kToken}, {"Origin", "http://evil.example"}}, 403,
       testing::errorOf("permission_denied", "Requests from the origin http://evil.example are not allowed")},
      {{{"X-Kelvane-Token", kToken}, {"Origin", "http://127.0.0.1:1"}}, 403,
       testing::errorOf("permission_denied", "Requests from the origin http://127.0.0.1:1 are not allowed")},
      {{{"X-Kelvane-Token", kToken}, {"Origin", "null"}}, 403,
       testing::errorOf("permission_denied", "Requests from the origin null are not allowed")},
      // A rebound DNS name reaches 127.0.0.1 but names another host.
      {{{"X-Kelvane-Token", kToken}, {"Host", "evil.example:" + port}}, 403,
       testing::errorOf("permission_denied",
                        "Requests must be addressed to 127.0.0.1:" + port + " or localhost:" + port)},
  };
  for (const Case& c : cases) {
    auto r = post(write, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(json::parse(r->body), c.error);
  }
  EXPECT_FALSE(f.platform.files.exists(target));

  // The page's own origin, by either loopback name, is accepted.
  for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    auto r = post(write, {{"X-Kelvane-Token", kToken}, {"Origin", origin}, {"Host", "localhost:" + port}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << origin;
  }
  EXPECT_EQ(f.platform.files.read(target), "xx");

  auto page = client().Get("/", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
}

TEST_F(ServerFixture, StreamsPageEventsToTokenHolders) {
  auto wrong = client().Get("/events?token=nope");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);

  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10, 0);
    c.Get((std::string("/events?token=") + kToken).c_str(), [&](const char* data, size_t size) {
      received.append(data, size);
      if (received.find("event: kelvane_tables_changed") != std::string::npos &&
          received.find("\n\n", received.find("event: kelvane_tables_changed")) != std::string::npos) {
        done = true;
        return false;
      }
      return true;
    });
  });
  // Raise table changes until the stream has delivered one (the stream may
  // not be open yet when the first is raised).
  for (int i = 0; i < 500 && !done; ++i) {
    f.db.queueTableInvalidation("products");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_TRUE(done.load()) << received;
  EXPECT_NE(received.find("event: kelvane_tables_changed\ndata: {\"tables\":[\"products\"]}\n\n"), std::string::npos)
      << received;
}

// A client speaking raw HTTP, for requests no well-behaved client sends.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // False once the server has closed the connection.
  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // What the server sends until it closes the connection or `waitMs` passes;
  // `closed` tells which.
  std::string receive(int waitMs, bool& closed) {
    return receiveUntil(waitMs, closed, [](const std::string&) { return false; });
  }
  // One answer on a kept-alive connection: its headers and, when they name
  // a Content-Length, that many bytes of body; whatever came by `waitMs`.
  std::string receiveAnswer(int waitMs) {
    bool closed = false;
    return receiveUntil(waitMs, closed, [](const std::string& out) {
      size_t end = out.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      size_t at = out.find("Content-Length: ");
      size_t length = at == std::string::npos || at > end ? 0 : std::stoul(out.substr(at + 16));
      return out.size() >= end + 4 + length;
    });
  }

 private:
  template <class Done>
  std::string receiveUntil(int waitMs, bool& closed, Done done) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    closed = false;
    while (!done(out) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (::poll(&p, 1, std::max(left, 0)) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int fd_;
  bool connected_ = false;
};

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
json answerBody(const std::string& answer) {
  size_t start = answer.find("\r\n\r\n");
  return start == std::string::npos ? json() : json::parse(answer.substr(start + 4), nullptr, false);
}

// Regression: an unauthenticated 400 MB POST was read whole before the
// server answered 401, and a body of any size was buffered.
TEST_F(ServerFixture, RefusesABodyFromItsHeadersWithoutReadingIt) {
  const std::string hostLine = "Host: " + self() + "\r\n";
  const std::string huge = "Content-Length: 419430400\r\n";
  struct Case {
    std::string name, head;
    const char* status;
    json error;
  } cases[] = {
      {"no token", "POST /bridge HTTP/1.1\r\n" + hostLine + huge, "HTTP/1.1 401 Unauthorized",
       testing::errorOf("unauthenticated", "Missing or wrong X-Kelvane-Token")},
      {"too large", "POST /bridge HTTP/1.1\r\n" + hostLine + huge + "X-Kelvane-Token: " + kToken + "\r\n",
       "HTTP/1.1 413 Payload Too Large",
       testing::errorOf("invalid_argument", "The request body is 419430400 bytes; at most 33554432 are accepted")},
      {"no length", "POST /bridge HTTP/1.1\r\n" + hostLine + "Transfer-Encoding: chunked\r\nX-Kelvane-Token: " + kToken + "\r\n",
       "HTTP/1.1 411 Length Required",
       testing::errorOf("invalid_argument", "A bridge request must be sent with its Content-Length")},
      {"elsewhere", "PUT /index.html HTTP/1.1\r\n" + hostLine + huge, "HTTP/1.1 404 Not Found",
       testing::errorOf("not_found", "Nothing is served for PUT /index.html")},
  };
  for (const Case& c : cases) {
    RawClient raw(server->port());
    ASSERT_TRUE(raw.connected());
    // Headers and the first 64 KB of a body that never comes whole.
    ASSERT_TRUE(raw.send(c.head + "\r\n" + std::string(64 * 1024, '{'))) << c.name;
    bool closed = false;
    std::string answer = raw.receive(10000, closed);
    EXPECT_EQ(statusLine(answer), c.status) << c.name;
    EXPECT_EQ(answerBody(answer), c.error) << c.name;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.name;
    EXPECT_TRUE(closed) << c.name << ": the connection stayed open waiting for the rest of the body";
  }
  // The server still serves.
  auto ping = post({{"command", "system.ping"}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
}

HttpLimits shortTimeOuts() {
  HttpLimits limits;
  limits.idleTimeout = std::chrono::milliseconds(1000);
  limits.headerTimeout = std::chrono::milliseconds(1000);
  limits.bodyTimeout = std::chrono::milliseconds(1000);
  return limits;
}

struct SlowClients : ServerFixture {
  SlowClients() : ServerFixture(shortTimeOuts()) {}
};

// Regression: 40 connections sending their headers a byte every 2 s held all
// 32 workers, and every other request timed out.
TEST_F(SlowClients, AreCutAfterTheHeaderTimeOutWhileOthersAreServed) {
  constexpr int kSlow = 40;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("P"));
  }
  std::vector<bool> cut(kSlow, false);
  std::thread trickle([&] {
    // One more header byte every 200 ms, for longer than the time-out.
    for (int round = 0; round < 25 && std::count(cut.begin(), cut.end(), false) > 0; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (int i = 0; i < kSlow; ++i)
        if (!cut[i] && !slow[i]->send("O")) cut[i] = true;
    }
  });
  // A normal request is answered while they trickle; the bound (3 s for a
  // local call) is generous, it is not a timing check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto c = client();
  c.set_read_timeout(3, 0);
  auto home = c.Get("/");
  auto ping = c.Post("/bridge", {{"X-Kelvane-Token", kToken}}, R"({"command":"system.ping"})", "application/json");
  trickle.join();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  for (int i = 0; i < kSlow; ++i) {
    bool closed = false;
    std::string answer = slow[i]->receive(5000, closed);
    EXPECT_TRUE(closed) << "slow connection " << i << " is still open";
    if (!answer.empty()) {
      EXPECT_EQ(statusLine(answer), "HTTP/1.1 408 Request Timeout") << i;
    }
  }
}

// Regression: a token holder sending its body a byte at a time kept a
// worker for as long as it liked.
TEST_F(SlowClients, AreCutWhenTheBodyTakesLongerThanItsTimeOut) {
  RawClient raw(server->port());
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.send("POST /bridge HTTP/1.1\r\nHost: " + self() + "\r\nX-Kelvane-Token: " + kToken +
                       "\r\nContent-Length: 1000\r\n\r\n{\"command\":"));
  bool stillOpen = true;
  for (int i = 0; i < 50 && stillOpen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stillOpen = raw.send(" ");
  }
  EXPECT_FALSE(stillOpen) << "the slow body was read for 10 s";
}

// Regression: every bridge answer to a browser (which accepts Brotli) was
// compressed at the HTTP library's slowest setting, which took 90 ms for a
// 50 KB answer and most of a no-op call's time.
TEST_F(ServerFixture, SendsBridgeAnswersUncompressedWhateverTheClientAccepts) {
  RawClient raw(server->port());
  ASSERT_TRUE(raw.connected());
  const std::string body = R"({"command":"system.ping","args":{}})";
  ASSERT_TRUE(raw.send("POST /bridge HTTP/1.1\r\nHost: " + self() + "\r\nX-Kelvane-Token: " + kToken +
                       "\r\nAccept-Encoding: gzip, deflate, br, zstd\r\nContent-Type: application/json\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  std::string answer = raw.receiveAnswer(5000);
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answerBody(answer), (json{{"ok", {{"ok", true}}}}));
}

// The answer's headers are held back to leave with its body; a "100 Continue"
// must still reach a client that waits for it before sending the body.
TEST_F(ServerFixture, SendsContinueBeforeTheBodyIsSentThenTheAnswer) {
  RawClient raw(server->port());
  ASSERT_TRUE(raw.connected());
  const std::string body = R"({"command":"system.ping"})";
  ASSERT_TRUE(raw.send("POST /bridge HTTP/1.1\r\nHost: " + self() + "\r\nX-Kelvane-Token: " + kToken +
                       "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  std::string interim = raw.receiveAnswer(5000);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(raw.send(body));
  std::string answer = raw.receiveAnswer(5000);
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(answerBody(answer), (json{{"ok", {{"ok", true}}}}));
}

// Connections kept alive between requests wait without a worker and serve
// their next request on the same socket.
TEST_F(ServerFixture, KeepsAConnectionAliveAcrossRequests) {
  auto c = client();
  c.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto ping = c.Post("/bridge", {{"X-Kelvane-Token", kToken}}, R"({"command":"system.ping"})", "application/json");
    ASSERT_TRUE(ping) << i;
    EXPECT_EQ(json::parse(ping->body), (json{{"ok", {{"ok", true}}}})) << i;
  }
}

TEST(ServeToken, IsRandomHexUnlessSetInTheEnvironment) {
  platform::SeededRandom random(3);
  unsetenv("KELVANE_SERVE_TOKEN");
  std::string a = serveToken(random), b = serveToken(random);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  setenv("KELVANE_SERVE_TOKEN", "fixed-for-tests", 1);
  EXPECT_EQ(serveToken(random), "fixed-for-tests");
  unsetenv("KELVANE_SERVE_TOKEN");
}

}  // namespace
}  // namespace kelvane::host
