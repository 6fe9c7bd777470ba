// The Staff screen's reads against the bare-SQLite floor, on a real database
// file with a large store's roster (300 staff across three stores, each in
// one of the store's default groups). The roster is read whenever the tab
// opens and after every change to users; the export once per click.
//
//   BM_Roster_Command/<editor>   identity.getUsers through the command table:
//                                the list with its group names, then per row
//                                the derived fields and the three actions with
//                                their reasons; editor 0: an administrator
//                                (unrestricted, no per-row group read),
//                                editor 1: a manager (each row's access
//                                checked against the manager's scope)
//   BM_Roster_BareSqlite         the floor: the same list query (users joined
//                                to their groups) with a prepared statement,
//                                every column copied out
//   BM_ExportCsv_Command         identity.exportStaffCsv for the administrator:
//                                the roster, then every cell guarded and quoted
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "bench/floor_ratio.h"
#include "identity/permission_groups.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::identity {
namespace {

using Json = nlohmann::json;

constexpr int kStaffPerStore = 100;
const char* const kStores[] = {"s1", "s2", "s3"};
const char* const kRoles[] = {"manager", "specialist", "sales_staff", "sales_staff", "auditor"};

struct Fixture {
  platform::TestPlatform platform;
  std::unique_ptr<store::Database> db;
  api::CommandTable table = api::buildCommandTable();

  Fixture() {
    db = std::make_unique<store::Database>(platform.ports(), platform.dir.file("kelvane.db"));
    db->initDatabase();
    for (const char* store : kStores) {
      db->execute("INSERT INTO stores (id, name) VALUES (?, ?)", Json::array({store, std::string("Store ") + store}));
      db->setActiveStoreId(store);
      ensurePermissionGroupsSeeded(*db);
    }
    db->setActiveStoreId("s1");
    db->transaction([&] {
      db->execute("INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active, created_at) "
                  "VALUES ('boss', 'Boss', 'Admin', 'boss', 'x', 'admin', NULL, 1, '2026-01-01T00:00:00.000Z')");
      int n = 0;
      for (const char* store : kStores)
        for (int i = 0; i < kStaffPerStore; ++i, ++n) {
          const char* role = kRoles[n % 5];
          db->execute(
              "INSERT INTO users (id, first_name, last_name, username, email, pin, role, store_id, is_active, "
              "permission_group_id, created_at) VALUES (?, ?, ?, ?, ?, 'x', ?, ?, ?, ?, '2026-01-01T00:00:00.000Z')",
              Json::array({"u" + std::to_string(n), (n % 7 == 0 ? "=Staff" : "Staff, ") + std::to_string(n), "Last",
                           "staff" + std::to_string(n), "staff" + std::to_string(n) + "@shop.test", role, store,
                           n % 9 == 0 ? 0 : 1, defaultPermissionGroupId(store, role)}));
        }
    });
  }
  void signInAs(const std::string& id) {
    db->setCurrentUser(db->query("SELECT * FROM users WHERE id = ?", Json::array({id}))[0]);
  }
};

void BM_Roster_Command(benchmark::State& state) {
  Fixture f;
  f.signInAs(state.range(0) == 0 ? "boss" : "u0");  // u0 is a manager of s1
  api::CallContext ctx{*f.db, api::Caller::Page};
  size_t rows = 0;
  for (auto _ : state) {
    Json answer = f.table.call(ctx, "identity.getUsers", Json::object());
    rows = answer["users"].size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Roster_Command)->Arg(0)->Arg(1);

void BM_Roster_BareSqlite(benchmark::State& state) {
  Fixture f;
  sqlite3* raw = f.db->connection().raw();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT u.id, u.first_name, u.last_name, u.username, u.email, u.role, u.store_id, u.is_active, "
                     "u.created_at, u.permission_group_id, CASE WHEN u.pin IS NOT NULL AND u.pin != '' THEN 1 ELSE 0 END, "
                     "pg.name FROM users u LEFT JOIN permission_groups pg ON pg.id = u.permission_group_id "
                     "AND COALESCE(pg._deleted, 0) = 0 WHERE COALESCE(u._deleted, 0) = 0 "
                     "AND (u.store_id = ? OR u.store_id IS NULL OR u.role IN ('store_owner', 'admin')) "
                     "ORDER BY u.first_name ASC",
                     -1, &stmt, nullptr);
  std::vector<std::string> columns;
  size_t rows = 0;
  for (auto _ : state) {
    columns.clear();
    rows = 0;
    sqlite3_bind_text(stmt, 1, "s1", -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        columns.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                             static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      }
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(columns);
  }
  sqlite3_finalize(stmt);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Roster_BareSqlite);

void BM_ExportCsv_Command(benchmark::State& state) {
  Fixture f;
  f.signInAs("boss");
  api::CallContext ctx{*f.db, api::Caller::Page};
  for (auto _ : state) {
    Json answer = f.table.call(ctx, "identity.exportStaffCsv", Json::object());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ExportCsv_Command);

}  // namespace
}  // namespace kelvane::identity

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(argc, argv,
                                            {{"BM_Roster_Command/0", "BM_Roster_BareSqlite"},
                                             {"BM_Roster_Command/1", "BM_Roster_BareSqlite"},
                                             {"BM_ExportCsv_Command", "BM_Roster_BareSqlite"}});
}
