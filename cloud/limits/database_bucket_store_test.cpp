// The rate limits kept in the database, on SQLite (a file, so two openings
// share it) or on PostgreSQL when KELVANE_TEST_DATABASE_URL is set: each
// opening stands for one instance of the service.
#include "cloud/limits/database_bucket_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cloud/limits/rate_limiter.h"
#include "cloud/service.h"
#include "cloud/testing/test_database.h"
#include "platform/fakes/fakes.h"

namespace kelvane::cloud::limits {
namespace {

// One database, opened as often as instances are wanted.
class SharedDatabase {
 public:
  std::unique_ptr<db::Database> open() {
    if (test_.postgres()) return test_.open();
    db::DatabaseOptions o;
    o.sqlitePath = dir_.file("cloud.db");
    return db::openDatabase(o);
  }

 private:
  testing::TestDatabase test_;
  platform::TempDir dir_;
};

TEST(DatabaseBucketStore, AnswersExactlyAsTheInMemoryStore) {
  // One script of attempts, refills and resets run against both stores:
  // the database store must give the same decision at every step.
  struct Step {
    const char* op;  // take, peek, reset
    const char* key;
    int64_t atMs;
  };
  const std::vector<Step> script = {
      {"take", "a", 0},    {"take", "a", 0},    {"take", "a", 0},    {"take", "a", 0},     {"peek", "a", 0},
      {"take", "a", 400},  {"take", "a", 1000}, {"take", "a", 1000}, {"take", "b", 1000},  {"peek", "b", 1000},
      {"reset", "a", 1000}, {"take", "a", 1000}, {"take", "a", 1000}, {"take", "a", 1000}, {"take", "a", 1000},
      {"take", "a", 60000}, {"take", "a", 60000}, {"take", "a", 60000}, {"take", "a", 60000}, {"peek", "c", 0},
  };
  SharedDatabase shared;
  auto database = shared.open();
  RateLimiter model(std::make_shared<MemoryBucketStore>(), "login", Rule{3, 1000});
  RateLimiter stored(std::make_shared<DatabaseBucketStore>(*database), "login", Rule{3, 1000});
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& s = script[i];
    const std::string op = s.op;
    if (op == "reset") {
      model.reset(s.key);
      stored.reset(s.key);
      continue;
    }
    Decision want = op == "take" ? model.take(s.key, s.atMs) : model.peek(s.key, s.atMs);
    Decision got = op == "take" ? stored.take(s.key, s.atMs) : stored.peek(s.key, s.atMs);
    EXPECT_EQ(got.allowed, want.allowed) << "step " << i << ": " << op << " " << s.key << " at " << s.atMs;
    EXPECT_EQ(got.retryAfterMs, want.retryAfterMs) << "step " << i;
  }
}

TEST(DatabaseBucketStore, TakesRacingThroughTwoInstancesAllowExactlyTheBurst) {
  // Eight threads, half on each instance, all at one instant on one bucket:
  // a read-decide-write that is not atomic lets more than the burst through.
  SharedDatabase shared;
  auto first = shared.open();
  auto second = shared.open();
  RateLimiter a(std::make_shared<DatabaseBucketStore>(*first), "push", Rule{25, 60'000});
  RateLimiter b(std::make_shared<DatabaseBucketStore>(*second), "push", Rule{25, 60'000});
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      RateLimiter& limiter = t % 2 ? a : b;
      for (int i = 0; i < 10; ++i) allowed += limiter.take("device-1", 1'000'000).allowed ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 25);
  Decision refused = a.take("device-1", 1'000'000);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterMs, 60'000);
}

TEST(DatabaseBucketStore, PruningDropsOnlyBucketsThatAreFullAgain) {
  SharedDatabase shared;
  auto database = shared.open();
  auto store = std::make_shared<DatabaseBucketStore>(*database);
  RateLimiter limiter(store, "codes", Rule{2, 1000});
  limiter.take("idle", 0);  // full again at 1000
  limiter.take("busy", 5000);
  limiter.take("busy", 5000);  // full again at 7000, empty now
  EXPECT_EQ(store->prune(5000), 1);
  EXPECT_FALSE(store->fullAt("codes:idle"));
  EXPECT_FALSE(limiter.take("busy", 5000).allowed);
  EXPECT_TRUE(limiter.take("idle", 5000).allowed);
}

// Two service objects on one database, as two instances behind a load
// balancer: failed sign-ins alternate between them and the limit of one
// e-mail still holds for both together.
TEST(DatabaseBucketStore, TwoServicesOnOneDatabaseRefuseTheAttemptPastTheBurstBetweenThem) {
  SharedDatabase shared;
  auto first = shared.open();
  auto second = shared.open();
  platform::FakeClock clock;
  platform::SeededRandom random;
  Settings settings;
  settings.bcryptCost = 4;
  Services one{*first, clock, random, settings,
               std::make_shared<AbuseLimits>(std::make_shared<DatabaseBucketStore>(*first))};
  Services two{*second, clock, random, settings,
               std::make_shared<AbuseLimits>(std::make_shared<DatabaseBucketStore>(*second))};
  auto post = [](Services& services, const std::string& path, const Json& body) {
    http::Request r;
    r.method = "POST";
    r.path = std::string(kApiPrefix) + path;
    r.body = body.dump();
    r.remoteAddress = "10.0.0.7";
    return handle(r, services);
  };
  http::Response registered = post(one, "/register",
                                    Json{{"first_name", "Ada"}, {"email", "ada@example.com"}, {"password", "correct horse"},
                                         {"store_name", "Ada Pharmacy"}, {"device_id", "KLV-OWNER0001"}});
  ASSERT_EQ(registered.status, 201) << registered.body;

  const int burst = one.limits->failedLoginsPerAccount.rule().burst;
  const Json wrong = {{"email", "ada@example.com"}, {"password", "wrong horse"}, {"device_id", "KLV-TILL00001"}};
  for (int i = 0; i < burst; ++i) {
    http::Response r = post(i % 2 ? two : one, "/login", wrong);
    ASSERT_EQ(r.status, 401) << "attempt " << i + 1 << ": " << r.body;
  }
  for (Services* services : {&one, &two}) {
    http::Response r = post(*services, "/login", wrong);
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(r.json().value("code", ""), "too_many_requests");
    EXPECT_EQ(r.json().value("message", ""), "Too many attempts. Try again in 60 seconds.");
  }
}

}  // namespace
}  // namespace kelvane::cloud::limits
