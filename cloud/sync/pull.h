// Answering a pull page. Records of each table come in stamp order, and a
// record's stamp is its `updated_at`, so the device's cursor (`updated_at`
// and `id` of the last record it received) and window (the first page's
// `server_timestamp`) are positions in commit order: a record committed while
// a device pages gets a stamp above every cursor and server time already
// handed out, and is on a later page or the next run, never skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cloud/sync/sync_storage.h"

namespace kelvane::cloud::sync {

struct PullLimits {
  int perTable = 500;   // records of one table on one page
  int perPage = 2000;   // records of all tables on one page
};

struct Cursor {
  int64_t stamp = 0;
  std::string id;
};

struct PullRequest {
  std::map<std::string, int64_t> lastSynced;  // table -> window time (ms)
  std::map<std::string, Cursor> cursors;      // table -> last record received
};

// Reads `last_synced` and `page_cursor` of a pull body. Unknown tables are
// ignored; a time or cursor that cannot be read is refused with 422.
PullRequest readPullRequest(const Json& body);

struct PullContext {
  std::string accountId;
  std::string runStore;  // "" when the run has none: account-wide tables only
  bool storeRemoved = false;
  PullLimits limits;
};

// One page: {success, changes, has_more, server_timestamp} and, for a removed
// store, `refused_store_id` with the account's stores as the only changes.
// REQUIRES: inside one SyncStorage unit of work (read() is enough).
Json pullPage(SyncTransaction& t, const PullContext& context, const PullRequest& request);

// A stored record as the device receives it: its columns, `id`, `_version`,
// `_deleted` (1 or 0) and `updated_at` (the stamp as ISO-8601 text).
Json recordView(const StoredRecord& record);

}  // namespace kelvane::cloud::sync
