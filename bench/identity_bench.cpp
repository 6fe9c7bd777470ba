// Sign-in cost. A PIN sign-in is bound by bcrypt at cost 10; these measure
// the hash, a full sign-in, and sign-in with the hash taken out, to show
// that nothing else in it costs more than a few milliseconds.
//
//   BM_HashPin                 one cost-10 "$2b$" hash with a fresh salt
//   BM_PinMatches              one check of a PIN against a stored hash
//   BM_Login_Full              identity::login of a staff member by username
//                              and PIN in a store of 60 users: lockout
//                              check, look-up, bcrypt check, session
//                              (current user, saved user, recent users,
//                              auto-lock), LOGIN activity entry and its
//                              queue row
//   BM_Login_WithoutBcrypt     the same sign-in for a user whose stored PIN
//                              is a legacy plain one, with the re-hash
//                              handed to an executor that drops it: every
//                              step of sign-in except bcrypt
//   BM_Login_WrongPin          a wrong PIN: bcrypt check, LOGIN_FAILED entry
//                              (merged into the unsynced one), failure count
//   BM_SeedPermissionGroups    the first sign-in's one-off seeding of a
//                              store's five default groups
//
// The database is a real file in a temporary directory with the production
// PRAGMAs; device storage is in memory.
#include <benchmark/benchmark.h>

#include <memory>

#include "identity/lockout.h"
#include "identity/permission_groups.h"
#include "identity/pin_hash.h"
#include "identity/session.h"
#include "identity/sign_in.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::identity {
namespace {

using Json = nlohmann::json;

constexpr int kStaff = 60;

struct Fixture {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;

  Fixture() {
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    db->execute("INSERT INTO stores (id, name) VALUES ('s1', 'Main')");
    db->setActiveStoreId("s1");
    std::string hash = hashPin(platform.random, "4821");
    db->transaction([&] {
      for (int i = 0; i < kStaff; ++i)
        db->execute("INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active) "
                    "VALUES (?, 'Staff', ?, ?, ?, 'sales_staff', 's1', 1)",
                    Json::array({"u" + std::to_string(i), std::to_string(i), "staff" + std::to_string(i), hash}));
      db->execute("INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active) "
                  "VALUES ('legacy', 'Old', 'Pin', 'legacy', '4821', 'sales_staff', 's1', 1)");
    });
    ensurePermissionGroupsSeeded(*db);
  }
};

void BM_HashPin(benchmark::State& state) {
  platform::SeededRandom random;
  for (auto _ : state) benchmark::DoNotOptimize(hashPin(random, "4821"));
}
BENCHMARK(BM_HashPin)->Unit(benchmark::kMillisecond);

void BM_PinMatches(benchmark::State& state) {
  platform::SeededRandom random;
  std::string hash = hashPin(random, "4821");
  for (auto _ : state) benchmark::DoNotOptimize(pinMatches("4821", hash));
}
BENCHMARK(BM_PinMatches)->Unit(benchmark::kMillisecond);

void runLogins(benchmark::State& state, const std::string& username, const std::string& pin, bool expect) {
  Fixture f;
  IdentityServices services;
  services.background = [](std::function<void()>) {};  // the legacy re-hash is not part of the measure
  for (auto _ : state) {
    SignInResult result = login(*f.db, services, username, pin);
    if (result.signedIn != expect) state.SkipWithError("unexpected sign-in result");
    if (!expect) recordLoginSuccess(f.platform.ports(), username);  // never reach a lock
  }
}

void BM_Login_Full(benchmark::State& state) { runLogins(state, "staff17", "4821", true); }
BENCHMARK(BM_Login_Full)->Unit(benchmark::kMillisecond);

void BM_Login_WithoutBcrypt(benchmark::State& state) { runLogins(state, "legacy", "4821", true); }
BENCHMARK(BM_Login_WithoutBcrypt)->Unit(benchmark::kMillisecond);

void BM_Login_WrongPin(benchmark::State& state) { runLogins(state, "staff17", "0000", false); }
BENCHMARK(BM_Login_WrongPin)->Unit(benchmark::kMillisecond);

void BM_SeedPermissionGroups(benchmark::State& state) {
  Fixture f;
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string store = "seed-" + std::to_string(++serial);
    f.db->execute("INSERT INTO stores (id, name) VALUES (?, 'Branch')", Json::array({store}));
    f.db->setActiveStoreId(store);
    state.ResumeTiming();
    ensurePermissionGroupsSeeded(*f.db);
  }
}
BENCHMARK(BM_SeedPermissionGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane::identity

BENCHMARK_MAIN();
