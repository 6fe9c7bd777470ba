// The two databases of a benchmark that writes: the core's, filled with the
// generated store and whatever the case needs, and a byte copy of it for the
// bare-SQLite floor, so both start from the same tables and indexes. Both
// files live in a directory of their own under KELVANE_BENCH_DIR (default
// /var/tmp/kelvane-bench), removed when the pair goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_dir.h"
#include "bench/bare_sqlite.h"
#include "bench/generated_store.h"
#include "inventory/batch_quantity.h"
#include "store/database.h"

namespace kelvane::bench {

struct CoreAndFloor {
  std::filesystem::path dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<BareSqlite> floor;

  // Generates the store into a new core database, runs `fill` on it, copies
  // the file for the floor and reopens the core with the generated store
  // active and its owner signed in.
  CoreAndFloor(platform::Platform ports, const std::string& name, const std::function<void(store::Database&)>& fill) {
    dir = makeBenchDir(name);
    inventory::registerWriteRules();
    std::string core = (dir / "core.db").string(), copy = (dir / "floor.db").string();
    db = std::make_unique<store::Database>(ports, core);
    db->initDatabase();
    fill(*db);
    db->close();
    std::filesystem::copy_file(core, copy, std::filesystem::copy_options::overwrite_existing);
    db->initDatabase();
    signInOwner(*db);
    floor = std::make_unique<BareSqlite>(copy);
  }
  ~CoreAndFloor() {
    floor.reset();
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static void signInOwner(store::Database& db) {
    db.setActiveStoreId(std::string(kGeneratedStoreId));
    db.setCurrentUser(store::Json{{"id", kGeneratedUserId}, {"role", "store_owner"}, {"store_id", kGeneratedStoreId}});
  }
};

}  // namespace kelvane::bench
