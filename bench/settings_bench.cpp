// The store profile's hot paths against the bare-SQLite floor, on a real
// database file. Every screen reads the store context when it mounts and
// after every sync; the settings frame reads the access answer on every tab.
//
//   BM_StoreContext_Core/<logo>     resolveActiveStore + storeContextView for a
//                                   signed-in manager (the device preference
//                                   read, the row, the defaults, the words);
//                                   logo 1: the row carries a 700 KB logo
//   BM_StoreContext_BareSqlite/<logo> the floor: the same row read with a
//                                   prepared statement, every column copied out
//   BM_SettingsAccess_Command       settings.getAccess through the command
//                                   table: the user's row and group, every
//                                   catalogue key tested, every tab resolved
//   BM_SettingsAccess_BareSqlite    the floor: the user row and its group row
//                                   read with prepared statements
//   BM_UpdateStore_WritePath        updateStore of one setting: the checks, the
//                                   UPDATE, its queue row and activity entry
//   BM_UpdateStore_BareSqlite       the floor: UPDATE + queue INSERT + audit
//                                   INSERT with prepared statements in
//                                   BEGIN ... COMMIT
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"
#include "settings/store_profile.h"
#include "store/database.h"
#include "store/ids.h"

namespace kelvane::settings {
namespace {

// A fresh database for one run of a benchmark function, holding the rows that both the core calls
// and their floors read. Benchmark functions build it ahead of their timed loop, so schema
// creation and seeding stay out of the figures. Member order matters: db is created from the
// platform's ports on a file in the platform's directory, and reverse destruction drops db while
// the platform still exists.
struct Fixture {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  // The signed-in user as the core receives it. The id, role and store_id repeat the users row
  // inserted below, so keep the two in step.
  Json user = {{"id", "user-ada"}, {"first_name", "Ada"}, {"role", "manager"}, {"store_id", "store-a"}};

  explicit Fixture(bool logo) {
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    // With the logo, the bound value is a 22-character prefix plus 700 * 1024 = 716,800 letters,
    // 716,822 bytes in all, so reading the row means moving that much text.
    db->execute(
        "INSERT INTO stores (id, name, store_type, address, phone, email, currency, vat_percentage, store_slug, "
        "logo_url) VALUES ('store-a', 'Ada Pharmacy', 'pharmacy', '12 Allen Avenue, Ikeja', '08031234567', "
        "'hello@ada.test', 'NGN', 7.5, 'ada', ?)",
        Json::array({logo ? "data:image/png;base64," + std::string(700 * 1024, 'A') : std::string()}));
    // Adds store-1 to store-3, so the lookup of store-a has to pick one row out of four.
    for (int i = 1; i < 4; ++i)
      db->execute("INSERT INTO stores (id, name) VALUES (?, ?)",
                  Json::array({"store-" + std::to_string(i), "Branch " + std::to_string(i)}));
    // The group goes in ahead of the user row that names it. Its permissions are a JSON array
    // stored as text.
    db->execute(
        "INSERT INTO permission_groups (id, store_id, name, based_on_role, is_default, permissions) VALUES "
        "('g-manager', 'store-a', 'Manager', 'manager', 1, "
        "'[\"process_sales\",\"manage_staff\",\"manage_store_settings\",\"manage_payment_accounts\"]')");
    db->execute(
        "INSERT INTO users (id, first_name, username, role, store_id, permission_group_id, is_active) VALUES "
        "('user-ada', 'Ada', 'ada', 'manager', 'store-a', 'g-manager', 1)");
    // Set once the rows exist. The settings.getAccess and updateStore calls below pass no user of
    // their own.
    db->setCurrentUser(user);
    db->setActiveStoreId("store-a");
  }
};

// Copies the current row out as text, because SQLite's column pointers last only until the next
// step, reset or finalize. A NULL column gives a null pointer and zero bytes, and so becomes an
// empty string. Passing the same vector again lets its strings reuse their capacity, which keeps
// most allocation out of a repeated read.
void copyColumns(sqlite3_stmt* stmt, std::vector<std::string>& out) {
  int n = sqlite3_column_count(stmt);
  out.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The text is fetched ahead of its byte count: this call may convert the value to UTF-8, and
    // the count must describe the converted form. Using the count also keeps any embedded zero
    // bytes.
    const unsigned char* text = sqlite3_column_text(stmt, i);
    out[static_cast<size_t>(i)].assign(text ? reinterpret_cast<const char*>(text) : "",
                                       static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
  }
}

void BM_StoreContext_Core(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  for (auto _ : state) {
    // The store is resolved again in each iteration, so the lookup is timed together with building
    // the view.
    Json view = storeContextView(resolveActiveStore(*f.db, f.user), 0);
    benchmark::DoNotOptimize(view);
  }
}
// The arguments become the name suffixes /0 and /1, which the pairs in main rely on.
BENCHMARK(BM_StoreContext_Core)->Arg(0)->Arg(1);

void BM_StoreContext_BareSqlite(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  // Held for the whole run, since the raw handle is used directly. Being declared after the
  // fixture, the lock is released before the database goes away.
  auto lock = f.db->lock();
  sqlite3* raw = f.db->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  // Prepared once outside the loop, leaving bind, step, column copy and reset as the timed work.
  sqlite3_prepare_v2(raw, "SELECT * FROM stores WHERE COALESCE(_deleted, 0) = 0 AND id = ?", -1, &stmt, nullptr);
  std::vector<std::string> columns;
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "store-a", -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) copyColumns(stmt, columns);
    // A stepped statement must be reset before it can be bound again; otherwise the next bind
    // fails with SQLITE_MISUSE.
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(columns);
  }
  sqlite3_finalize(stmt);
}
BENCHMARK(BM_StoreContext_BareSqlite)->Arg(0)->Arg(1);

void BM_SettingsAccess_Command(benchmark::State& state) {
  Fixture f(false);
  // Building the table is setup; the loop times just the calls through it.
  api::CommandTable table = api::buildCommandTable();
  api::CallContext ctx{*f.db, api::Caller::Page};
  Json args = {{"tab", "store"}};
  for (auto _ : state) {
    Json access = table.call(ctx, "settings.getAccess", args);
    benchmark::DoNotOptimize(access);
  }
}
BENCHMARK(BM_SettingsAccess_Command);

void BM_SettingsAccess_BareSqlite(benchmark::State& state) {
  Fixture f(false);
  auto lock = f.db->lock();
  sqlite3* raw = f.db->connection().raw();
  sqlite3_stmt* userStmt = nullptr;
  sqlite3_stmt* groupStmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT * FROM users WHERE id = ?", -1, &userStmt, nullptr);
  sqlite3_prepare_v2(raw, "SELECT * FROM permission_groups WHERE id = ? AND COALESCE(_deleted, 0) = 0", -1, &groupStmt,
                     nullptr);
  // Shared by both statements: the group's columns overwrite the user's, after both rows have been
  // copied.
  std::vector<std::string> columns;
  for (auto _ : state) {
    sqlite3_bind_text(userStmt, 1, "user-ada", -1, SQLITE_STATIC);
    while (sqlite3_step(userStmt) == SQLITE_ROW) copyColumns(userStmt, columns);
    sqlite3_reset(userStmt);
    // The group id is a constant here, not taken from the user row just read.
    sqlite3_bind_text(groupStmt, 1, "g-manager", -1, SQLITE_STATIC);
    while (sqlite3_step(groupStmt) == SQLITE_ROW) copyColumns(groupStmt, columns);
    sqlite3_reset(groupStmt);
    benchmark::DoNotOptimize(columns);
  }
  sqlite3_finalize(userStmt);
  sqlite3_finalize(groupStmt);
}
BENCHMARK(BM_SettingsAccess_BareSqlite);

void BM_UpdateStore_WritePath(benchmark::State& state) {
  Fixture f(false);
  int64_t n = 0;
  // The value runs from 30 to 89: n = 1 gives 31, n = 59 gives 89 and n = 60 wraps to 30.
  // Neighbouring iterations therefore never write the same number, and each update is a real
  // change.
  for (auto _ : state) updateStore(*f.db, "store-a", Json{{"expiry_warning_days", 30 + (++n % 60)}});
}
BENCHMARK(BM_UpdateStore_WritePath);

void BM_UpdateStore_BareSqlite(benchmark::State& state) {
  Fixture f(false);
  auto lock = f.db->lock();
  sqlite3* raw = f.db->connection().raw();
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* queue = nullptr;
  sqlite3_stmt* audit = nullptr;
  sqlite3_prepare_v2(raw,
                     "UPDATE stores SET expiry_warning_days = ?, updated_at = ?, _synced = 0 WHERE id = 'store-a'", -1,
                     &update, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) "
                     "VALUES ('stores', 'store-a', 'UPDATE', ?, ?)",
                     -1, &queue, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, "
                     "created_at, updated_at) VALUES (?, 'user-ada', 'store-a', 'UPDATE', 'stores', 'store-a', ?, ?, ?)",
                     -1, &audit, nullptr);
  // Formatted once before the loop, so the floor carries no cost for making timestamps.
  std::string now = platform::toIsoUtc(f.platform.clock.nowMs());
  int64_t n = 0;
  for (auto _ : state) {
    int days = static_cast<int>(30 + (++n % 60));
    // For n = 1 this begins {"expiry_warning_days":31,"id":"store-a". The same text serves as the
    // queue payload and the audit details.
    std::string payload = "{\"expiry_warning_days\":" + std::to_string(days) + ",\"id\":\"store-a\",\"updated_at\":\"" +
                          now + "\"}";
    // A new id per iteration, because each one inserts another audit row. Its generation is inside
    // the timed loop.
    std::string id = store::generateId(f.platform.random);
    // IMMEDIATE takes the write lock here instead of at the first UPDATE. The three writes then
    // share a single commit.
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int(update, 1, days);
    sqlite3_bind_text(update, 2, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(update);
    sqlite3_reset(update);
    // Reset does not clear bindings, and payload and id die with the iteration, so
    // SQLITE_TRANSIENT has SQLite keep its own copy.
    sqlite3_bind_text(queue, 1, payload.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(queue, 2, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(queue);
    sqlite3_reset(queue);
    sqlite3_bind_text(audit, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(audit, 2, payload.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(audit, 3, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(audit, 4, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(audit);
    sqlite3_reset(audit);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Statements are finalized while the connection is still open; the lock and the fixture are
  // destroyed after this.
  sqlite3_finalize(update);
  sqlite3_finalize(queue);
  sqlite3_finalize(audit);
}
BENCHMARK(BM_UpdateStore_BareSqlite);

}  // namespace
}  // namespace kelvane::settings

int main(int argc, char** argv) {
  // Each pair is the measured benchmark, then its floor. The strings must equal the registered
  // names, argument suffix included, so renaming a function or changing its Arg values means
  // editing them here too. The suffixes also match within a pair, which compares a logo row only
  // with a logo row.
  return kelvane::bench::runWithFloorRatios(argc, argv,
                                            {{"BM_StoreContext_Core/0", "BM_StoreContext_BareSqlite/0"},
                                             {"BM_StoreContext_Core/1", "BM_StoreContext_BareSqlite/1"},
                                             {"BM_SettingsAccess_Command", "BM_SettingsAccess_BareSqlite"},
                                             {"BM_UpdateStore_WritePath", "BM_UpdateStore_BareSqlite"}});
}
