/*
 * Runs remapForeignKey against a database file and reads the outcome back from the product rows
 * and the sync queue. Products are inserted by plain SQL with a chosen `_synced` flag, while an
 * edit through update() supplies a change that is already pending. The tests cover a remap limited
 * to one store, one across stores, and the refusal of a column the schema does not have.
 */
#include "store/remap.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "store/sync_queue.h"
#include "store/write_path.h"

namespace kelvane::store {
namespace {

struct RemapTest : ::testing::Test {
  platform::TestPlatform platform;
  // Must stay declared after `platform`, whose ports and directory it uses: members are built in
  // this order and destroyed in reverse.
  Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override {
    db.initDatabase();
    db.setActiveStoreId("s1");
  }
  // `store` is Json so that null can make a row without a store.
  void product(const std::string& id, const Json& store, const std::string& category, int synced) {
    db.execute("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES (?, ?, ?, ?, ?)",
               Json::array({id, id, store, category, synced}));
  }
  // The row must exist, because [0] is taken without a check.
  Json field(const std::string& id, const std::string& column) {
    return db.query("SELECT " + column + " FROM products WHERE id = ?", Json::array({id}))[0][column];
  }
  Json queuedFor(const std::string& id) {
    return db.query("SELECT operation, payload FROM _sync_queue WHERE table_name = 'products' AND record_id = ? "
                    "ORDER BY id",
                    Json::array({id}));
  }
};

TEST_F(RemapTest, MovesReferencesOfTheStoreRewritesPayloadsAndRequeuesMovedRows) {
  product("mine-synced", "s1", "cat-old", 1);
  // A null store_id passes the remap's "store_id = ? OR store_id IS NULL", so this row moves along
  // with those of s1, while the s2 row stays.
  product("legacy", nullptr, "cat-old", 1);
  product("theirs", "s2", "cat-old", 1);
  product("unrelated", "s1", "cat-other", 1);
  product("mine-pending", "s1", "cat-old", 1);
  // A pending edit of one product that names the old category.
  update(db, "products", "mine-pending", Json{{"category_id", "cat-old"}, {"selling_price", 4}});

  remapForeignKey(db, "cat-old", "cat-new", {{"products", "category_id"}}, std::string("s1"));

  EXPECT_EQ(field("mine-synced", "category_id"), "cat-new");
  EXPECT_EQ(field("legacy", "category_id"), "cat-new");
  EXPECT_EQ(field("mine-pending", "category_id"), "cat-new");
  EXPECT_EQ(field("theirs", "category_id"), "cat-old");
  EXPECT_EQ(field("theirs", "_synced"), 1);
  EXPECT_EQ(field("unrelated", "_synced"), 1);
  EXPECT_EQ(field("mine-synced", "_synced"), 0);

  // Moved rows without a queue row are queued whole; the pending one keeps
  // its single row, now naming the new category.
  Json synced = queuedFor("mine-synced");
  // ASSERT stops the test here if the queue row is absent, since the next lines index [0].
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0]["operation"], "INSERT");
  EXPECT_EQ(Json::parse(synced[0]["payload"].get<std::string>())["category_id"], "cat-new");
  EXPECT_EQ(queuedFor("legacy").size(), 1u);
  Json pending = queuedFor("mine-pending");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["operation"], "UPDATE");
  EXPECT_EQ(Json::parse(pending[0]["payload"].get<std::string>())["category_id"], "cat-new");
  EXPECT_TRUE(queuedFor("theirs").empty());
  // The pending audit entry's payload mentioned the old id as well.
  EXPECT_TRUE(db.query("SELECT id FROM _sync_queue WHERE instr(payload, 'cat-old') > 0").empty());
}

TEST_F(RemapTest, WithoutAStoreEveryRowMoves) {
  product("a", "s1", "cat-old", 1);
  product("b", "s2", "cat-old", 1);
  remapForeignKey(db, "cat-old", "cat-new", {{"products", "category_id"}});
  EXPECT_EQ(field("a", "category_id"), "cat-new");
  EXPECT_EQ(field("b", "category_id"), "cat-new");
}

TEST_F(RemapTest, ReferencesOutsideTheSchemaAreRefused) {
  product("a", "s1", "cat-old", 1);
  try {
    // "products" is a known table, so it is the column check that refuses. Inside the UPDATE this
    // text would turn the rest of the statement into an SQL comment.
    remapForeignKey(db, "cat-old", "cat-new", {{"products", "category_id = 'x' --"}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_STREQ(e.what(), "Unknown column \"category_id = 'x' --\" in table \"products\"");
  }
  EXPECT_EQ(field("a", "category_id"), "cat-old");
}

}  // namespace
}  // namespace kelvane::store
