// Suppliers with their debts, payments against those debts, and requested
// products merging repeat requests.
#include <gtest/gtest.h>

#include "procurement/procurement_fixture.h"
#include "procurement/requested_products.h"
#include "procurement/suppliers.h"

namespace kelvane::procurement::testing {
namespace {

// supplier() goes through createSupplier, so its name rules apply, while order() writes the row
// directly and can set up payment states without running a purchase.
struct SuppliersTest : ProcurementTest {
  std::string supplier(const std::string& name) { return createSupplier(db, kStore, Json{{"name", name}}); }
  // An order of `total` for the supplier, written as a saved order stores it.
  std::string order(const std::string& supplierId, double total, const std::string& paymentStatus, double paid) {
    // Successive orders a second apart get different order_date values, which gives the payment
    // test an oldest order to start from.
    platform.clock.advance(1000);
    return store::insert(db, "purchase_orders",
                         Json{{"supplier_id", supplierId},
                              {"status", "received"},
                              {"total_amount", total},
                              {"payment_status", paymentStatus},
                              {"amount_paid", paid},
                              {"order_date", store::isoNow(db)}});
  }
};

TEST_F(SuppliersTest, ASupplierOwedOnUnpaidOrdersCannotBeDeletedUntilPaid) {
  std::string s = supplier("Emzor");
  std::string first = order(s, 50000, "partial", 10000);
  std::string second = order(s, 20000, "unpaid", 0);
  order(s, 30000, "paid", 30000);
  // Owed is total less paid, summed over the orders: 50000 - 10000, plus 20000 - 0, plus 30000 -
  // 30000, makes 60000.
  EXPECT_EQ(getSupplierOutstandingBalance(db, kStore, s), 60000);
  Json row = getSuppliers(db, kStore)[0];
  EXPECT_EQ(row["total_debt"], 60000.0);
  EXPECT_EQ(row["total_orders"], 3);
  // Order value counts full totals whatever was paid: 50000 + 20000 + 30000.
  EXPECT_EQ(row["total_value"], 100000.0);
  EXPECT_EQ(row["hasDebt"], true);
  // The supplier was created with a name alone, so this is the value read back when no terms were
  // given.
  EXPECT_EQ(row["paymentTerms"], "30 days");

  expectError([&] { deleteSupplier(db, kStore, s); }, ErrorCode::Conflict, kSupplierStillOwed);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM suppliers WHERE _deleted = 0"), 1);

  // A payment spreads over the oldest unpaid orders first.
  PaymentOutcome paid = recordSupplierPayment(db, kStore, {s, 45000});
  // 45000 first closes the 40000 left on the older order, then puts 5000 on the newer one. Two
  // orders are touched, so there are two payments, and 60000 - 45000 leaves 15000 owed.
  EXPECT_EQ(paid.paymentIds.size(), 2u);
  EXPECT_EQ(paid.balance, 15000);
  // rowid order is insertion order here, so orders[0] is `first` whatever the ids look like.
  Json orders = db.query("SELECT id, amount_paid, payment_status FROM purchase_orders WHERE id IN (?, ?) ORDER BY rowid",
                         Json::array({first, second}));
  EXPECT_EQ(orders[0]["payment_status"], "paid");
  EXPECT_EQ(orders[0]["amount_paid"], 50000.0);
  EXPECT_EQ(orders[1]["payment_status"], "partial");
  EXPECT_EQ(orders[1]["amount_paid"], 5000.0);
  EXPECT_EQ(getSupplierPayments(db, kStore, s).size(), 2u);

  // Compared after both refusals, to show that a rejected payment leaves the data as it was.
  const std::string before = footprint();
  // One hundredth over the balance is refused, while exactly 15000 is accepted further down.
  expectError([&] { recordSupplierPayment(db, kStore, {s, 15000.01}); }, ErrorCode::InvalidArgument,
              "The payment is more than the 15000.00 owed");
  expectError([&] { recordSupplierPayment(db, kStore, {s, 0}); }, ErrorCode::InvalidArgument,
              "Enter a payment amount above 0");
  EXPECT_EQ(footprint(), before);

  // This order exists but belongs to another supplier, so naming it in a payment for `s` is
  // answered as not found.
  std::string elsewhere = order(supplier("Other"), 1000, "unpaid", 0);
  expectError([&] { recordSupplierPayment(db, kStore, {s, 100, elsewhere}); }, ErrorCode::NotFound,
              "Purchase order not found");
  // The second order had 20000 - 5000 = 15000 left, so this clears the debt and the delete refused
  // above now goes through. The row is marked deleted, not removed.
  recordSupplierPayment(db, kStore, {s, 15000, second});
  deleteSupplier(db, kStore, s);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM suppliers WHERE id = ? AND _deleted = 1", Json::array({s})), 1);
}

TEST_F(SuppliersTest, NamesAreUniqueInAStoreIgnoringCaseAndRatingsStayWithinZeroToFive) {
  std::string a = supplier("Global Distributors");
  std::string b = supplier("Medi Supply");
  expectError([&] { updateSupplier(db, kStore, b, Json{{"name", "global DISTRIBUTORS"}}); }, ErrorCode::Conflict,
              "A supplier with the name \"global DISTRIBUTORS\" already exists.");
  // Outer spaces are trimmed before the comparison, and the message quotes the trimmed name in the
  // caller's own case.
  expectError([&] { supplier(" GLOBAL distributors "); }, ErrorCode::Conflict,
              "A supplier with the name \"GLOBAL distributors\" already exists.");
  expectError([&] { supplier("   "); }, ErrorCode::InvalidArgument, "Please fill in the supplier name");
  updateSupplier(db, kStore, a, Json{{"name", "Global distributors"}});  // its own name in another case
  // Out-of-range ratings are clamped, not refused: 7 becomes 5 and -1 becomes 0.
  EXPECT_EQ(updateSupplierRating(db, kStore, a, 7), 5);
  EXPECT_EQ(updateSupplierRating(db, kStore, a, -1), 0);
  // Another store may have a supplier of the same name.
  db.setActiveStoreId(std::string(kOtherStore));
  EXPECT_NO_THROW(createSupplier(db, kOtherStore, Json{{"name", "Medi Supply"}}));
  // `a` lives in the first store, so from this one it is reported as missing.
  expectError([&] { updateSupplier(db, kOtherStore, a, Json{{"phone", "1"}}); }, ErrorCode::NotFound,
              kSupplierNotFound);
}

TEST_F(SuppliersTest, RepeatRequestsForAProductJoinTheFirst) {
  LoggedRequest first = logRequestedProduct(db, kStore, {"Vitamin C 1000mg", "Ada Obi", 2, "Brand X"});
  LoggedRequest again = logRequestedProduct(db, kStore, {"vitamin c 1000MG", "ada obi", 3, "urgent"});
  logRequestedProduct(db, kStore, {"Zinc", std::nullopt, 1, std::nullopt});
  EXPECT_TRUE(again.merged);
  EXPECT_EQ(again.id, first.id);
  Json rows = getRequestedProducts(db, kStore, "pending");
  ASSERT_EQ(rows.size(), 2u);
  // The merge adds the quantities, 2 + 3, keeps the first spelling of the customer and joins the
  // notes with a bar.
  EXPECT_EQ(rows[0]["request_count"], 2);
  EXPECT_EQ(rows[0]["quantity"], 5);
  EXPECT_EQ(rows[0]["requested_by_customer"], "Ada Obi");
  EXPECT_EQ(rows[0]["notes"], "Brand X | urgent");
  markRequestedProductAsOrdered(db, kStore, first.id);
  EXPECT_EQ(getRequestedProducts(db, kStore, "pending").size(), 1u);
  EXPECT_EQ(getRequestedProducts(db, kStore, "all").size(), 2u);
  // An ordered request is done with; asking again starts a new one.
  EXPECT_FALSE(logRequestedProduct(db, kStore, {"Vitamin C 1000mg"}).merged);
  expectError([&] { logRequestedProduct(db, kStore, {"  "}); }, ErrorCode::InvalidArgument, "Product name is required");
}

}  // namespace
}  // namespace kelvane::procurement::testing
