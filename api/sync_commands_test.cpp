/*
 * Calls the sync commands through the complete command table in the page's role, so grants,
 * permissions and argument checks run along with the handlers. Failures come back as JSON under
 * "error" and are compared as data, not caught. Each test sets the user and the stored rows first,
 * since the outcome depends on both.
 */
#include <gtest/gtest.h>

#include "api/command_table.h"
#include "store/sync_queue.h"
#include "sync/conflicts.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::api {
namespace {

struct SyncCommandsTest : sync::testing::SyncDevice {
  CommandTable table = buildCommandTable();
  // Passes a non-owning pointer to the fixture's API client, so the context must not outlive the
  // fixture.
  CallContext page() { return CallContext{db, Caller::Page, api.get()}; }
};

TEST_F(SyncCommandsTest, ThePageRunsASyncOnceSignedInAndReadsItsOutcome) {
  CallContext ctx = page();
  Json refused = table.call(ctx, "sync.sync", Json{{"manual", true}});
  EXPECT_EQ(refused["error"], (Json{{"code", "unauthenticated"}, {"message", "Sign in to sync."}}));
  // The argument is wrong too, but the sign-in check runs first. The same call after signing in,
  // below, reports invalid_argument.
  EXPECT_EQ(table.call(ctx, "sync.sync", Json{{"manual", "yes"}})["error"]["code"], "unauthenticated");

  db.setCurrentUser(Json{{"id", "u1"}});
  EXPECT_EQ(table.call(ctx, "sync.sync", Json{{"manual", "yes"}})["error"]["code"], "invalid_argument");
  // One queued row is followed through the run: pending 1, pushed 1, then pending 0.
  store::appendQueueRow(db, "customers", "c1", "INSERT", R"({"first_name":"Ada"})", "2026-12-21T07:00:00.000Z");
  EXPECT_EQ(table.call(ctx, "sync.getPendingCount", Json::object()), (Json{{"pending", 1}}));
  acceptAll();
  Json result = table.call(ctx, "sync.sync", Json{{"manual", true}});
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["pushed"], 1);
  EXPECT_EQ(table.call(ctx, "sync.getPendingCount", Json::object()), (Json{{"pending", 0}}));
  EXPECT_EQ(table.call(ctx, "sync.getLastOutcome", Json::object())["outcome"]["success"], true);
}

TEST_F(SyncCommandsTest, AFullResyncNeedsTheDataPermissionAndPullsEveryTableFromTheStart) {
  CallContext ctx = page();
  // Seeds a sync position for products, so the empty last_synced checked at the end shows that the
  // resync ignored it.
  db.execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'products', '2026-12-20 10:00:00')",
             Json::array({sync::testing::kStore}));
  db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}});
  EXPECT_EQ(table.call(ctx, "sync.forceFullResync", Json::object())["error"],
            (Json{{"code", "permission_denied"}, {"message", "You do not have permission to do this (backup_restore_data)"}}));
  // The refusal comes before any request is sent.
  EXPECT_TRUE(http.requests().empty());

  db.setCurrentUser(Json{{"id", "u1"}, {"role", "admin"}});
  Json result = table.call(ctx, "sync.forceFullResync", Json::object());
  EXPECT_EQ(result["success"], true) << result.dump();
  // Must be an ASSERT, since the next line indexes the first body.
  ASSERT_EQ(pullBodies().size(), 1u);
  EXPECT_EQ(pullBodies()[0]["last_synced"], Json::object());
}

TEST_F(SyncCommandsTest, UnresolvedConflictsAreListedByTableAndRecord) {
  CallContext ctx = page();
  sync::recordTerminalConflict(db, {"purchase_order_items", "i1", "quantity_received_exceeds_ordered",
                                    "quantity_received"});
  sync::recordTerminalConflict(db, {"products", "p1", "version_conflict", std::nullopt});
  Json all = table.call(ctx, "sync.getUnresolvedConflicts", Json::object());
  EXPECT_EQ(all["conflicts"].size(), 2u);
  // i2 has no conflict recorded and the products row is in another table, so one of the two
  // conflicts remains.
  Json one = table.call(ctx, "sync.getUnresolvedConflicts",
                        Json{{"table", "purchase_order_items"}, {"recordIds", {"i1", "i2"}}});
  ASSERT_EQ(one["conflicts"].size(), 1u);
  EXPECT_EQ(one["conflicts"][0]["fields"], "quantity_received");
  EXPECT_EQ(table.call(ctx, "sync.getUnresolvedConflicts", Json{{"recordIds", {"i1"}}})["error"],
            (Json{{"code", "invalid_argument"},
                  {"message", "Invalid argument `recordIds` for command sync.getUnresolvedConflicts: needs `table`"}}));
}

}  // namespace
}  // namespace kelvane::api
