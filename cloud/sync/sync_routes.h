// The sync endpoints: who may sync which store, the throttle, and the hand-
// over to push.h / pull.h inside one storage transaction.
//
// The run's store is the X-Store-Id header, else the store a re-linked
// till's session is bound to, else the account's home store. Another
// account's (or an unknown) store answers 403 `permission_denied`, and so
// does a store other than the one a bound session may use. A store the
// account removed answers 403 `store_refused` to a push (its rows stay queued
// on the device) and a pull page with `refused_store_id`.
#pragma once

#include "cloud/service.h"

namespace kelvane::cloud::sync {

// Largest push body: 50 rows of a few KB each with room to spare; a bigger
// one is 413 before it is parsed.
inline constexpr size_t kPushBodyLimit = 2 * 1024 * 1024;

// POST /app/sync/push: {changes, stock_fingerprint, table_fingerprint,
// queue_state, sync_command_results} -> push answer (push.h).
http::Response postSyncPush(Call& call, Services& services);
// POST /app/sync/pull: {last_synced, page_offset, page_cursor} -> one page
// (pull.h). page_offset is not needed: the cursor is the position.
http::Response postSyncPull(Call& call, Services& services);
// GET /app/sync/counts: {success, counts} of live rows of the store.
http::Response getSyncCounts(Call& call, Services& services);

}  // namespace kelvane::cloud::sync
