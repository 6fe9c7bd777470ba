// What the push and the pull of one run share: the database, the cloud
// client, the pause port, where notices go, and the run's descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/database.h"
#include "sync/api_client.h"

namespace kelvane::sync {

// One sync run: its id (sent as X-Sync-Run-Id) and store (X-Store-Id).
struct RunDescriptor {
  std::string id;
  std::optional<std::string> storeId;
  std::string storeKey() const { return storeId.value_or(""); }
};

struct SyncPorts {
  store::Database& db;
  ApiClient& api;
  // Waits `ms` between push batches; tests pass one that only records.
  std::function<void(int64_t ms)> pause;
  // A user-facing warning ("warning", text); may be empty.
  std::function<void(const std::string& level, const std::string& text)> notify;
  // Runs the service's `sync_commands` of an answer; empty: logged and left.
  std::function<void(const Json& commands)> runServerCommands;
};

}  // namespace kelvane::sync
