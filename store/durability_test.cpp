// Whatever the core answered as done survives a power cut, and nothing half
// written appears. Checkout-shaped and payment-shaped writes run on the
// power-cut VFS (store/testing/crash_vfs.h); the cut comes at a seeded write,
// sync or truncate (inside COMMIT, between transactions, during a checkpoint),
// the files are put back to what a disk would hold, and the database is
// reopened and checked:
//   - PRAGMA integrity_check is "ok",
//   - every answered sale and payment is there, whole, with its queue rows and
//     activity entries,
//   - nothing half-written is there (a sale without all its lines, a row
//     without its queue row, a queue row without its row), and at most the
//     one operation in flight at the cut appears unanswered,
//   - every batch holds what its movement ledger adds up to.
// The same trials with synchronous = NORMAL must lose answered work, which
// shows the checks can fail.
//
// The suite runs a short form; KELVANE_CRASH_TRIALS=500 runs that many cut
// points per configuration by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/testing/checkout_fixture.h"
#include "store/testing/crash_vfs.h"

namespace kelvane::store {
namespace {

using testing::CrashVfs;

// Stock movements move their batch, as in the running program.
class WriteRulesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { inventory::registerWriteRules(); }
};
const auto* const kWriteRules = ::testing::AddGlobalTestEnvironment(new WriteRulesEnvironment);

constexpr int kProducts = 8;
constexpr int kLines = 5;
constexpr int kOperations = 12;  // every third one a payment
constexpr int kCheckpointEvery = 4;

const char* const kWrittenTables[] = {"sales", "sale_items", "sale_item_batches", "stock_movements",
                                      "customer_payments"};

int trialsOr(int shortForm) {
  const char* text = std::getenv("KELVANE_CRASH_TRIALS");
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : shortForm;
}

struct Answered {
  std::set<std::string> sales, payments;
  std::string cutOn;  // the file the cut hit
};

struct Config {
  const char* name;
  Durability durability;
  bool tear;
  bool background;  // the background checkpointer instead of explicit checkpoints
};

int64_t count(Database& db, const std::string& sql, const Json& params = Json::array()) {
  return db.query(sql, params)[0]["n"].get<int64_t>();
}

// Every rule of the file header, as a list of what broke.
std::vector<std::string> verify(platform::TestPlatform& platform, const std::string& path, const Answered& answered,
                                size_t inFlight = 1) {
  std::vector<std::string> problems;
  Database db(platform.ports(), path);
  try {
    db.initDatabase();
  } catch (const std::exception& e) {
    return {std::string("reopen failed: ") + e.what()};
  }
  Json integrity = db.query("PRAGMA integrity_check");
  if (integrity.size() != 1 || integrity[0]["integrity_check"] != "ok")
    problems.push_back("integrity_check: " + integrity.dump());

  std::set<std::string> sales, payments;
  for (const Json& row : db.query("SELECT id FROM sales")) sales.insert(row["id"].get<std::string>());
  for (const Json& row : db.query("SELECT id FROM customer_payments")) payments.insert(row["id"].get<std::string>());
  for (const std::string& id : answered.sales)
    if (!sales.count(id)) problems.push_back("answered sale " + id + " is missing");
  for (const std::string& id : answered.payments)
    if (!payments.count(id)) problems.push_back("answered payment " + id + " is missing");
  size_t unanswered = (sales.size() + payments.size()) - (answered.sales.size() + answered.payments.size());
  if (sales.size() + payments.size() > answered.sales.size() + answered.payments.size() + inFlight)
    problems.push_back(std::to_string(unanswered) + " unanswered operations are present");

  for (const std::string& sale : sales) {
    int64_t lines = count(db, "SELECT COUNT(*) AS n FROM sale_items WHERE sale_id = ?", Json::array({sale}));
    int64_t draws = count(db,
                          "SELECT COUNT(*) AS n FROM sale_item_batches d JOIN sale_items i ON i.id = d.sale_item_id "
                          "WHERE i.sale_id = ?",
                          Json::array({sale}));
    int64_t movements = count(db, "SELECT COUNT(*) AS n FROM stock_movements WHERE reference_id = ?", Json::array({sale}));
    if (lines != kLines || draws != kLines || movements != kLines)
      problems.push_back("sale " + sale + " is not whole: " + std::to_string(lines) + " lines, " +
                         std::to_string(draws) + " draws, " + std::to_string(movements) + " movements");
  }
  for (const char* table : kWrittenTables) {
    std::string t = table;
    int64_t unqueued = count(db, "SELECT COUNT(*) AS n FROM " + t +
                                     " r WHERE NOT EXISTS (SELECT 1 FROM _sync_queue q WHERE q.table_name = ? "
                                     "AND q.record_id = r.id)",
                             Json::array({t}));
    int64_t unlogged = count(db, "SELECT COUNT(*) AS n FROM " + t +
                                     " r WHERE NOT EXISTS (SELECT 1 FROM audit_logs a WHERE a.record_id = r.id)");
    int64_t orphans = count(db, "SELECT COUNT(*) AS n FROM _sync_queue q WHERE q.table_name = ? AND NOT EXISTS "
                                "(SELECT 1 FROM " + t + " r WHERE r.id = q.record_id)",
                            Json::array({t}));
    if (unqueued || unlogged || orphans)
      problems.push_back(t + ": " + std::to_string(unqueued) + " rows without a queue row, " +
                         std::to_string(unlogged) + " without an activity entry, " + std::to_string(orphans) +
                         " queue rows without their row");
  }
  for (const Json& batch : db.query(
           "SELECT b.id, b.quantity, (SELECT COALESCE(SUM(m.quantity), 0) FROM stock_movements m "
           "WHERE m.stock_batch_id = b.id AND m._deleted = 0) AS ledger FROM stock_batches b"))
    if (batch["quantity"] != batch["ledger"])
      problems.push_back("batch " + batch["id"].get<std::string>() + " holds " + batch["quantity"].dump() +
                         " but its ledger says " + batch["ledger"].dump());
  db.close();
  return problems;
}

struct DurabilityTest : ::testing::Test {
  static inline std::unique_ptr<platform::TestPlatform> shared;
  static inline std::string templatePath;

  // One seeded catalogue, copied for every trial.
  static void SetUpTestSuite() {
    shared = std::make_unique<platform::TestPlatform>();
    templatePath = shared->dir.file("template.db");
    Database db(shared->ports(), templatePath);
    db.initDatabase();
    testing::seedCatalogue(db, kProducts);
    db.close();
  }
  static void TearDownTestSuite() { shared.reset(); }

  platform::TestPlatform& platform = *shared;
  std::string path = platform.dir.file("trial.db");
  CrashVfs vfs;

  void freshCopy() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    std::filesystem::copy_file(templatePath, path);
    vfs.forget();
  }

  // Runs the workload, cutting the power at event `cutAt` after opening (0:
  // no cut). Returns what was answered; `events` receives the events the
  // workload caused.
  Answered run(const Config& config, int64_t cutAt, uint64_t seed, int64_t* events = nullptr) {
    freshCopy();
    Answered answered;
    platform::LogCapture quiet;
    {
      DatabaseOptions options;
      options.vfs = CrashVfs::name();
      options.durability = config.durability;
      options.backgroundCheckpoints = config.background;
      options.checkpointFrames = 40;
      options.idleCheckpointMs = 1;
      Database db(platform.ports(), path, options);
      db.initDatabase();
      db.setActiveStoreId(std::string(testing::kFixtureStore));
      int64_t opened = vfs.events();
      if (cutAt > 0) vfs.crashAt(opened + cutAt);
      for (int op = 0; op < kOperations; ++op) {
        try {
          if (op % 3 == 2) {
            testing::writePayment(db, op);
            answered.payments.insert("pay-" + std::to_string(op));
          } else {
            testing::writeCheckout(db, op, kLines, kProducts);
            answered.sales.insert("sale-" + std::to_string(op));
          }
          if (!config.background && op % kCheckpointEvery == kCheckpointEvery - 1)
            db.query("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception& e) {
          EXPECT_TRUE(vfs.crashed()) << "failed without a cut: " << e.what();
          break;
        }
        // Give the background thread room to checkpoint between sales.
        if (config.background && op % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (events) *events = vfs.events() - opened;
      db.close();
    }
    answered.cutOn = vfs.crashedOn();
    vfs.applyCrash(seed, config.tear);
    return answered;
  }

  struct Outcome {
    int trials = 0, failedTrials = 0, cutsInWal = 0, cutsInFile = 0;  // cuts by the file they hit
    std::string firstProblem;
  };

  Outcome trials(const Config& config, int n, uint64_t seed) {
    int64_t events = 0;
    run(config, 0, seed, &events);
    EXPECT_TRUE(verify(platform, path, {}).size() <= 1);  // a dry run's sales are simply unanswered here
    std::mt19937_64 random(seed);
    Outcome outcome;
    for (int t = 0; t < n; ++t) {
      int64_t cut = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(events + 10));
      uint64_t trialSeed = random();
      Answered answered = run(config, cut, trialSeed);
      const std::string& on = answered.cutOn;
      ++outcome.trials;
      std::vector<std::string> problems = verify(platform, path, answered);
      if (!problems.empty()) {
        ++outcome.failedTrials;
        if (outcome.firstProblem.empty())
          outcome.firstProblem = std::string(config.name) + ", cut at event " + std::to_string(cut) + " (seed " +
                                 std::to_string(trialSeed) + "): " + problems[0];
      }
      if (on.size() > 4 && on.compare(on.size() - 4, 4, "-wal") == 0) ++outcome.cutsInWal;
      if (on == path) ++outcome.cutsInFile;
    }
    // The other cuts hit a statement journal (a temporary file) in the middle
    // of a transaction, or came after the workload's last write.
    std::printf("%s: %d cuts over %lld events, %d lost or broke something; cuts in the WAL %d, in the file %d, "
                "elsewhere %d\n",
                config.name, outcome.trials, static_cast<long long>(events), outcome.failedTrials, outcome.cutsInWal,
                outcome.cutsInFile, outcome.trials - outcome.cutsInWal - outcome.cutsInFile);
    return outcome;
  }
};

TEST_F(DurabilityTest, DurableCommitsSurvivePowerCutsAtSeededPoints) {
  const Config configs[] = {
      {"clean cut, explicit checkpoints", Durability::Full, false, false},
      {"torn sectors, explicit checkpoints", Durability::Full, true, false},
      {"torn sectors, background checkpointer", Durability::Full, true, true},
  };
  const int shortForm[] = {40, 25, 15};
  for (size_t c = 0; c < std::size(configs); ++c) {
    SCOPED_TRACE(configs[c].name);
    Outcome outcome = trials(configs[c], trialsOr(shortForm[c]), 1000 + c);
    EXPECT_EQ(outcome.failedTrials, 0) << outcome.firstProblem;
    // The cuts landed both in commits (the WAL) and in checkpoints (the file).
    EXPECT_GT(outcome.cutsInWal, 0);
    if (!configs[c].background) {
      EXPECT_GT(outcome.cutsInFile, 0);
    }
  }
}

// The checks above can fail: with synchronous = NORMAL a commit is answered
// before its WAL frames are synced, and a cut loses it.
TEST_F(DurabilityTest, NormalSynchronousLosesAnsweredWork) {
  Outcome outcome = trials({"NORMAL, clean cut", Durability::Normal, false, false}, trialsOr(20), 77);
  EXPECT_GT(outcome.failedTrials, 0);
  EXPECT_NE(outcome.firstProblem.find("is missing"), std::string::npos) << outcome.firstProblem;
}

// A process killed at a random moment (kill -9) while it rings up sales with
// the background checkpointer busy: every sale it reported done is there,
// whole, after each kill, and the file stays sound round after round.
TEST(KillNineLoop, AnsweredCheckoutsSurviveAndTheFileStaysSound) {
  platform::TestPlatform platform;
  std::string path = platform.dir.file("killed.db");
  {
    Database db(platform.ports(), path);
    testing::seedCatalogue(db, kProducts);
    db.close();
  }
  const int rounds = std::max(6, trialsOr(6) / 25);
  std::mt19937 random(4242);
  Answered answered;
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      DatabaseOptions options;
      options.checkpointFrames = 30;  // checkpoints run often, so kills land in them too
      options.idleCheckpointMs = 1;
      // Ids come from the random port; a forked copy of the same seed would
      // hand every round the same ids.
      platform::SeededRandom ownIds(9000 + static_cast<uint64_t>(round));
      platform::Platform ports{platform.clock,       ownIds,         platform.localStorage, platform.sessionStorage,
                               platform.credentials, platform.files, platform.crashReporter};
      Database db(ports, path, options);
      db.setActiveStoreId(std::string(testing::kFixtureStore));
      try {
        for (int n = 0;; ++n) {
          int sale = round * 1000000 + n;
          testing::writeCheckout(db, sale, kLines, kProducts);
          std::string line = "sale-" + std::to_string(sale) + "\n";
          if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer failed: %s\n", e.what());
        _exit(2);
      }
    }
    close(fds[1]);
    // The kill waits for the first answered sale: opening the file after the
    // last kill (recovery, a slow sanitizer build, a loaded machine) takes
    // no fixed time, and a round killed before it answered tests nothing.
    std::string reported;
    char buffer[4096];
    while (reported.find('\n') == std::string::npos) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      reported.append(buffer, static_cast<size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with status " << status;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    size_t before = answered.sales.size();
    for (size_t at = 0, end; (end = reported.find('\n', at)) != std::string::npos; at = end + 1)
      answered.sales.insert(reported.substr(at, end - at));
    EXPECT_GT(answered.sales.size(), before) << "round " << round << " answered nothing";
    std::vector<std::string> problems = verify(platform, path, answered, static_cast<size_t>(round + 1));
    EXPECT_EQ(problems, std::vector<std::string>{}) << "round " << round;
  }
}

}  // namespace
}  // namespace kelvane::store
