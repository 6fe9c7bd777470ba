// The SQL bridge: "plugin:sql|load" and "plugin:sql|close" over the core's
// one database connection. Loading is how the page learns that the database
// the core opened at start-up can be used; the page runs no statements of
// its own (every read and write goes through a core command, which checks
// the signed-in user's permission, queues the change and logs it). Requests
// are served one at a time in arrival order; a request that waits longer
// than the limit (30 s) for its turn fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "host/bridge/arguments.h"
#include "store/database.h"

namespace kelvane::host {

// The one database name the page may load.
inline constexpr const char* kDatabaseKey = "sqlite:kelvane.db";

class SqlBridge {
 public:
  explicit SqlBridge(store::Database& db) : db_(db) {}

  // {db} -> the key later calls name the database by. Opens the database;
  // refuses any other name (only the core's database is served).
  Json load(const Json& args);
  // {db?} -> true; closes the connection (the core reopens it on its next use).
  Json close(const Json& args);

  void setWaitLimitMs(int64_t ms);
  void addTo(HandlerMap& handlers);

 private:
  // First come, first served, with a deadline.
  class Turn;

  store::Database& db_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint64_t> waiting_;  // GUARDED_BY(mutex_)
  uint64_t nextTicket_ = 0;       // GUARDED_BY(mutex_)
  bool busy_ = false;             // GUARDED_BY(mutex_)
  int64_t waitLimitMs_ = 30000;   // GUARDED_BY(mutex_)
};

}  // namespace kelvane::host
