// The sync contract with several service instances writing one database at
// once, each with its own connections (as separate processes would): on
// PostgreSQL when KELVANE_TEST_DATABASE_URL is set, else on one SQLite file
// opened by every instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "cloud/sync/sync_fixture.h"

namespace kelvane::cloud::testing {
namespace {

constexpr int kInstances = 5;
constexpr int kRounds = 12;
constexpr int kShared = 3;

struct Instance {
  explicit Instance(std::unique_ptr<db::Database> database) : db(std::move(database)) {
    services.limits->disableAll();
  }
  std::unique_ptr<db::Database> db;
  platform::FakeClock clock;
  platform::SeededRandom random;
  Services services{*db, clock, random, Settings{}};
};

std::string sharedId(int k) { return "shared-" + std::to_string(k); }

class ConcurrentInstancesTest : public SyncTest {
 protected:
  platform::TempDir dir;

  std::unique_ptr<db::Database> openInstance() {
    if (testDatabase.postgres()) return testDatabase.open(2);
    return db::Database::open(dir.file("cloud.db"));
  }

  // A device's pull run over every page, starting at `window` (none for a
  // first sync); gives the records handed out and the next run's window.
  static Json pullRun(Instance& in, const Till& till, const Json& window, Json& nextWindow) {
    Json records = Json::array();
    Json cursor = Json::object();
    for (int page = 0; page < 1000; ++page) {
      Json body = {{"page_cursor", cursor}};
      if (!window.is_null()) body["last_synced"] = Json{{"products", window}};
      http::Request r = request("/app/sync/pull", body, till);
      Json answer = handle(r, in.services).json();
      if (page == 0) nextWindow = answer["server_timestamp"];
      Json list = answer["changes"].value("products", Json::array());
      for (const Json& rec : list) records.push_back(rec);
      if (!list.empty()) cursor["products"] = Json{{"updated_at", list.back()["updated_at"]}, {"id", list.back()["id"]}};
      if (!answer["has_more"].value("products", false)) break;
    }
    return records;
  }

  static http::Request request(const std::string& path, const Json& body, const Till& till) {
    http::Request r;
    r.method = "POST";
    r.path = std::string(kApiPrefix) + path;
    r.body = body.dump();
    r.withHeader("Authorization", "Bearer " + till.token).withHeader("X-Store-Id", till.storeId);
    r.withHeader("X-Device-Id", till.deviceId).withHeader("X-Sync-Run-Id", "run-1");
    r.remoteAddress = "127.0.0.1";
    return r;
  }
};

// Versions strictly increase by one per accepted change, a resent push
// answers the same verdict, and a device that kept pulling while everyone
// wrote ends with exactly what a first pull from nothing hands out: a record
// committed with a stamp below a cursor already handed out would be missing
// from its copy.
TEST_F(ConcurrentInstancesTest, WritersOnSeparateInstancesKeepVersionsResendsAndPullOrder) {
  Instance seed(openInstance());
  Owner owner;
  {
    Json body = {{"first_name", "Ada"}, {"last_name", "Obi"}, {"email", "owner@example.com"}, {"username", "ada"},
                 {"password", "correct horse"}, {"store_name", "Ada Pharmacy"}, {"store_type", "pharmacy"},
                 {"device_id", "KLV-OWNER0001"}};
    http::Request r;
    r.method = "POST";
    r.path = std::string(kApiPrefix) + "/register";
    r.body = body.dump();
    r.remoteAddress = "127.0.0.1";
    seed.services.settings.bcryptCost = 4;
    Json answer = handle(r, seed.services).json();
    owner = Owner{answer.value("token", ""), answer["user"].value("id", ""), answer["store"].value("id", ""), "", ""};
  }
  ASSERT_FALSE(owner.token.empty());
  auto tillOf = [&](int i) { return Till{owner.token, owner.storeId, "KLV-TILL" + std::to_string(10000 + i)}; };

  std::vector<Json> seedChanges;
  for (int k = 0; k < kShared; ++k)
    seedChanges.push_back(change(k + 1, "products", sharedId(k), "INSERT", {{"name", sharedId(k)}, {"selling_price", 0}}));
  ASSERT_EQ(handle(request("/app/sync/push", Json{{"changes", seedChanges}}, tillOf(99)), seed.services).status, 200);

  std::mutex mutex;
  std::map<std::string, std::vector<int64_t>> acceptedVersions;  // shared record -> versions it was given
  std::vector<std::string> mismatches;
  std::atomic<int64_t> hint[kShared];
  for (auto& h : hint) h = 1;
  std::atomic<bool> writing{true};

  std::vector<std::thread> writers;
  for (int i = 0; i < kInstances; ++i)
    writers.emplace_back([&, i] {
      Instance in(openInstance());
      const Till till = tillOf(i);
      int64_t queue = 0;
      for (int round = 0; round < kRounds; ++round) {
        const int k = (i + round) % kShared;
        // A guess at the current version, often stale: conflicts are wanted.
        const int64_t base = hint[k].load();
        std::vector<Json> changes = {
            change(++queue, "products", sharedId(k), "UPDATE", {{"selling_price", i * 100 + round}, {"_version", base}}),
            change(++queue, "products", "own-" + std::to_string(i) + "-" + std::to_string(round), "INSERT",
                   {{"name", "Own " + std::to_string(i) + " " + std::to_string(round)}, {"selling_price", 1}}),
        };
        const Json body = {{"changes", changes}};
        http::Response first = handle(request("/app/sync/push", body, till), in.services);
        http::Response again = handle(request("/app/sync/push", body, till), in.services);
        std::lock_guard<std::mutex> lock(mutex);
        if (first.status != 200) {
          mismatches.push_back("push answered " + std::to_string(first.status) + ": " + first.body);
          continue;
        }
        if (again.json() != first.json()) mismatches.push_back("resend answered " + again.body + " after " + first.body);
        Json versions = first.json()["versions"].value("products", Json::object());
        if (versions.contains(sharedId(k))) {
          int64_t v = versions[sharedId(k)].get<int64_t>();
          acceptedVersions[sharedId(k)].push_back(v);
          int64_t seen = hint[k].load();
          while (v > seen && !hint[k].compare_exchange_weak(seen, v)) {
          }
        }
      }
    });

  // A device pulling incrementally the whole time.
  Instance readerInstance(openInstance());
  const Till reader = tillOf(98);
  std::map<std::string, int64_t> kept;  // id -> version, as the device keeps them
  Json window;
  auto pullOnce = [&] {
    Json next;
    for (const Json& rec : pullRun(readerInstance, reader, window, next)) kept[rec["id"]] = rec["_version"].get<int64_t>();
    window = next;
  };
  std::thread pulling([&] {
    while (writing.load()) pullOnce();
  });
  for (auto& t : writers) t.join();
  writing = false;
  pulling.join();
  pullOnce();

  EXPECT_TRUE(mismatches.empty()) << mismatches.front();

  Json dummy;
  Json everything = pullRun(seed, tillOf(97), Json(), dummy);
  std::map<std::string, int64_t> fresh;
  for (const Json& rec : everything) {
    EXPECT_TRUE(fresh.emplace(rec["id"], rec["_version"].get<int64_t>()).second) << "handed out twice: " << rec["id"];
  }
  EXPECT_EQ(fresh.size(), static_cast<size_t>(kShared + kInstances * kRounds));
  EXPECT_EQ(kept, fresh);

  for (int k = 0; k < kShared; ++k) {
    std::vector<int64_t> given = acceptedVersions[sharedId(k)];
    std::sort(given.begin(), given.end());
    // Accepted edits of one record were given 2, 3, ... with none twice and
    // none left out, and the last is what everyone pulls.
    for (size_t n = 0; n < given.size(); ++n) EXPECT_EQ(given[n], static_cast<int64_t>(n + 2)) << sharedId(k);
    EXPECT_EQ(fresh[sharedId(k)], static_cast<int64_t>(given.size() + 1)) << sharedId(k);
  }
}

}  // namespace
}  // namespace kelvane::cloud::testing
