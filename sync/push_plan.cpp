/*
 * Turns raw queue rows into the batches a push sends, and turns answers and error texts back into
 * outcomes. Rows enter through queueItemsFrom and are then filtered, merged, ordered and cut.
 * dropOvertakingUpdates needs unmerged rows because it compares item counts with queue row counts:
 * two rows already merged would count as one and be held. cutBatches returns positions, so its
 * vector must keep its order while the ranges are in use. No state is kept between calls, and
 * planAnswer hands back the pointers it was given, so the sent items have to outlive the plan.
 */
#include "sync/push_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"

namespace kelvane::sync {

namespace {

// A missing key, a null or a value of another type gives the fallback. The library's own value()
// would throw on a type mismatch instead.
std::string textOr(const Json& row, const char* key, const std::string& fallback = "") {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Running past the end counts as a failure, so a range need not be checked against the length
// first. The cast is needed because isdigit is undefined for negative char values.
bool digits(const std::string& s, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i)
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// The sale ids a batch's sale movements refer to.
void collectSales(const QueueItem& item, std::unordered_set<std::string>& sales) {
  if (item.table != "stock_movements") return;
  if (textOr(item.payload, "reference_type") != "sale") return;
  std::string ref = textOr(item.payload, "reference_id");
  // An empty reference stays out of the set. Otherwise a backorder movement without a reference,
  // which also reads as "", would match it in settlesOneOf.
  if (!ref.empty()) sales.insert(ref);
}

bool settlesOneOf(const QueueItem& item, const std::unordered_set<std::string>& sales) {
  return item.table == "stock_movements" && textOr(item.payload, "reference_type") == "backorder" &&
         sales.count(textOr(item.payload, "reference_id")) > 0;
}

}  // namespace

std::vector<QueueItem> queueItemsFrom(const Json& rows) {
  std::vector<QueueItem> items;
  items.reserve(rows.size());
  for (const Json& row : rows) {
    QueueItem item;
    item.id = row.value("id", int64_t{0});
    // An item starts out standing for its own row alone; mergeUpdates appends the ids of the rows
    // it absorbs.
    item.queueIds = {item.id};
    item.table = textOr(row, "table_name");
    item.recordId = textOr(row, "record_id");
    item.operation = textOr(row, "operation");
    item.createdAt = textOr(row, "created_at");
    auto retry = row.find("retry_count");
    item.retryCount = retry != row.end() && retry->is_number_integer() ? retry->get<int64_t>() : 0;
    item.lastError = row.value("last_error", Json(nullptr));
    item.nextRetryAt = row.value("next_retry_at", Json(nullptr));
    std::string text = textOr(row, "payload", "{}");
    // With exceptions turned off, broken text parses to a discarded value, which is not an object
    // and so ends as {} on the next line. Valid JSON of another kind, such as [1], takes the same
    // path.
    Json parsed = Json::parse(text, nullptr, false);
    item.payload = parsed.is_object() ? std::move(parsed) : Json::object();
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<QueueItem> orderForPush(std::vector<QueueItem> items) {
  // Products carry a category_id, so a new category goes ahead of the rows that may refer to it. A
  // plain partition could shuffle the rest: rows 1 products, 2 categories, 3 sales must come out
  // as 2, 1, 3.
  std::stable_partition(items.begin(), items.end(), [](const QueueItem& i) { return i.table == "categories"; });
  return items;
}

// The separator keeps different pairs apart: without it "ab" + "c" and "a" + "bc" would share a
// key. The queuedUpdates callback receives keys in exactly this form.
std::string recordKey(const std::string& table, const std::string& recordId) { return table + '\x1f' + recordId; }

std::vector<QueueItem> dropOvertakingUpdates(std::vector<QueueItem> due,
                                             const std::function<int64_t(const std::string&)>& queuedUpdates) {
  std::unordered_map<std::string, int64_t> dueUpdates;
  for (const QueueItem& i : due)
    if (i.operation == "UPDATE") ++dueUpdates[recordKey(i.table, i.recordId)];
  std::unordered_set<std::string> held;
  // The callback is asked once per record with a due UPDATE, and its count has to include the due
  // rows. With 1 due and 2 queued the record is held; with 2 due and 2 queued it goes.
  for (const auto& [key, n] : dueUpdates)
    if (queuedUpdates(key) > n) held.insert(key);
  if (held.empty()) return due;
  // Inserts and deletes of a held record still go, and the remaining rows keep their order.
  std::erase_if(due, [&](const QueueItem& i) {
    return i.operation == "UPDATE" && held.count(recordKey(i.table, i.recordId)) > 0;
  });
  return due;
}

std::vector<QueueItem> mergeUpdates(std::vector<QueueItem> items) {
  std::vector<QueueItem> out;
  out.reserve(items.size());
  std::unordered_map<std::string, size_t> firstUpdate;
  for (QueueItem& item : items) {
    if (item.operation != "UPDATE") {
      out.push_back(std::move(item));
      continue;
    }
    std::string key = recordKey(item.table, item.recordId);
    auto found = firstUpdate.find(key);
    if (found == firstUpdate.end()) {
      // A position is stored rather than a pointer. Items are only appended to out, so the
      // position stays right.
      firstUpdate.emplace(key, out.size());
      out.push_back(std::move(item));
      continue;
    }
    QueueItem& into = out[found->second];
    // Copied before the overlay, which would overwrite it. Versions 2, 3, 4 leave 2 in place. If
    // the first edit has none, a later version is taken over and then kept by the merges after it.
    Json keptVersion = into.payload.contains("_version") ? into.payload["_version"] : Json();
    // Fields are replaced whole at the top level; a nested object is not merged with the earlier
    // one.
    for (auto& [field, value] : item.payload.items()) into.payload[field] = value;
    if (!keptVersion.is_null()) into.payload["_version"] = keptVersion;
    // The merged item keeps the id, creation time and retry fields of the first row; only the id
    // list and the payload grow.
    into.queueIds.insert(into.queueIds.end(), item.queueIds.begin(), item.queueIds.end());
  }
  return out;
}

// The ranges follow each other without gaps and cover each item once; an empty list gives none.
// batchSize must be at least 1, since with 0 a range would be empty and begin would not move.
std::vector<std::pair<size_t, size_t>> cutBatches(const std::vector<QueueItem>& items, size_t batchSize) {
  std::vector<std::pair<size_t, size_t>> batches;
  size_t begin = 0;
  while (begin < items.size()) {
    size_t end = std::min(items.size(), begin + batchSize);
    std::unordered_set<std::string> sales;
    for (size_t i = begin; i < end; ++i) collectSales(items[i], sales);
    if (!sales.empty()) {
      size_t limit = std::min(items.size(), end + kBackorderScanRows);
      for (size_t i = end; i < limit; ++i) {
        if (!settlesOneOf(items[i], sales)) continue;
        // A batch is one unbroken range, so taking row i also takes the rows before it. With end
        // at 50 and a settlement at index 52, end becomes 53 and the scan may now run to index 62.
        end = i + 1;
        limit = std::min(items.size(), end + kBackorderScanRows);
      }
    }
    batches.emplace_back(begin, end);
    begin = end;
  }
  return batches;
}

// Only the shape is checked, not whether month or hour are in range. Text of any other shape is
// returned untouched, which lets cleanForPush pass every string through here.
std::string serviceTime(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 19 || !digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
      s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return s;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return s;
  }
  if (i < s.size() && s[i] == 'Z') ++i;
  // Leftover text means this is not a plain time, so a value ending in +02:00 stays whole. An
  // accepted fraction is cut, not rounded: 07:01:02.999 gives 07:01:02.
  if (i != s.size()) return s;
  std::string out = s.substr(0, 19);
  out[10] = ' ';
  return out;
}

bool isUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // These are the dashes of the 8-4-4-4-12 layout. Hex digits of either case pass, and the
    // version digit is not looked at.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

CleanedItem cleanForPush(const QueueItem& item, const std::optional<Json>& currentVersion) {
  // The cleaning works on a copy, so the queue item keeps its payload as queued.
  Json payload = item.payload;
  for (const char* key : {"_deleted", "_synced", "_synced_at"}) payload.erase(key);
  // Only an UPDATE takes the current version; an INSERT keeps whatever _version its payload holds.
  if (item.operation == "UPDATE" && currentVersion) payload["_version"] = *currentVersion;
  // The text decides, not the field name: any top-level string shaped like a time is rewritten.
  // Strings inside nested objects or arrays are left alone.
  for (auto& [key, value] : payload.items())
    if (value.is_string()) value = serviceTime(value.get<std::string>());

  if (item.table == "products") {
    payload.erase("brand_name");
    payload.erase("supplier_id");
    // A missing or null category passes. Text such as "misc", or a number, holds the whole item
    // back before a change is built.
    auto category = payload.find("category_id");
    if (category != payload.end() && !category->is_null() &&
        !(category->is_string() && isUuid(category->get<std::string>())))
      return CleanedItem{std::nullopt, "Invalid category_id (not a UUID)"};
  } else if (item.table == "stock_batches") {
    payload.erase("selling_price");
    // Only an absent key is filled; a batch_number that is present but null stays null.
    if (item.operation == "INSERT" && !payload.contains("batch_number")) payload["batch_number"] = "Opening Stock";
  }
  // For a merged item this id is its first queue id, the one planAnswer looks for in the answer.
  Json change{{"id", item.id},
              {"table_name", item.table},
              {"record_id", item.recordId},
              {"operation", item.operation},
              {"payload", std::move(payload)},
              {"created_at", item.createdAt},
              {"retry_count", item.retryCount},
              {"last_error", item.lastError},
              {"next_retry_at", item.nextRetryAt}};
  return CleanedItem{std::move(change), std::nullopt};
}

// The match is exact, including case, so "Version_Conflict" is not terminal.
bool isTerminalReason(const std::string& reason) {
  for (const char* r : kTerminalReasons)
    if (reason == r) return true;
  return false;
}

// Only `failed` is read. An answer without that list accepts every sent item, even if it says
// success is false, so the caller has to judge the answer as a whole first.
AnswerPlan planAnswer(const std::vector<const QueueItem*>& sent, const Json& answer) {
  std::unordered_map<int64_t, const QueueItem*> byId;
  for (const QueueItem* item : sent) byId.emplace(item->id, item);
  std::map<int64_t, std::string> failedReasons;
  auto failed = answer.find("failed");
  if (failed != answer.end() && failed->is_array()) {
    for (const Json& entry : *failed) {
      if (!entry.is_object()) continue;
      auto id = entry.find("id");
      if (id == entry.end() || !id->is_number_integer()) continue;
      int64_t qid = id->get<int64_t>();
      // If an id is listed twice, the first entry's reason stands.
      if (!byId.count(qid) || failedReasons.count(qid)) continue;
      failedReasons.emplace(qid, textOr(entry, "reason", "other"));
    }
  }
  AnswerPlan plan;
  // Walking the sent items rather than the map keeps both lists in the order of sending.
  for (const QueueItem* item : sent) {
    auto f = failedReasons.find(item->id);
    if (f == failedReasons.end())
      plan.accepted.push_back(item);
    else
      plan.failed.push_back({item, f->second});
  }
  return plan;
}

std::string canonicaliseReason(const std::string& text) {
  std::string s = platform::trim(text);
  const std::string reported = "[REPORTED] ";
  // The second trim removes spaces left behind the prefix, as in "[REPORTED]  permission_denied".
  // The known reasons are compared exactly, so one stray space would end in "other".
  if (s.rfind(reported, 0) == 0) s = platform::trim(s.substr(reported.size()));
  static const char* known[] = {"forbidden",       "permission_denied", "unsupported_operation",
                                "quantity_received_exceeds_ordered", "version_conflict", "stale_timestamp",
                                "sync_throttled",  "schema_mismatch"};
  for (const char* k : known)
    if (s == k) return s;
  std::string lower = platform::toLowerAscii(s);
  if (lower.rfind("sqlstate", 0) == 0 || lower.find("duplicate entry") != std::string::npos ||
      lower.find("constraint") != std::string::npos)
    return "server_error";
  return "other";
}

// The order of the tests matters. "sync_throttled" gives "throttled" here because that test runs
// before canonicaliseReason, which would return it unchanged.
std::string outcomeReason(const std::string& error) {
  std::string lower = platform::toLowerAscii(error);
  if (lower.rfind("offline", 0) == 0 || lower.find("network") != std::string::npos ||
      lower.find("failed to fetch") != std::string::npos)
    return "network";
  if (lower.rfind("unauthenticated", 0) == 0) return "unauthenticated";
  if (isPushBatchesFailedError(error)) return "batches_failed";
  if (lower.find("throttl") != std::string::npos) return "throttled";
  if (lower == platform::toLowerAscii(kStoreRefusedMessage)) return "store_refused";
  return canonicaliseReason(error);
}

std::string pushBatchesFailedError(int64_t n) {
  return std::to_string(n) + " batch(es) failed to push; will retry automatically";
}

bool isPushBatchesFailedError(const std::string& text) {
  // This has to stay in lower case, since it is compared with lowered text, and in step with the
  // wording of pushBatchesFailedError. The count in front is not checked.
  const std::string tail = " batch(es) failed to push; will retry automatically";
  std::string lower = platform::toLowerAscii(text);
  return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

bool isSilentConflict(const ConflictNoticeEntry& e) {
  return e.reason == "permission_denied" || e.table == "feedback" || e.table == "audit_logs" ||
         (e.table == "sale_items" && e.operation == "UPDATE" && e.reason == "version_conflict");
}

std::vector<std::string> conflictNotices(const std::vector<ConflictNoticeEntry>& notify) {
  // Silent entries are removed before counting: six entries of which one is silent give five
  // separate notices, while six shown ones give the summary. The pointers refer to the caller's
  // list and are used only within this call.
  std::vector<const ConflictNoticeEntry*> shown;
  for (const auto& e : notify)
    if (!isSilentConflict(e)) shown.push_back(&e);
  if (shown.size() > 5)
    return {std::to_string(shown.size()) +
            " changes could not be saved because the records changed since those edits. The server's current "
            "versions were kept."};
  static const std::map<std::string, std::string> things = {
      {"products", "a product"},        {"stock_batches", "a stock batch"},
      {"customers", "a customer"},      {"sales", "a sale"},
      {"categories", "a category"},     {"suppliers", "a supplier"},
      {"expenses", "an expense"},       {"purchase_orders", "a purchase order"},
      {"prescriptions", "a prescription"}, {"users", "a staff account"},
      {"stores", "a store"}};
  std::vector<std::string> out;
  for (const auto* e : shown) {
    auto it = things.find(e->table);
    std::string thing;
    if (it != things.end()) {
      thing = it->second;
    } else {
      // A table without its own wording is named after itself: loyalty_tiers becomes "a loyalty
      // tiers record".
      std::string spaced = e->table;
      std::replace(spaced.begin(), spaced.end(), '_', ' ');
      thing = "a " + spaced + " record";
    }
    out.push_back("A change to " + thing +
                  " could not be saved because the record changed since this edit. The server's current version "
                  "was kept.");
  }
  return out;
}

}  // namespace kelvane::sync
