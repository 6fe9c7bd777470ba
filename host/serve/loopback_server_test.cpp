// The loopback server with a real socket on an ephemeral port: the bundle
// over HTTP, the bridge behind its token, the Host and Origin guards, and
// page events as a server-sent event stream.
#include "host/serve/loopback_server.h"
#include "host/bundle/asset_table.h"

#include <httplib.h>

#include <gtest/gtest.h>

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
  ServerFixture() {
    // Events raised by the bridge go to the server's streams once it exists.
    f.bridge.reset();
    HostServices services{f.db, f.commands, nullptr, nullptr, "linux",
                          [this](const std::string& name, const json& detail) {
                            if (LoopbackServer* s = live.load()) s->broadcast(name, detail);
                          },
                          f.directories};
    f.bridge = std::make_unique<Bridge>(services);
    server = std::make_unique<LoopbackServer>(*f.bridge, kToken);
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
