/*
 * Checks the counting queries against a fixture database by inserting rows directly and comparing
 * exact results. The queue test fills both the feedback table and the queue, because the count
 * joins the two by record id.
 */
#include "settings/store_counts.h"

#include "settings/test_fixture.h"

namespace kelvane::settings {
namespace {

struct StoreCountsTest : SettingsFixture {
  void queue(const std::string& table, const std::string& id, const std::string& operation) {
    db.execute("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) VALUES (?, ?, ?, '{}', "
               "'2026-01-15T10:00:00.000Z')",
               Json::array({table, id, operation}));
  }
};

TEST_F(StoreCountsTest, TheQueueCountLeavesCrashReportsOut) {
  db.execute("INSERT INTO feedback (id, type, content, fingerprint) VALUES ('crash-1', 'bug', 'x', 'fp-1')");
  // This row and the next each miss one half of the crash report condition: a bug without a
  // fingerprint, and a fingerprint on something other than a bug.
  db.execute("INSERT INTO feedback (id, type, content, fingerprint) VALUES ('note-1', 'bug', 'x', NULL)");
  db.execute("INSERT INTO feedback (id, type, content, fingerprint) VALUES ('idea-1', 'feature', 'x', 'fp-2')");
  queue("feedback", "crash-1", "INSERT");
  queue("feedback", "note-1", "INSERT");
  queue("feedback", "idea-1", "INSERT");
  queue("products", "p1", "INSERT");
  queue("products", "p2", "INSERT");
  queue("products", "p1", "UPDATE");
  // Six rows are queued and one is left out. The breakdown below has no such filter, so its counts
  // add up to 6.
  EXPECT_EQ(getSyncQueueCount(db), 5);  // all but the crash report
  EXPECT_EQ(getSyncQueueBreakdown(db),
            (Json::array({Json{{"table_name", "feedback"}, {"operation", "INSERT"}, {"count", 3}},
                          Json{{"table_name", "products"}, {"operation", "INSERT"}, {"count", 2}},
                          Json{{"table_name", "products"}, {"operation", "UPDATE"}, {"count", 1}}})));
}

TEST_F(StoreCountsTest, RecordsCountProductsAndSalesAndTablesAreLookedUpByName) {
  EXPECT_EQ(getTotalRecordCount(db), 0);
  // The product is marked deleted and still counts, giving 1 + 1 = 2.
  db.execute("INSERT INTO products (id, name, _deleted) VALUES ('p1', 'a', 1)");
  db.execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s1', 'TXN-1', 10, 10)");
  EXPECT_EQ(getTotalRecordCount(db), 2);
  EXPECT_TRUE(checkIfTableExists(db, "users"));
  // The whole text is taken as a name that matches no table, and the repeated lookup shows that
  // users still exists.
  EXPECT_FALSE(checkIfTableExists(db, "users; DROP TABLE users"));
  EXPECT_TRUE(checkIfTableExists(db, "users"));
}

}  // namespace
}  // namespace kelvane::settings
