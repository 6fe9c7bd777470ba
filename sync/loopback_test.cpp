// The cloud client over libcurl against the real reference service
// (kelvane-cloud) started on a free loopback port for each test. A tap
// between the client and libcurl counts requests and, where a test needs
// the service to refuse a call, spoils that request's bearer token so the
// service itself answers 401. Skipped when the service is not built.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "platform/fakes/fakes.h"
#include "platform/native/curl_http_client.h"
#include "store/preferences.h"
#include "sync/api_client.h"
#include "sync/endpoints.h"
#include "store/write_path.h"
#include "sync/sync_engine.h"

#ifndef KELVANE_CLOUD_BINARY
#define KELVANE_CLOUD_BINARY ""
#endif

namespace kelvane::sync {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

// One kelvane-cloud process on --port 0; its base URL is read from the line
// it prints once listening. Stopped with SIGTERM.
class CloudProcess {
 public:
  // Forks, runs the service with its output on a pipe, and waits up to 15 seconds for the line
  // that names its address. Any failure on the way leaves baseUrl_ empty, which SetUp checks.
  CloudProcess(const std::string& binary, const std::string& dbPath) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child makes the pipe its standard output before the exec. If the exec fails, _exit ends
    // it without running the exit handlers copied from the test process.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(binary.c_str(), binary.c_str(), "--port", "0", "--db", dbPath.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out[0], POLLIN, 0};
      // The wait is cut into slices of 200 ms so the deadline is looked at again even when the
      // service prints nothing.
      if (::poll(&fd, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      // End of file means the child has gone, for example after a failed exec. It is seen at once
      // because the parent closed its own copy of the write end above.
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // "Kelvane cloud listening on http://127.0.0.1:PORT/api/v1 (database ...)"
    size_t start = line.find("http://");
    // Without a start there is nothing to search from, so npos is passed on. The 7 added below is
    // the length of "/api/v1", which stays part of the base URL.
    size_t end = start == std::string::npos ? start : line.find("/api/v1", start);
    if (end != std::string::npos) baseUrl_ = line.substr(start, end + 7 - start);
  }
  // Waiting for the process after the signal reaps it and makes sure it has let go of the database
  // file before the fixture's directory goes. A pid of -1, from a failed pipe or fork, is left
  // alone.
  ~CloudProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  pid_t pid_ = -1;
  std::string baseUrl_;
};

// Between the client and libcurl: counts requests by method and path, and
// lets a test rewrite a request or act on its answer.
class Tap final : public platform::HttpClient {
 public:
  explicit Tap(platform::HttpClient& inner) : inner_(inner) {}
  std::function<void(HttpRequest&)> beforeSend;
  std::function<void(const HttpRequest&, const HttpResponse&)> afterAnswer;

  // Works on a copy so that beforeSend can change it, and records the request as it was after that
  // change. The lock covers just the list: were it held during the send or the hooks, two callers
  // could not meet at a Gate in afterAnswer.
  HttpResponse send(const HttpRequest& original) override {
    HttpRequest request = original;
    if (beforeSend) beforeSend(request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.push_back(request.method + " " + pathOf(request.url));
    }
    HttpResponse response = inner_.send(request);
    if (afterAnswer) afterAnswer(request, response);
    return response;
  }
  // The text must match exactly, as in "GET /user": the method, one space, then the path without
  // base or query.
  size_t count(const std::string& methodAndPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(sent_.begin(), sent_.end(), methodAndPath));
  }
  // Drops everything up to and including "/api/v1" and then the query, so a URL ending in
  // /api/v1/user?page=2 gives "/user". A URL without that prefix keeps its full text up to the
  // query.
  static std::string pathOf(const std::string& url) {
    size_t start = url.find("/api/v1");
    std::string path = start == std::string::npos ? url : url.substr(start + 7);
    return path.substr(0, path.find('?'));
  }

 private:
  platform::HttpClient& inner_;
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

// Holds `n` callers until all have arrived (or five seconds passed).
class Gate {
 public:
  explicit Gate(int n) : waiting_(n) {}
  // With n = 2 the first caller lowers the count to 1 and waits; the second brings it to 0, wakes
  // the first and passes straight through. The count is never reset, so a gate once open stays
  // open. The time limit turns a missing caller into a failed expectation instead of a hang.
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ <= 0) open_.notify_all();
    open_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// Answers the whole header value, "Bearer " included, or an empty string when the header is
// absent.
std::string bearer(const HttpRequest& r) { return platform::findHeader(r.headers, "Authorization").value_or(""); }

// Gives each test a service process with its own database file and a client wired as api, tap,
// curl. Members are destroyed in reverse order, so the client goes before the tap and the service
// it uses, and the temporary directory in p goes last.
struct LoopbackTest : ::testing::Test {
  platform::TestPlatform p;
  std::string dbPath = p.dir.file("cloud.db");
  std::unique_ptr<CloudProcess> cloud;
  platform::CurlHttpClient curl;
  Tap tap{curl};
  // Waits the client asked for, in milliseconds. They are recorded rather than slept, so retries
  // cost no time and a test can check their length.
  std::vector<int64_t> sleeps;
  // Runs in place of a wait, which lets a test change the surroundings between two attempts.
  std::function<void(int64_t)> onSleep;
  std::unique_ptr<ApiClient> api;

  void SetUp() override {
    if (std::string(KELVANE_CLOUD_BINARY).empty()) GTEST_SKIP() << "kelvane-cloud is not built";
    cloud = std::make_unique<CloudProcess>(KELVANE_CLOUD_BINARY, dbPath);
    ASSERT_FALSE(cloud->baseUrl().empty()) << "kelvane-cloud did not start";
    api = std::make_unique<ApiClient>(ApiClientSetup{.ports = p.ports(),
                                                     .http = tap,
                                                     .sleep =
                                                         [this](int64_t ms) {
                                                           sleeps.push_back(ms);
                                                           if (onSleep) onSleep(ms);
                                                         }});
    api->setBaseURL(cloud->baseUrl());
  }

  // Sends outstanding reports while the service is still up. googletest calls this even when SetUp
  // skipped or failed, and api is then null.
  void TearDown() override {
    if (api) api->flushReports();
  }

  // Only the e-mail varies, so registering twice with the same one is refused for the e-mail.
  RegistrationForm form(const std::string& email) {
    return RegistrationForm{"Ada", "Obi", email, "ada", "4321", "correct horse battery", "Ada Pharmacy", "pharmacy",
                            "08030000000"};
  }

  // Registers an account and keeps its token, as onboarding does.
  void registerAndSignIn(const std::string& email = "ada@shop.test") {
    Json answer = registerAccount(*api, form(email));
    ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
    api->setToken(answer["token"]);
  }
};

TEST_F(LoopbackTest, RegisterSignInAndTheServiceRefusalOfATakenEmail) {
  registerAndSignIn();
  EXPECT_EQ(getProfile(*api)["email"], "ada@shop.test");
  try {
    // Differs from the registered address in case alone, so the refusal shows that the service
    // compares e-mails without regard to case.
    registerAccount(*api, form("ADA@shop.test"));
    FAIL() << "expected the e-mail to be taken";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 422);
    EXPECT_EQ(std::string(e.what()), "The email has already been taken.");
    EXPECT_EQ(e.serverCode(), "email_taken");
    EXPECT_TRUE(isEmailTakenError(e));
  }
  Json signedIn = login(*api, "ada@shop.test", "correct horse battery");
  EXPECT_TRUE(signedIn["token"].is_string());
  EXPECT_EQ(signedIn["user"]["email"], "ada@shop.test");
}

TEST_F(LoopbackTest, TheCallLogMasksWhatTheServiceWasSentAndAnswered) {
  registerAndSignIn();
  std::string token = *api->getToken();
  login(*api, "ada@shop.test", "correct horse battery");
  Json entries = api->getApiLogs();
  std::string dump = entries.dump();
  // Searches the entire log text, so a secret leaking through any entry or field is caught, not
  // just through the fields checked below.
  for (const std::string& secret : {std::string("correct horse battery"), std::string("4321"), token})
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  // /register: request then response.
  EXPECT_EQ(entries[0]["payload"]["pin"], "********");
  EXPECT_EQ(entries[0]["payload"]["password"], "********");
  EXPECT_EQ(entries[0]["payload"]["email"], "ada@shop.test");
  // The response directly follows its request in the log, so entry 1 belongs to the same
  // registration as entry 0.
  EXPECT_EQ(entries[1]["status"], 201);
  EXPECT_EQ(entries[1]["payload"]["token"], "********");
  EXPECT_EQ(entries[1]["payload"]["user"]["email"], "ada@shop.test");
}

TEST_F(LoopbackTest, TwoConcurrent401sShareOneRefreshAndBothRetry) {
  registerAndSignIn();
  std::string original = *api->getToken();
  // The first two profile reads reach the service with a spoilt token, so it
  // refuses both; their 401s are handed back together.
  std::atomic<int> spoilt{0};
  Gate bothRefused(2);
  tap.beforeSend = [&](HttpRequest& r) {
    // fetch_add answers the value before adding, so reads 0 and 1 are spoilt while the retries, 2
    // and 3, keep their real token. The path is tested first, so the refresh call does not use up
    // a number.
    if (Tap::pathOf(r.url) == "/user" && spoilt.fetch_add(1) < 2) platform::setHeader(r.headers, "Authorization", "Bearer spoilt");
  };
  // Runs before the client sees the answer. Holding the first 401 until the second has arrived
  // keeps one thread from finishing its refresh before the other has been refused, which would
  // leave nothing to share.
  tap.afterAnswer = [&](const HttpRequest& r, const HttpResponse& response) {
    if (bearer(r) == "Bearer spoilt") {
      EXPECT_EQ(response.status, 401);
      bothRefused.arriveAndWait();
    }
  };
  // Each thread writes its own element, and the array is read only after both joins.
  Json profiles[2];
  std::thread a([&] { profiles[0] = getProfile(*api); });
  std::thread b([&] { profiles[1] = getProfile(*api); });
  a.join();
  b.join();

  EXPECT_EQ(profiles[0]["email"], "ada@shop.test");
  EXPECT_EQ(profiles[1]["email"], "ada@shop.test");
  EXPECT_EQ(tap.count("POST /refresh"), 1u);
  // Two refused reads and two retries.
  EXPECT_EQ(tap.count("GET /user"), 4u);
  ASSERT_TRUE(api->getToken());
  EXPECT_NE(*api->getToken(), original);
  // The service stopped taking the old token when it issued the new one.
  tap.beforeSend = nullptr;
  // Both hooks refer to locals of this test, while TearDown may still send through the tap after
  // those are gone, so they are cleared here.
  tap.afterAnswer = nullptr;
  // Goes straight to curl: the client would answer a 401 by refreshing and hide what the service
  // thinks of the old token.
  HttpRequest old{"GET", cloud->baseUrl() + "/user", {{"Authorization", "Bearer " + original}}};
  EXPECT_EQ(curl.send(old).status, 401);
}

TEST_F(LoopbackTest, A401OnTheRetriedCallForgetsTheToken) {
  registerAndSignIn();
  // Spoils the retry as well as the first read, while the refresh between them goes through
  // untouched.
  tap.beforeSend = [&](HttpRequest& r) {
    if (Tap::pathOf(r.url) == "/user") platform::setHeader(r.headers, "Authorization", "Bearer spoilt");
  };
  try {
    getProfile(*api);
    FAIL() << "expected a 401";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.code(), ErrorCode::Unauthenticated);
  }
  // One refresh and two reads: the client gives up after the second refusal instead of refreshing
  // again.
  EXPECT_EQ(tap.count("POST /refresh"), 1u);
  EXPECT_EQ(tap.count("GET /user"), 2u);
  EXPECT_FALSE(api->getToken());
  // The token must leave the credential store too, or it would outlive this client.
  EXPECT_FALSE(p.credentials.get("auth_token"));
}

TEST_F(LoopbackTest, WithNetworkRetryGetsThroughOnceTheServiceIsReachable) {
  registerAndSignIn();
  std::string live = api->getBaseURL();
  // Nothing listens on this port, so the first attempt fails without an answer from any service.
  api->setBaseURL("http://127.0.0.1:" + std::to_string(platform::unusedLoopbackPort()) + "/api/v1");
  // The pause before the second attempt puts the working address back, so exactly one wait of 500
  // ms is expected.
  onSleep = [&](int64_t) { api->setBaseURL(live); };
  Json stores = api->withNetworkRetry([&] { return getStores(*api); });
  ASSERT_TRUE(stores.is_array()) << stores.dump();
  EXPECT_EQ(stores[0]["name"], "Ada Pharmacy");
  EXPECT_EQ(sleeps, std::vector<int64_t>{500});

  // A refusal from the service is not tried again.
  sleeps.clear();
  // The address was registered above, so the service answers with a refusal and no wait may be
  // recorded.
  EXPECT_THROW(api->withNetworkRetry([&] { return registerAccount(*api, form("ada@shop.test")); }), CloudError);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(LoopbackTest, FailuresAreReportedToTheServiceWithTheDeviceId) {
  registerAndSignIn();
  EXPECT_THROW(revokeSession(*api, "no-such-session"), CloudError);
  // The row is read straight from the service's database, so the report has to be delivered before
  // the file is opened.
  api->flushReports();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The service still has the file open; a lock it holds is waited out for up to 5 seconds instead
  // of failing the read.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT method, url, status, message, device_id FROM client_errors", -1, &stmt, nullptr),
            SQLITE_OK);
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < 5; ++i) {
      // SQLite gives a null pointer for a NULL column, and text for the numeric status, hence the
      // comparison with "404" below.
      auto* text = sqlite3_column_text(stmt, i);
      row.push_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // The successful registration must not have left a report of its own.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "DELETE");
  EXPECT_EQ(rows[0][1], cloud->baseUrl() + "/sessions/no-such-session");
  EXPECT_EQ(rows[0][2], "404");
  EXPECT_EQ(rows[0][3], "Session not found.");
  EXPECT_EQ(rows[0][4], api->device().deviceId);
}

TEST_F(LoopbackTest, A200WithAnHtmlBodyFromAPortalRaisesTheNonJsonError) {
  // What a captive portal or a misconfigured proxy answers in the service's
  // place: 200 and a web page.
  std::string page = "<!DOCTYPE html><html><head><title>Wi-Fi sign-in</title></head><body>" + std::string(200, '.') +
                     "<p>Accept the terms to continue</p></body></html>";
  // Answers GET and POST alike with the page, so a report the client posts about the failure meets
  // the portal as well.
  httplib::Server portal;
  portal.Get(R"(/api/v1/.*)", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  portal.Post(R"(/api/v1/.*)", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  // Binding first makes the port known before the thread starts, since listen_after_bind blocks
  // until the server is stopped.
  int port = portal.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { portal.listen_after_bind(); });
  // Gives the server up to a second, 200 steps of 5 ms, to start accepting.
  for (int i = 0; i < 200 && !portal.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api/v1";

  std::string message;
  {
    // A client of its own, so its kept-alive connections close before the
    // portal stops.
    platform::CurlHttpClient http;
    ApiClient client(ApiClientSetup{.ports = p.ports(), .http = http});
    client.setBaseURL(base);
    try {
      getProfile(client);
    } catch (const CloudError& e) {
      message = e.what();
      // The reply carried a 200, yet the error has no status, so callers cannot take it for a
      // refusal by the service.
      EXPECT_FALSE(e.hasStatus());
    }
    client.flushReports();
  }
  // Stopping makes listen_after_bind return; without it the join below would never finish.
  portal.stop();
  serving.join();

  // The excerpts are the first and last 120 characters, quoted and escaped as JSON strings. The
  // 200 dots make the page longer than 240 characters, so the two do not overlap.
  EXPECT_EQ(message, "Expected JSON from " + base + "/user but got a non-JSON 200 response (content-type: text/html, "
                     "SyntaxError, " + std::to_string(page.size()) + " bytes, starts " +
                         Json(page.substr(0, 120)).dump() + ", ends " + Json(page.substr(page.size() - 120)).dump() +
                         ")");
}

TEST_F(LoopbackTest, SystemConfigsAnswerTheirDataItself) {
  std::string binary = KELVANE_CLOUD_BINARY;
  // A second process of the same binary writes to the database file the running service uses. The
  // single quotes keep the shell from touching the JSON.
  std::string command = binary + " --db " + dbPath + " set-config global_suggestions '[\"paracetamol\"]'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  registerAndSignIn();
  EXPECT_EQ(getSystemConfig(*api, "global_suggestions"), Json::array({"paracetamol"}));
}

}  // namespace
}  // namespace kelvane::sync

namespace kelvane::sync {
namespace {

// One till of the store: its own database and cloud client, synced by the
// engine over libcurl.
struct LoopbackTill {
  // The engine refers to the database and the client, and the client to curl, so the engine is
  // declared last and destroyed first.
  platform::TestPlatform p;
  platform::CurlHttpClient curl;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<SyncEngine> engine;

  LoopbackTill(const std::string& baseUrl, const std::string& storeId, const std::string& deviceId) {
    // Each till is its own device: the service keeps one session per device.
    p.localStorage.set(store::preferences::StorageKeys::deviceId, deviceId);
    // Two tills drawing the same seeded ids would collide on every new row.
    std::vector<uint8_t> skip(std::hash<std::string>{}(deviceId) % 997 + 1);
    // Drawing and discarding between 1 and 997 bytes, a number derived from the device id, moves
    // the seeded generator on to a different point for each till.
    p.random.fill(skip.data(), skip.size());
    db = std::make_unique<store::Database>(p.ports(), p.dir.file("till.db"));
    db->initDatabase();
    db->setActiveStoreId(storeId);
    db->execute("INSERT INTO stores (id, name, _synced) VALUES (?, 'Ada Pharmacy', 1)", Json::array({storeId}));
    // The wait does nothing and background work runs at once on the calling thread, so a sync
    // leaves no task behind and takes no extra time.
    api = std::make_unique<ApiClient>(ApiClientSetup{
        .ports = p.ports(), .http = curl, .sleep = [](int64_t) {}, .background = [](std::function<void()> t) { t(); }});
    api->setBaseURL(baseUrl);
    engine = std::make_unique<SyncEngine>(SyncEngineSetup{.db = *db, .api = *api, .pause = [](int64_t) {}});
  }
  // Takes the first row, so the product must already exist on this till.
  Json product(const std::string& id) {
    return db->query("SELECT name, selling_price, _version, _synced FROM products WHERE id = ?", Json::array({id}))[0];
  }
};

TEST_F(LoopbackTest, TwoTillsShareAnEditAndTheLosingEditOfARaceEndsAsAConflictWithItsNotice) {
  registerAndSignIn();
  std::string storeId = getStores(*api)[0]["id"];
  LoopbackTill a(cloud->baseUrl(), storeId, "KLV-TILLA0001"), b(cloud->baseUrl(), storeId, "KLV-TILLB0002");
  // Each till signs in through its own client and so holds its own token, apart from the
  // fixture's.
  a.api->setToken(login(*a.api, "ada@shop.test", "correct horse battery")["token"]);
  b.api->setToken(login(*b.api, "ada@shop.test", "correct horse battery")["token"]);

  std::string id = store::insert(*a.db, "products", Json{{"name", "Ibuprofen"}, {"selling_price", 100}});
  SyncResult first = a.engine->sync();
  ASSERT_TRUE(first.success) << first.error;
  EXPECT_EQ(first.pushed, 2);  // the product and its activity entry
  ASSERT_TRUE(b.engine->sync().success);
  EXPECT_EQ(b.product(id)["name"], "ibuprofen");
  // Both tills now hold the same version, which is the starting point the race below needs.
  EXPECT_EQ(b.product(id)["_version"], a.product(id)["_version"]);

  // Both edit the product offline; b's edit reaches the service first.
  store::update(*b.db, "products", id, Json{{"selling_price", 120}});
  store::update(*a.db, "products", id, Json{{"name", "Ibuprofen 400"}});
  // The order decides the loser: b's push moves the service's version on, so the edit a then sends
  // is based on an outdated one.
  ASSERT_TRUE(b.engine->sync().success);
  SyncResult lost = a.engine->sync();
  EXPECT_EQ(lost.notices, std::vector<std::string>{
                              "A change to a product could not be saved because the record changed since this edit. "
                              "The server's current version was kept."});
  EXPECT_EQ(a.db->query("SELECT table_name, record_id, reason FROM _sync_conflicts"),
            Json::array({Json{{"table_name", "products"}, {"record_id", id}, {"reason", "version_conflict"}}}));
  // The rewound window brought the service's row back in the same run.
  Json kept = b.product(id);
  // Compares name, price, version and synced flag together, so a's new name must be gone as well
  // as b's price present.
  EXPECT_EQ(a.product(id), kept);
  EXPECT_EQ(kept["selling_price"], 120);
  // The losing edit has left the queue, so a later run does not send it again.
  EXPECT_EQ(a.db->query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"], 0);
}

}  // namespace
}  // namespace kelvane::sync
