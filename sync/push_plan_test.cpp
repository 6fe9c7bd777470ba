/*
 * Checks the push's planning steps with hand-built queue items and answers, without a database or
 * a service. Small helpers build the items, and most tests walk a table of cases whose failure
 * message names the case. Expected values are compared whole, so an extra payload field or a
 * changed notice text fails a test as surely as a missing one. The tests share no state and can
 * run in any order.
 */
#include "sync/push_plan.h"

#include <gtest/gtest.h>

namespace kelvane::sync {
namespace {

// Builds an item as queueItemsFrom would for a single row, with its own id as the only queue id,
// which the merge test relies on.
QueueItem item(int64_t id, const std::string& table, const std::string& record, const std::string& op,
               Json payload = Json::object()) {
  QueueItem i;
  i.id = id;
  i.queueIds = {id};
  i.table = table;
  i.recordId = record;
  i.operation = op;
  i.payload = std::move(payload);
  return i;
}

// The reference fields are what cutBatches reads: type "sale" opens a group and type "backorder"
// settles it.
QueueItem movement(int64_t id, const std::string& type, const std::string& sale) {
  return item(id, "stock_movements", "m" + std::to_string(id), "INSERT",
              {{"reference_type", type}, {"reference_id", sale}});
}

// Batch lengths are easier to compare than index pairs. They say as much, because the ranges
// follow each other from 0.
std::vector<size_t> sizes(const std::vector<std::pair<size_t, size_t>>& batches) {
  std::vector<size_t> out;
  for (auto [b, e] : batches) out.push_back(e - b);
  return out;
}

// The cases cover the prefix with extra spaces, both ways of spotting database text, and case:
// "Version_Conflict" is not a known reason, while "Duplicate entry" is found in any case.
TEST(CanonicaliseReason, KnownReasonsStandForThemselvesAndTheRestAreGrouped) {
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"version_conflict", "version_conflict"},
      {"[REPORTED]  permission_denied ", "permission_denied"},
      {"sync_throttled", "sync_throttled"},
      {"SQLSTATE[23000]: Integrity", "server_error"},
      {"Duplicate entry 'x' for key", "server_error"},
      {"FOREIGN KEY constraint failed", "server_error"},
      {"Version_Conflict", "other"},
      {"", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicaliseReason(c.text), c.reason) << c.text;
}

// The run's own message constants are used as input, so rewording one so that it no longer matches
// its rule fails here. The "[REPORTED]" case shows that unmatched text falls through to
// canonicaliseReason.
TEST(OutcomeReason, RunErrorsMapToTheirOutcome) {
  struct Case {
    std::string error, reason;
  } cases[] = {
      {kOfflineMessage, "network"},
      {"Failed to fetch (connection refused)", "network"},
      {"A NETWORK hiccup", "network"},
      {kUnauthenticatedMessage, "unauthenticated"},
      {pushBatchesFailedError(2), "batches_failed"},
      {"Too many requests: throttled", "throttled"},
      {kStoreRefusedMessage, "store_refused"},
      {"[REPORTED] stale_timestamp", "stale_timestamp"},
      {"disk full", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeReason(c.error), c.reason) << c.error;
  EXPECT_TRUE(isPushBatchesFailedError("3 batch(es) failed to push; will retry automatically"));
  EXPECT_FALSE(isPushBatchesFailedError("batch failed"));
}

// Rows 1, 3 and 4 edit p1 with another record's edit in between, so merging must work across a
// gap. The name ends as "b" from row 4, the price comes from row 3, and the version stays 2 from
// row 1.
TEST(MergeUpdates, ThreeEditsOfOneRecordBecomeOneUpdateKeepingTheFirstVersion) {
  std::vector<QueueItem> items = {
      item(1, "products", "p1", "UPDATE", {{"name", "a"}, {"_version", 2}}),
      item(2, "customers", "c1", "UPDATE", {{"name", "x"}}),
      item(3, "products", "p1", "UPDATE", {{"selling_price", 5}, {"_version", 3}}),
      item(4, "products", "p1", "UPDATE", {{"name", "b"}, {"_version", 4}}),
      item(5, "products", "p2", "DELETE"),
  };
  std::vector<QueueItem> merged = mergeUpdates(items);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].payload, (Json{{"name", "b"}, {"selling_price", 5}, {"_version", 2}}));
  // All three ids must survive the merge, or the answer could not settle rows 3 and 4.
  EXPECT_EQ(merged[0].queueIds, (std::vector<int64_t>{1, 3, 4}));
  // The customer's edit moves up to second place because the later p1 edits joined the first.
  EXPECT_EQ(merged[1].recordId, "c1");
  EXPECT_EQ(merged[2].operation, "DELETE");
}

TEST(DropOvertakingUpdates, AnUpdateWaitingForItsRetryHoldsBackTheRecordsDueUpdates) {
  std::vector<QueueItem> due = {item(2, "products", "p1", "UPDATE"), item(3, "products", "p2", "UPDATE"),
                                item(4, "products", "p1", "DELETE")};
  // The queue is said to hold two updates of p1 while only one is due, so p1's is held. For p2 one
  // is queued and one is due, so it goes.
  auto queued = [](const std::string& key) { return key == recordKey("products", "p1") ? 2 : 1; };
  std::vector<QueueItem> kept = dropOvertakingUpdates(due, queued);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].recordId, "p2");
  // The delete belongs to the held record p1, yet it stays, because only UPDATE items are dropped.
  EXPECT_EQ(kept[1].operation, "DELETE");
}

// Products come before sales both in the queue and in the result, which a sort by table name would
// also give; the point is that category row 2 overtakes row 1.
TEST(OrderForPush, CategoriesGoFirstAndTheRestKeepQueueOrder) {
  std::vector<QueueItem> ordered = orderForPush({item(1, "products", "p", "INSERT"), item(2, "categories", "c", "INSERT"),
                                                 item(3, "sales", "s", "INSERT")});
  EXPECT_EQ(ordered[0].id, 2);
  EXPECT_EQ(ordered[1].id, 1);
  EXPECT_EQ(ordered[2].id, 3);
}

// Positions are 1-based while the scan uses indexes from 0. Row 61 has index 60, the first one
// outside a scan from 50 to 59, so it stays behind. In the third case row 53 moves the end to 53
// and the scan to index 62, which brings row 62 (index 61) into reach.
TEST(CutBatches, BackorderSettlementsTravelWithTheirSale) {
  struct Case {
    const char* what;
    size_t rows;
    size_t salePos;                        // 1-based position of sale-1's movement
    std::vector<std::pair<size_t, std::string>> backorders;  // position, sale settled
    std::vector<size_t> sizes;
  } cases[] = {
      {"the 50th row is a sale's movement, the 53rd its settlement", 60, 50, {{53, "sale-1"}}, {53, 7}},
      {"a settlement more than 10 rows past the end stays behind", 70, 50, {{61, "sale-1"}}, {50, 20}},
      {"the scan limit moves with the end", 70, 50, {{53, "sale-1"}, {62, "sale-1"}}, {62, 8}},
      {"another sale's settlement does not stretch the batch", 55, 11, {{52, "sale-2"}}, {50, 5}},
  };
  for (const auto& c : cases) {
    std::vector<QueueItem> items;
    // Filler rows may share one record id, since cutting looks only at stock movements.
    for (size_t i = 1; i <= c.rows; ++i) items.push_back(item(static_cast<int64_t>(i), "products", "p", "INSERT"));
    items[c.salePos - 1] = movement(static_cast<int64_t>(c.salePos), "sale", "sale-1");
    for (const auto& [pos, sale] : c.backorders) items[pos - 1] = movement(static_cast<int64_t>(pos), "backorder", sale);
    EXPECT_EQ(sizes(cutBatches(items)), c.sizes) << c.what;
  }
}

TEST(CleanForPush, PayloadsLoseLocalFlagsAndGetServiceTimesAndTableCorrections) {
  struct Case {
    QueueItem in;
    std::optional<Json> version;
    // A JSON null here marks a case that must be held back, which differs from a payload whose
    // category_id is null.
    Json payload;  // null: held back
  } cases[] = {
      {item(1, "customers", "c", "UPDATE",
            {{"name", "A"}, {"_deleted", 0}, {"_synced", 0}, {"_synced_at", "x"}, {"_version", 1},
             {"updated_at", "2026-12-21T07:01:02.345Z"}, {"note", "2026-12-21T07:01:02 is not a time"}}),
       Json(7),
       {{"name", "A"}, {"_version", 7}, {"updated_at", "2026-12-21 07:01:02"},
        {"note", "2026-12-21T07:01:02 is not a time"}}},
      {item(2, "customers", "c", "INSERT", {{"_version", 1}, {"created_at", "2026-12-21T07:01:02"}}), Json(9),
       {{"_version", 1}, {"created_at", "2026-12-21 07:01:02"}}},
      {item(3, "products", "p", "INSERT",
            {{"name", "P"}, {"brand_name", "B"}, {"supplier_id", "s"},
             {"category_id", "0b6c1f0e-3a53-4c1e-9f1a-2f4b8e7d6c5a"}}),
       std::nullopt,
       {{"name", "P"}, {"category_id", "0b6c1f0e-3a53-4c1e-9f1a-2f4b8e7d6c5a"}}},
      {item(4, "products", "p", "INSERT", {{"name", "P"}, {"category_id", "misc"}}), std::nullopt, nullptr},
      {item(5, "products", "p", "UPDATE", {{"category_id", nullptr}}), std::nullopt, {{"category_id", nullptr}}},
      {item(6, "stock_batches", "b", "INSERT", {{"selling_price", 3}, {"quantity", 2}}), std::nullopt,
       {{"quantity", 2}, {"batch_number", "Opening Stock"}}},
      {item(7, "stock_batches", "b", "UPDATE", {{"cost_price", 3}}), std::nullopt, {{"cost_price", 3}}},
  };
  // The first two cases differ in operation: the UPDATE takes version 7 in place of 1, while the
  // INSERT keeps 1 although 9 is offered. The note that merely begins with a time keeps its text.
  for (const auto& c : cases) {
    CleanedItem cleaned = cleanForPush(c.in, c.version);
    if (c.payload.is_null()) {
      EXPECT_EQ(cleaned.heldBack, "Invalid category_id (not a UUID)") << c.in.id;
      EXPECT_FALSE(cleaned.change) << c.in.id;
      continue;
    }
    // Stops the test before an empty optional is read below.
    ASSERT_TRUE(cleaned.change) << c.in.id;
    EXPECT_EQ((*cleaned.change)["payload"], c.payload) << c.in.id;
    EXPECT_EQ((*cleaned.change)["id"], c.in.id);
  }
}

TEST(PlanAnswer, EntriesForRowsNotSentAreIgnored) {
  // The plan points at these two items, so they are named variables rather than temporaries.
  QueueItem a = item(1, "products", "p1", "UPDATE"), b = item(2, "customers", "c1", "INSERT");
  Json answer{{"failed", Json::array({Json{{"id", 2}, {"reason", "invalid"}}, Json{{"id", 99}, {"reason", "x"}},
                                      Json{{"reason", "no id"}}, Json{{"id", "1"}, {"reason", "text id"}}})}};
  AnswerPlan plan = planAnswer({&a, &b}, answer);
  ASSERT_EQ(plan.accepted.size(), 1u);
  // Item 1 counts as accepted although an entry carries the id "1": text is not taken as a number.
  EXPECT_EQ(plan.accepted[0]->id, 1);
  ASSERT_EQ(plan.failed.size(), 1u);
  EXPECT_EQ(plan.failed[0].reason, "invalid");
}

TEST(ConflictNotices, OneWarningEachUpToFiveThenOneSummary) {
  std::string batch =
      "A change to a stock batch could not be saved because the record changed since this edit. The server's "
      "current version was kept.";
  EXPECT_EQ(conflictNotices({{"stock_batches", "UPDATE", "version_conflict"}}), std::vector<std::string>{batch});
  EXPECT_EQ(conflictNotices({{"loyalty_tiers", "UPDATE", "stale_timestamp"}})[0],
            "A change to a loyalty tiers record could not be saved because the record changed since this edit. The "
            "server's current version was kept.");
  // Silent: permission_denied, feedback, audit_logs, sale_items UPDATE version conflicts.
  EXPECT_TRUE(conflictNotices({{"products", "UPDATE", "permission_denied"},
                               {"feedback", "INSERT", "version_conflict"},
                               {"audit_logs", "INSERT", "stale_timestamp"},
                               {"sale_items", "UPDATE", "version_conflict"}})
                  .empty());
  // Six is the smallest count that gives the summary; five would still give separate lines.
  std::vector<ConflictNoticeEntry> six(6, {"products", "UPDATE", "version_conflict"});
  EXPECT_EQ(conflictNotices(six), std::vector<std::string>{
                                      "6 changes could not be saved because the records changed since those edits. "
                                      "The server's current versions were kept."});
}

}  // namespace
}  // namespace kelvane::sync
