/*
 * Exercises the rule that turns a batch's movements into its stored quantity, both through the
 * write path's hook and by direct calls. The fixture seeds batches and movements with plain SQL,
 * which leaves the quantity exactly as given; store::insert and store::softDelete then make the
 * tested change and run the hook. The batch row, the sync queue and the audit log show what was
 * written. The rule must be registered before the first movement goes through the write path.
 */
#include "inventory/batch_quantity.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "platform/fakes/fakes.h"
#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

using store::Json;

struct BatchQuantityTest : ::testing::Test {
  platform::TestPlatform platform;
  // Declared after platform because its initializer uses the platform's ports and directory, and
  // members are built in the order they are declared.
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override {
    inventory::registerWriteRules();
    db.initDatabase();
    db.setActiveStoreId("s1");
  }

  // A synced batch holding `quantity`, with synced movements of `ledger`.
  void makeBatch(const std::string& id, int64_t quantity, const std::vector<int64_t>& ledger = {},
                 const std::string& store = "s1") {
    // Direct SQL skips the after-write hook and the sync queue, so quantity and ledger may
    // disagree on purpose. A quantity of 12 over a ledger of {5} makes a carve-out, because 12 is
    // more than the 5 that came in.
    db.execute("INSERT INTO stock_batches (id, product_id, quantity, store_id, _synced) VALUES (?, 'p1', ?, ?, 1)",
               Json::array({id, quantity, store}));
    int n = 0;
    for (int64_t q : ledger)
      db.execute("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, store_id, "
                 "_synced) VALUES (?, ?, 'p1', 'purchase', ?, ?, 1)",
                 Json::array({id + "-m" + std::to_string(n++), id, q, store}));
  }
  std::string move(const std::string& batch, int64_t quantity) {
    return store::insert(db, "stock_movements",
                         Json{{"stock_batch_id", batch}, {"product_id", "p1"}, {"movement_type", "adjustment"},
                              {"quantity", quantity}});
  }
  int64_t quantityOf(const std::string& batch) {
    return db.query("SELECT quantity FROM stock_batches WHERE id = ?", Json::array({batch}))[0]["quantity"];
  }
  Json queue() { return db.query("SELECT table_name, operation, payload FROM _sync_queue ORDER BY id"); }
  Json queueOf(const std::string& table) {
    Json out = Json::array();
    for (const Json& r : queue())
      if (r["table_name"] == table) out.push_back(r);
    return out;
  }
};

TEST(MovementChange, InboundCountsOnlyPositiveQuantitiesAndDeletingNegates) {
  struct Case {
    int64_t quantity;
    bool deleting;
    int64_t delta, inbound;
  };
  // Deleting +5 takes back both 5 on hand and 5 inbound, while deleting -3 gives 3 back and leaves
  // inbound alone, since a negative movement never added to it.
  for (const Case& c : std::vector<Case>{{5, false, 5, 5}, {-3, false, -3, 0}, {5, true, -5, -5}, {-3, true, 3, 0},
                                         {0, false, 0, 0}}) {
    StockChange change = movementChange(c.quantity, c.deleting);
    EXPECT_EQ(change.delta, c.delta) << c.quantity << " " << c.deleting;
    EXPECT_EQ(change.inbound, c.inbound) << c.quantity << " " << c.deleting;
  }
}

TEST_F(BatchQuantityTest, MovementSetsTheBatchByTheRuleAndQueuesBoth) {
  struct Case {
    const char* what;
    int64_t stored;
    std::vector<int64_t> ledger;
    int64_t movement;
    int64_t expected;
  };
  // The fourth case tells the ledger rule from a plain addition: 4 - 6 + 3 = 1, where 0 + 3 would
  // give 3. The seventh does the reverse: 12 exceeds the 5 inbound, so the result is 12 - 2 = 10
  // and not the ledger's 5 - 2 = 3.
  std::vector<Case> cases = {
      {"ledger batch gains", 10, {10}, 5, 15},
      {"ledger batch loses", 10, {10}, -4, 6},
      {"ledger batch oversold stops at 0", 3, {3}, -5, 0},
      {"ledger batch already below: follows the ledger", 0, {4, -6}, 3, 1},
      {"carve-out loses", 10, {}, -3, 7},
      {"carve-out gains", 10, {}, 5, 15},
      {"carve-out beyond its part of the ledger", 12, {5}, -2, 10},
      {"carve-out oversold stops at 0", 2, {}, -5, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.execute("DELETE FROM _sync_queue");
    std::string batch = "b" + std::to_string(n++);
    makeBatch(batch, c.stored, c.ledger);
    move(batch, c.movement);
    EXPECT_EQ(quantityOf(batch), c.expected);
    Json queued = queue();
    // The movement's INSERT (with its audit entry), then the batch's UPDATE.
    ASSERT_EQ(queueOf("stock_movements").size(), 1u);
    Json batchRows = queueOf("stock_batches");
    ASSERT_EQ(batchRows.size(), 1u);
    EXPECT_EQ(batchRows[0]["operation"], "UPDATE");
    EXPECT_EQ(Json::parse(batchRows[0]["payload"].get<std::string>())["quantity"], c.expected);
  }
}

// Four movements leave the batch alone for different reasons: a quantity of 0, a row already
// deleted when inserted, no batch id, and a batch id that does not exist. Each is still queued
// itself, hence the count of 4.
TEST_F(BatchQuantityTest, UnchangedQuantityWritesNoBatchUpdate) {
  makeBatch("b1", 4, {4});
  move("b1", 0);
  store::insert(db, "stock_movements",
                Json{{"stock_batch_id", "b1"}, {"product_id", "p1"}, {"movement_type", "sale"}, {"quantity", -2},
                     {"_deleted", 1}});
  store::insert(db, "stock_movements", Json{{"product_id", "p1"}, {"movement_type", "sale"}, {"quantity", -2}});
  move("missing-batch", 7);
  EXPECT_EQ(quantityOf("b1"), 4);
  EXPECT_EQ(queueOf("stock_movements").size(), 4u);
  EXPECT_TRUE(queueOf("stock_batches").empty());
}

TEST_F(BatchQuantityTest, SoftDeletingAMovementReversesIt) {
  makeBatch("ledger", 10, {10});
  makeBatch("carved", 10);
  std::string a = move("ledger", 5);
  std::string b = move("carved", -3);
  ASSERT_EQ(quantityOf("ledger"), 15);
  ASSERT_EQ(quantityOf("carved"), 7);
  // On deletion the stored 15 is compared with inbound 10 - (-5) = 15, so the batch still counts
  // as a ledger batch and drops to the ledger's 10. The carved batch has no inbound at all and
  // gets 7 + 3 = 10.
  store::softDelete(db, "stock_movements", a);
  store::softDelete(db, "stock_movements", b);
  EXPECT_EQ(quantityOf("ledger"), 10);
  EXPECT_EQ(quantityOf("carved"), 10);
  // Deleting again changes nothing: the movement no longer counts.
  store::softDelete(db, "stock_movements", a);
  EXPECT_EQ(quantityOf("ledger"), 10);
  // The batch's two updates collapsed into its one pending UPDATE row.
  Json batchRows = queueOf("stock_batches");
  ASSERT_EQ(batchRows.size(), 2u);
  EXPECT_EQ(Json::parse(batchRows[0]["payload"].get<std::string>())["quantity"], 10);
}

TEST_F(BatchQuantityTest, MovementIntoAnotherStoresBatchIsRefusedWhole) {
  makeBatch("theirs", 10, {10}, "s2");
  try {
    move("theirs", 5);
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Conflict);
    EXPECT_STREQ(e.what(), "Cannot modify a record owned by a different store");
  }
  EXPECT_EQ(quantityOf("theirs"), 10);
  // The one row left is the movement makeBatch seeded; the refused one of 5 is gone.
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM stock_movements WHERE stock_batch_id = 'theirs'")[0]["n"], 1);
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(db.query("SELECT * FROM audit_logs").empty());
}

// Inside a business transaction the refused movement must not stay behind
// when the caller catches the refusal and commits the rest.
TEST_F(BatchQuantityTest, RefusedMovementInsideCallersTransactionIsUndoneAlone) {
  makeBatch("theirs", 10, {10}, "s2");
  makeBatch("mine", 10, {10});
  // EXPECT_THROW catches the refusal inside the callback, so the outer transaction goes on to
  // commit the movement into the other batch.
  db.transaction([&] {
    move("mine", 1);
    EXPECT_THROW(move("theirs", 5), Error);
  });
  EXPECT_EQ(quantityOf("mine"), 11);
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM stock_movements WHERE stock_batch_id = 'theirs'")[0]["n"], 1);
  EXPECT_EQ(queueOf("stock_movements").size(), 1u);
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM audit_logs")[0]["n"], 2);  // the good movement and its batch
}

// For a batch that only ever gained stock through movements, the rule must
// agree with the plain model: the sum of live movements, floored at 0.
TEST(OnHandFromLog, SumsTheLogFlooredAtZeroAndSaturatesInsteadOfWrapping) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::vector<int64_t> quantities;
    int64_t onHand;
  };
  // The floor applies to the final sum and not to each step: 2 - 3 + 1 gives 0, while flooring
  // after the second entry would leave 1. A saturated negative sum ends as 0 as well.
  for (const Case& c : std::vector<Case>{
           {"empty log", {}, 0},
           {"received then sold", {10, -3, -2}, 5},
           {"sold more than received", {2, -5}, 0},
           {"an owed write-back returns the ledger to zero", {2, -3, 1}, 0},
           // Wrapping would have turned this stock into a negative sum, shown as 0.
           {"sum past the int64 range", {kMax, 5}, kMax},
           {"negative sum past the int64 range", {std::numeric_limits<int64_t>::min(), -5}, 0},
       })
    EXPECT_EQ(onHandFromLog(c.quantities), c.onHand) << c.name;
}

TEST_F(BatchQuantityTest, LedgerBatchFollowsTheModelThroughRandomWritesAndDeletes) {
  // Starting from 0 with an empty ledger keeps the batch from becoming a carve-out, because the
  // stored figure can then never exceed the sum of its positive movements.
  makeBatch("b1", 0);
  std::mt19937 rng(1234);
  std::vector<std::pair<std::string, int64_t>> live;
  for (int step = 0; step < 200; ++step) {
    if (!live.empty() && rng() % 3 == 0) {
      size_t pick = rng() % live.size();
      store::softDelete(db, "stock_movements", live[pick].first);
      live.erase(live.begin() + static_cast<long>(pick));
    } else {
      // Gives -10 to 10. The cast comes before the subtraction because the generator's result is
      // unsigned and would wrap below zero.
      int64_t q = static_cast<int64_t>(rng() % 21) - 10;
      live.emplace_back(move("b1", q), q);
    }
    int64_t sum = 0;
    std::vector<int64_t> log;
    for (auto& [id, q] : live) {
      sum += q;
      log.push_back(q);
    }
    ASSERT_EQ(quantityOf("b1"), std::max<int64_t>(0, sum)) << "step " << step;
    // The integrity check's reference figure agrees with what the rule stored.
    ASSERT_EQ(onHandFromLog(log), quantityOf("b1")) << "step " << step;
  }
}

TEST_F(BatchQuantityTest, ResolveReadsWithoutWritingAndSkipsMissingBatches) {
  makeBatch("carved", 12, {5});
  // An empty change asks for the state as it stands: 12 is above the inbound 5, so the batch is a
  // carve-out and keeps 12 + 0.
  auto resolved = resolveBatchQuantity(db, "carved", StockChange{});
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->stored, 12);
  EXPECT_TRUE(resolved->carveOut);
  EXPECT_EQ(resolved->quantity, 12);
  EXPECT_FALSE(resolveBatchQuantity(db, "nope", StockChange{3, 3}).has_value());
}

TEST_F(BatchQuantityTest, RecomputeWritesPlainlyWithoutQueueOrAudit) {
  makeBatch("b1", 0);
  makeBatch("b2", 9, {9});
  // Movements that arrived by pull: written directly, batch not yet refreshed.
  db.execute("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, _synced) "
             "VALUES ('pulled', 'b1', 'p1', 'purchase', 8, 1)");
  // b1 goes from 0 to its ledger's 8. b2's ledger already gives 9, so it needs no update, and the
  // missing batch is skipped without an error.
  recomputeBatchQuantities(db, {{"b1", movementChange(8)}, {"b2", StockChange{}}, {"gone", movementChange(1)}});
  EXPECT_EQ(quantityOf("b1"), 8);
  EXPECT_EQ(quantityOf("b2"), 9);
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(db.query("SELECT * FROM audit_logs").empty());
}

}  // namespace
}  // namespace kelvane::inventory
