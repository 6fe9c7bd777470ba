// The storage's batching seen through pushes and pulls: lookups answered
// from what a push already read or wrote, stamps worked out from the clock
// row it holds, rows written several to a statement.
#include <gtest/gtest.h>

#include <cstdio>

#include "cloud/sync/sync_fixture.h"

namespace kelvane::cloud::testing {
namespace {

struct BatchedPushTest : SyncTest {
  Owner owner;
  Till till;
  void SetUp() override {
    owner = registerOwner();
    till = ownerTill(owner);
  }
  Json pushOk(const std::vector<Json>& changes) {
    http::Response r = push(till, changes);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::vector<std::string> pulledIds(const std::string& table) {
    std::vector<std::string> ids;
    for (const Json& r : pullAll(till, table)) ids.push_back(r["id"]);
    return ids;
  }
};

std::string productId(int n) {
  char id[8];
  std::snprintf(id, sizeof id, "p%03d", n);
  return id;
}

// A push longer than one write statement must keep every row once, give
// each a stamp of its own in the order the rows came (ids are pushed in
// descending order, so equal stamps would pull in id order), answer a
// resend from every receipt, and leave the clock past its last stamp.
TEST_F(BatchedPushTest, ALongPushKeepsEachRowOnceWithItsOwnStampInOrder) {
  constexpr int kRows = 120;
  std::vector<Json> changes;
  std::vector<std::string> expected;
  for (int i = 0; i < kRows; ++i) {
    changes.push_back(change(i + 1, "products", productId(kRows - 1 - i), "INSERT", {{"name", "Item " + std::to_string(i)}}));
    if (i > 0) expected.push_back(productId(kRows - 1 - i));
  }
  // The first row again, edited later in the same push: one record, version 2.
  changes.push_back(change(kRows + 1, "products", productId(kRows - 1), "UPDATE", {{"selling_price", 900}, {"_version", 1}}));
  expected.push_back(productId(kRows - 1));

  Json answer = pushOk(changes);
  EXPECT_EQ(answer["accepted"], kRows + 1);
  EXPECT_EQ(answer["failed"], Json::array());
  EXPECT_EQ(answer["versions"]["products"][productId(kRows - 1)], 2);
  EXPECT_EQ(pulledIds("products"), expected);

  EXPECT_EQ(pushOk(changes), answer);
  EXPECT_EQ(pulledIds("products"), expected);

  pushOk({change(kRows + 2, "products", "late", "INSERT", {{"name", "Late"}})});
  expected.push_back("late");
  EXPECT_EQ(pulledIds("products"), expected);
}

// The second row's name lookup must see the first row, still unwritten when
// it was put.
TEST_F(BatchedPushTest, TwoRowsOfOneNameInOnePushBecomeOneRecord) {
  Json answer = pushOk({change(1, "categories", "c1", "INSERT", {{"name", "Vitamins"}}),
                        change(2, "categories", "c2", "INSERT", {{"name", " vitamins"}}),
                        change(3, "products", "p1", "INSERT", {{"name", "Vitamin C"}, {"category_id", "c2"}})});
  EXPECT_EQ(answer["id_map"], (Json{{"categories", {{"c2", "c1"}}}}));
  EXPECT_EQ(pulledIds("categories"), std::vector<std::string>{"c1"});
  Json products = pullAll(till, "products");
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0]["category_id"], "c1");
}

}  // namespace
}  // namespace kelvane::cloud::testing
