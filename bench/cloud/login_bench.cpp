// Sign-in to the cloud service through handle(), at the production bcrypt
// cost (10), against its floor: the same account row read with a bare SQLite
// prepared statement and one bare bcrypt check of its hash.
//
//   BM_Login_WrongPassword   a known e-mail with a wrong password (401)
//   BM_Login_UnknownEmail    an e-mail no account has (401): checked against
//                            the stand-in hash, so it should cost the same
//   BM_Login_Right           the right password: check, session, answer
//   BM_Floor_SelectAndBcrypt prepared SELECT of the row + crypt_rn of the
//                            stored hash
//
// After the runs it prints unknown/wrong (near 1.0 means the time of a
// refusal does not tell whether an account exists) and each login / floor.
// Rate limits are lifted (the runs sign in thousands of times from one
// address); their cost is one hash-map look-up per request.
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "cloud/service.h"
#include "platform/native/native_ports.h"

namespace kelvane::cloud {
namespace {

constexpr const char* kEmail = "owner@example.com";
constexpr const char* kPassword = "correct horse battery";

struct Fixture {
  std::string dir;
  std::unique_ptr<db::CloudDatabase> db;
  platform::SystemClock clock;
  platform::OsRandom random;
  std::unique_ptr<Services> services;

  Fixture() {
    char pattern[] = "/tmp/kelvane-login-bench-XXXXXX";
    dir = mkdtemp(pattern);
    db = db::CloudDatabase::open(dir + "/cloud.db");
    services = std::make_unique<Services>(Services{*db, clock, random, Settings{}});
    services->limits->disableAll();
    http::Response r = post("/register", Json{{"first_name", "Ada"}, {"email", kEmail}, {"password", kPassword},
                                              {"store_name", "Ada Pharmacy"}, {"device_id", "KLV-BENCH0001"}});
    if (r.status != 201) std::fprintf(stderr, "registration failed: %s\n", r.body.c_str());
  }
  ~Fixture() {
    db.reset();
    std::filesystem::remove_all(dir);
  }

  http::Response post(const std::string& path, const Json& body) {
    http::Request r;
    r.method = "POST";
    r.path = std::string(kApiPrefix) + path;
    r.body = body.dump();
    r.remoteAddress = "127.0.0.1";
    r.withHeader("X-Device-Id", "KLV-BENCH0001");
    return handle(r, *services);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void login(benchmark::State& state, const char* email, const char* password, int expected) {
  Fixture& f = fixture();
  const Json body{{"email", email}, {"password", password}, {"device_id", "KLV-BENCH0001"}};
  for (auto _ : state) {
    http::Response r = f.post("/login", body);
    if (r.status != expected) state.SkipWithError(("unexpected status " + std::to_string(r.status)).c_str());
  }
}

void BM_Login_WrongPassword(benchmark::State& state) { login(state, kEmail, "wrong password here", 401); }
void BM_Login_UnknownEmail(benchmark::State& state) { login(state, "nobody@example.com", "wrong password here", 401); }
void BM_Login_Right(benchmark::State& state) { login(state, kEmail, kPassword, 200); }

void BM_Floor_SelectAndBcrypt(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* raw = nullptr;
  sqlite3_open_v2((f.dir + "/cloud.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(raw, "SELECT id, password_hash FROM accounts WHERE email = ? AND deleted_at IS NULL", -1, &select,
                     nullptr);
  auto data = std::make_unique<crypt_data>();
  for (auto _ : state) {
    sqlite3_bind_text(select, 1, kEmail, -1, SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("no account row");
    std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    sqlite3_reset(select);
    benchmark::DoNotOptimize(crypt_rn("wrong password here", hash.c_str(), data.get(), sizeof(crypt_data)));
  }
  sqlite3_finalize(select);
  sqlite3_close(raw);
}

BENCHMARK(BM_Login_WrongPassword)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Login_UnknownEmail)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Login_Right)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Floor_SelectAndBcrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> msPerIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0)
        msPerIteration[run.benchmark_name()] = run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace kelvane::cloud

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelvane::cloud::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& ms = reporter.msPerIteration;
  auto ratio = [&](const char* a, const char* b) {
    auto x = ms.find(std::string(a) + "/min_time:2.000"), y = ms.find(std::string(b) + "/min_time:2.000");
    if (x == ms.end() || y == ms.end() || y->second <= 0) return;
    std::printf("%-24s / %-24s = %.3f\n", a, b, x->second / y->second);
  };
  ratio("BM_Login_UnknownEmail", "BM_Login_WrongPassword");
  for (const char* name : {"BM_Login_WrongPassword", "BM_Login_UnknownEmail", "BM_Login_Right"})
    ratio(name, "BM_Floor_SelectAndBcrypt");
  benchmark::Shutdown();
  return 0;
}
