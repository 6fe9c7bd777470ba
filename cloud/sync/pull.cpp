// Pull pages; see pull.h.
#include "cloud/sync/pull.h"

#include <algorithm>

#include "cloud/http/message.h"
#include "cloud/sync/sync_tables.h"
#include "platform/time_text.h"

namespace kelvane::cloud::sync {
namespace {

// Filters out table names that are not pulled; readPullRequest asks this before it reads a value,
// so a bad time under an unknown table is not refused.
bool isPulled(const std::string& table) {
  const auto& tables = pulledTables();
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

std::optional<int64_t> timeOf(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return platform::parseIsoUtc(value.get<std::string>());
}

// Takes a cursor as an object or as the JSON text of one. Parsing without exceptions turns bad
// text into a value that is not an object, so it ends in nullopt like a missing id or an
// unreadable time.
std::optional<Cursor> cursorOf(const Json& raw) {
  Json value = raw;
  if (value.is_string()) value = Json::parse(value.get<std::string>(), nullptr, false);
  if (!value.is_object() || !value.contains("id") || !value["id"].is_string()) return std::nullopt;
  std::optional<int64_t> stamp = timeOf(value.value("updated_at", Json()));
  if (!stamp) return std::nullopt;
  return Cursor{*stamp, value["id"].get<std::string>()};
}

const Json& objectField(const Json& body, const char* key) {
  // Static because the function returns a reference, which must outlive the call. A null or absent
  // field reads as no entries.
  static const Json empty = Json::object();
  if (!body.contains(key) || body[key].is_null()) return empty;
  if (!body[key].is_object()) throw http::unprocessable(std::string("The ") + key + " field must be an object.");
  return body[key];
}

// The refused store's answer: the account's stores, the refused one marked
// deleted, so the device can offer the ones it may still use.
Json refusedPage(SyncTransaction& t, const PullContext& ctx, int64_t serverTime) {
  Json stores = Json::array();
  for (const Json& s : t.accountStores(ctx.accountId)) {
    // deleted_at is null on a live store, so those get _deleted 0.
    bool gone = !s["deleted_at"].is_null();
    stores.push_back(Json{{"id", s["id"]},
                          {"name", s["name"]},
                          {"deleted_at", s["deleted_at"]},
                          {"updated_at", s["updated_at"]},
                          {"_deleted", gone ? 1 : 0},
                          {"_version", 1}});
  }
  return Json{{"success", true},
              {"changes", Json{{"stores", stores}}},
              {"has_more", Json{{"stores", false}}},
              {"server_timestamp", platform::toIsoUtc(serverTime)},
              {"refused_store_id", ctx.runStore}};
}

}  // namespace

PullRequest readPullRequest(const Json& body) {
  PullRequest out;
  const Json& windows = objectField(body, "last_synced");
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    // null counts as not sent: the table then has no window and is not limited by one.
    if (!isPulled(it.key()) || it.value().is_null()) continue;
    std::optional<int64_t> at = timeOf(it.value());
    if (!at) throw http::unprocessable("The last_synced time of " + it.key() + " is not a valid time.");
    out.lastSynced[it.key()] = *at;
  }
  const Json& cursors = objectField(body, "page_cursor");
  for (auto it = cursors.begin(); it != cursors.end(); ++it) {
    if (!isPulled(it.key()) || it.value().is_null()) continue;
    std::optional<Cursor> cursor = cursorOf(it.value());
    if (!cursor) throw http::unprocessable("The page_cursor of " + it.key() + " needs an updated_at time and an id.");
    out.cursors[it.key()] = *cursor;
  }
  return out;
}

// Starts from the stored columns and sets the four service fields last, so they win over columns
// of the same name.
Json recordView(const StoredRecord& record) {
  Json out = record.data;
  out["id"] = record.id;
  out["_version"] = record.version;
  out["_deleted"] = record.deleted ? 1 : 0;
  out["updated_at"] = platform::toIsoUtc(record.stamp);
  return out;
}

Json pullPage(SyncTransaction& t, const PullContext& ctx, const PullRequest& request) {
  // Read before the first page() call; a time taken after the rows could lie past a record they
  // missed.
  const int64_t serverTime = t.serverTime();
  if (ctx.storeRemoved) return refusedPage(t, ctx, serverTime);

  Json changes = Json::object();
  Json hasMore = Json::object();
  // Shared by the tables in pulledTables order, so early tables can use up a page.
  int budget = ctx.limits.perPage;
  for (const std::string& table : pulledTables()) {
    const bool accountWide = isAccountWide(table);
    if (!accountWide && ctx.runStore.empty()) continue;
    PageQuery q;
    q.table = table;
    auto window = request.lastSynced.find(table);
    if (window != request.lastSynced.end()) q.afterStamp = window->second;
    auto cursor = request.cursors.find(table);
    if (cursor != request.cursors.end()) {
      q.cursorStamp = cursor->second.stamp;
      q.cursorId = cursor->second.id;
    }
    // With the default limits, four full tables of 500 use up the 2000. The next one gets want 0
    // and limit 1: a row found there sets has_more to true while no records go out, so the device
    // still learns that there is more.
    const int want = std::min(ctx.limits.perTable, budget);
    // One row past the page tells whether the table has more.
    q.limit = want + 1;
    std::vector<StoredRecord> rows = t.page(ctx.accountId, accountWide ? std::string() : ctx.runStore, q);
    // A table with nothing new appears in neither changes nor has_more.
    if (rows.empty()) continue;
    // At want 500, 501 rows mean more and the extra one is cut; exactly 500 mean the table is
    // done.
    const bool more = rows.size() > static_cast<size_t>(want);
    if (more) rows.resize(static_cast<size_t>(want));
    hasMore[table] = more;
    if (rows.empty()) continue;
    Json list = Json::array();
    for (const StoredRecord& r : rows) list.push_back(recordView(r));
    changes[table] = std::move(list);
    budget -= want == 0 ? 0 : static_cast<int>(rows.size());
  }
  return Json{{"success", true},
              {"changes", changes},
              {"has_more", hasMore},
              {"server_timestamp", platform::toIsoUtc(serverTime)}};
}

}  // namespace kelvane::cloud::sync
