// Receiving purchase orders into stock: batches and movements per delivery,
// owed units paid back oldest sale first and those sales re-costed, the
// order's states, and refusals that leave every table as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "inventory/batches.h"
#include "procurement/backorders.h"
#include "procurement/order_math.h"
#include "procurement/order_reads.h"
#include "procurement/procurement_fixture.h"

namespace kelvane::procurement::testing {
namespace {

// Adds two direct table reads to the procurement fixture, so that the tests check stored rows as
// well as what the functions return.
struct ReceivingTest : ProcurementTest {
  // Rowid order is insertion order here, so a batch seeded by the test is at index 0 and the one
  // its receipt creates is at index 1. Exactly four columns are selected because some tests
  // compare the whole row with a JSON object; another column here would break those comparisons.
  Json batchesOf(const std::string& productId) {
    return db.query("SELECT batch_number, expiry_date, quantity, cost_price FROM stock_batches WHERE product_id = ? "
                    "ORDER BY rowid",
                    Json::array({productId}));
  }
  // Takes the first row without an ORDER BY, so it suits a sale with a single item. The figure is
  // the cost per unit averaged over the units sold, which is why settling part of a sale moves it
  // by a fraction.
  double saleCost(const std::string& saleId) {
    return db.query("SELECT cost_price FROM sale_items WHERE sale_id = ?", Json::array({saleId}))[0]["cost_price"];
  }
};

// Follows one receipt through every table it touches. With 5 on the shelf and 8 sold, 3 units are
// owed; a carton of 12 pays those back and leaves 9.
TEST_F(ReceivingTest, ACartonReceivedAfterAnOwedSaleSettlesTheOwedUnitsAndTheRestGoesOnTheShelf) {
  cartonProduct("p1", 12);
  batch("b1", "p1", 5, std::nullopt, 10);
  sellOwed("s1", "p1", 8, 10);
  EXPECT_EQ(getSaleStockReconciliation(db, kStore, "s1")["status"], "open");

  // A carton at 144 holds 12 units, so a unit costs 12. That differs from the 10 the sale was
  // costed at, so the re-costing shows in the sale's figure.
  std::string order = sentOrder({{"p1", 1}}, 144);
  std::string item = lines(order)[0]["id"];
  // The fields are positional: line, bulk quantity, cost, selling price, lot, expiry. With the
  // cost left empty, the batch takes its cost from the order line, 144 ÷ 12.
  ReceiptOutcome out = receivePurchaseOrder(db, kStore, order, {{item, 1, std::nullopt, std::nullopt, "LOT-7", "2027-06-30"}});

  EXPECT_EQ(out.result, "received");
  EXPECT_EQ(out.unitsReceived, 12);
  EXPECT_EQ(out.unitsSettled, 3);
  EXPECT_EQ(batchesOf("p1")[1], Json::parse(R"({"batch_number":"LOT-7","expiry_date":"2027-06-30","quantity":9,
                                               "cost_price":12.0})"));
  // Settling adds to the record instead of erasing the debt: the sale still reports 3 units
  // originally owed, beside the 3 settled and the order that paid them.
  Json rec = getSaleStockReconciliation(db, kStore, "s1");
  EXPECT_EQ(rec["status"], "settled");
  EXPECT_EQ(rec["originallyOwed"], 3.0);
  EXPECT_EQ(rec["settled"], 3.0);
  ASSERT_EQ(rec["settlements"].size(), 1u);
  EXPECT_EQ(rec["settlements"][0]["orderId"], order);
  EXPECT_EQ(rec["settlements"][0]["unitCost"], 12.0);
  // The 3 owed units cost 12 instead of 10: 10 + 3 × 2 ÷ 8.
  EXPECT_DOUBLE_EQ(saleCost("s1"), 10.75);
  EXPECT_EQ(batchesOutOfStep(), 0);
  EXPECT_TRUE(getOutstandingBackorders(db, kStore, std::nullopt).empty());
  EXPECT_EQ(status(order), "received");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_orders WHERE received_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'RECEIVE_PO' AND record_id = ?",
                  Json::array({order})),
            1);
  // Every row the receipt wrote is queued for sync.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT record_id) AS n FROM _sync_queue WHERE table_name IN ('stock_batches', 'stock_movements') "
                  "AND record_id IN (SELECT id FROM stock_batches WHERE batch_number = 'LOT-7' UNION "
                  "SELECT id FROM stock_movements WHERE reference_id IN (?, 's1') AND movement_type <> 'sale')",
                  Json::array({order})),
            4);  // the batch, its purchase, the settlement, and the sale's own backorder row
}

// No receipt runs on this device: the settlement arrives as a synced row, so the sale's cost has
// to be brought up to date from the pull. 10 sold against 6 in stock leaves 4 owed.
TEST_F(ReceivingTest, ASettlementPulledFromAnotherDeviceRecostsTheSaleItPaysBack) {
  cartonProduct("p1", 1);
  batch("b1", "p1", 6, std::nullopt, 100);
  sellOwed("s1", "p1", 10, 100);
  // The other device received at 120 and settled all 4 owed units.
  Json pulled = Json::array({Json{{"id", "pulled-1"}, {"stock_batch_id", "b1"}, {"product_id", "p1"},
                                  {"movement_type", "adjustment"}, {"quantity", -4}, {"unit_cost", 120},
                                  {"reference_type", "backorder_settlement"}, {"reference_id", "s1"},
                                  {"store_id", kStore}, {"_synced", 1}}});
  // The row has to be in the table as well as in the pulled list. The list points to the sale to
  // look at, and the cost is worked out from stored movements, as the second call below shows by
  // passing no movements and still reaching 108. The quantity is negative because a settlement
  // takes units out of a batch.
  db.execute("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
             "reference_type, reference_id, store_id, _synced) VALUES ('pulled-1', 'b1', 'p1', 'adjustment', -4, "
             "120, 'backorder_settlement', 's1', ?, 1)",
             Json::array({kStore}));
  EXPECT_EQ(recostSalesTouchedByPull(db, kStore, pulled, Json::array()), 1);
  EXPECT_DOUBLE_EQ(saleCost("s1"), 108);  // 100 + 4 × 20 ÷ 10
  // A pulled sale item of that sale is re-costed the same way; unrelated rows are not.
  db.execute("UPDATE sale_items SET cost_price = 100");
  // The cost was put back to 100 first, so reaching 108 again proves that this call did the work.
  // The row for the sale named other matches nothing stored and adds nothing to the count.
  EXPECT_EQ(recostSalesTouchedByPull(db, kStore, Json::array(),
                                     Json::array({Json{{"sale_id", "s1"}, {"product_id", "p1"}},
                                                  Json{{"sale_id", "other"}, {"product_id", "p1"}}})),
            1);
  EXPECT_DOUBLE_EQ(saleCost("s1"), 108);
}

// 10 cartons of 12 arrive as 4 and then 6, giving batches of 48 and 72 units. A second delivery of
// the same line makes its own batch and does not top up the first.
TEST_F(ReceivingTest, APartialThenAFinalReceiptMovesTheOrderThroughItsStates) {
  cartonProduct("p1", 12);
  std::string order = sentOrder({{"p1", 10}});
  std::string item = lines(order)[0]["id"];
  EXPECT_EQ(status(order), "sent");

  EXPECT_EQ(receivePurchaseOrder(db, kStore, order, {{item, 4}}).result, "partially_received");
  EXPECT_EQ(status(order), "partially_received");
  // The line counts bulk units, so this is 4 cartons, while the batch made from them holds 48 base
  // units.
  EXPECT_EQ(lines(order)[0]["quantity_received"], 4);
  // The receipt time is stamped when the order is complete, so a partial delivery leaves it null.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_orders WHERE received_at IS NOT NULL"), 0);

  EXPECT_EQ(receivePurchaseOrder(db, kStore, order, {}).result, "received");  // the balance, unlisted
  Json batches = batchesOf("p1");
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0]["quantity"], 48);
  EXPECT_EQ(batches[1]["quantity"], 72);
  // No lot number was typed, so the batch number falls back to one taken from the order's id.
  EXPECT_EQ(batches[0]["batch_number"], orderIdHead(order));
  EXPECT_EQ(batches[0]["cost_price"], 10.0);
  EXPECT_EQ(status(order), "received");

  std::string before = footprint();
  // One more carton would exceed the outstanding 0, yet the answer is a result and not an error:
  // the order's state is judged before its lines. Sending a finished receipt again is therefore
  // harmless to the tables.
  EXPECT_EQ(receivePurchaseOrder(db, kStore, order, {{item, 1}}).result, "already_received");
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(batchesOutOfStep(), 0);
}

TEST_F(ReceivingTest, CartonsAreConvertedWithThePackagingAtReceiptAndTheTypedCostWins) {
  // Both costs are per base unit. In the first case 1,200 ÷ 12 gives 100; in the second the typed
  // 95 replaces it; in the third the carton now holds 10, so 2 cartons make 20 units at 1,200 ÷ 10
  // = 120. Without a typed cost the delivery is worth 2,400 under either packaging.
  struct Case {
    int64_t unitsPerBulkAtReceipt;
    std::optional<double> typedCost;
    int64_t units;
    double batchCost;
  };
  // Ordered: 2 cartons of 12 at 1,200 a carton.
  for (const Case& c : {Case{12, std::nullopt, 24, 100}, Case{12, 95, 24, 95}, Case{10, std::nullopt, 20, 120}}) {
    cartonProduct("p1", 12);
    std::string order = sentOrder({{"p1", 2}}, 1200);
    // The packaging changes after the order is raised, which separates the two possible sources.
    // Had the receipt used the 12 from ordering time, the last case would give 24 units at 100.
    db.execute("UPDATE products SET units_per_bulk = ? WHERE id = 'p1'", Json::array({c.unitsPerBulkAtReceipt}));
    std::string item = lines(order)[0]["id"];
    receivePurchaseOrder(db, kStore, order, {{item, 2, c.typedCost}});
    Json batch = batchesOf("p1")[0];
    EXPECT_EQ(batch["quantity"], c.units);
    EXPECT_EQ(batch["cost_price"], c.batchCost);
    // Each round reuses the id p1 and reads batch 0, so the previous round's rows must go.
    // Movements are deleted before batches and products so that no movement is left pointing at a
    // deleted row.
    db.execute("DELETE FROM stock_movements");
    db.execute("DELETE FROM stock_batches");
    db.execute("DELETE FROM products");
  }
}

// The sales owe 4 and 3 units and the carton brings 5: the first sale gets its 4, the later one
// gets the remaining 1 and still waits for 2.
TEST_F(ReceivingTest, OwedUnitsArePaidBackOldestSaleFirstAndEachSaleIsRecosted) {
  cartonProduct("p1", 5);
  // An empty batch means that both sales are owed in full, so their whole cost depends on what is
  // received later.
  batch("b1", "p1", 0, std::nullopt, 10);
  sellOwed("first", "p1", 4, 10);
  sellOwed("later", "p1", 3, 10);
  // Debts are added up per product, 4 + 3, and not listed per sale.
  EXPECT_EQ(getOutstandingBackorders(db, kStore, std::nullopt)[0].outstanding, 7);

  std::string order = sentOrder({{"p1", 1}}, 100);  // 20 a unit
  ReceiptOutcome out = receivePurchaseOrder(db, kStore, order, {});
  EXPECT_EQ(out.unitsSettled, 5);
  // The batch is kept even though all 5 of its units went straight to owed sales. Its row still
  // records the delivery and its cost.
  EXPECT_EQ(batchesOf("p1")[1]["quantity"], 0);
  Json first = getSaleStockReconciliation(db, kStore, "first");
  Json later = getSaleStockReconciliation(db, kStore, "later");
  EXPECT_EQ(first["status"], "settled");
  EXPECT_EQ(later["status"], "partial");
  EXPECT_EQ(later["outstanding"], 2.0);
  EXPECT_DOUBLE_EQ(saleCost("first"), 20);  // all 4 owed, all at 20
  // The exact value is 13.333…, so the match with 13.33 shows that the stored cost is rounded to
  // two decimals.
  EXPECT_DOUBLE_EQ(saleCost("later"), 13.33);  // 10 + 1 × 10 ÷ 3
  std::vector<OutstandingBackorder> left = getOutstandingBackorders(db, kStore, std::vector<std::string>{"p1"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].outstanding, 2);
  EXPECT_EQ(batchesOutOfStep(), 0);
}

// Each refusal is followed by a comparison of the tables with the state before it, so a check that
// ran after the first write would show up here.
TEST_F(ReceivingTest, ARefusedReceiptChangesNothing) {
  cartonProduct("p1", 12);
  cartonProduct("theirs", 12, 20, kOtherStore);
  std::string order = sentOrder({{"p1", 3}});
  // This order is in the same store and for the same product, so its line can be told apart only
  // by the order it belongs to.
  std::string other = sentOrder({{"p1", 1}});
  std::string item = lines(order)[0]["id"];
  std::string otherItem = lines(other)[0]["id"];
  db.execute("INSERT INTO purchase_orders (id, status, store_id) VALUES ('po-theirs', 'sent', ?)",
             Json::array({kOtherStore}));
  db.execute("INSERT INTO purchase_order_items (id, po_id, product_id, bulk_quantity, units_per_bulk, unit_cost, "
             "subtotal, store_id) VALUES ('their-line', 'po-theirs', 'theirs', 1, 12, 1, 1, ?)",
             Json::array({kOtherStore}));
  // One carton of the 3 is received first, so the limit tested below is the 2 outstanding and not
  // the 3 ordered. The footprint must be taken after this receipt, or every case would differ from
  // it.
  receivePurchaseOrder(db, kStore, order, {{item, 1}});
  const std::string before = footprint();

  struct Case {
    const char* what;
    std::vector<ReceivedLine> lines;
    ErrorCode code;
    const char* message;
  };
  // NaN has its own cases because every ordered comparison with it is false, so a test written as
  // cost < 0 would let it through. Likewise 2027-02-30 has the right shape but is no real day, so
  // a check of the pattern alone would accept it.
  const std::vector<Case> cases = {
      {"more than outstanding", {{item, 3}}, ErrorCode::InvalidArgument,
       "Cannot receive 3 of product p1: only 2 outstanding"},
      {"negative quantity", {{item, -1}}, ErrorCode::InvalidArgument, "Quantity must be a whole number of 0 or more"},
      {"negative cost", {{item, 1, -5.0}}, ErrorCode::InvalidArgument, "Cost price must be 0 or more"},
      {"NaN cost", {{item, 1, std::nan("")}}, ErrorCode::InvalidArgument, "Cost price must be 0 or more"},
      {"NaN selling price", {{item, 1, std::nullopt, std::nan("")}}, ErrorCode::InvalidArgument,
       "Selling price must be 0 or more"},
      {"impossible expiry", {{item, 1, std::nullopt, std::nullopt, std::nullopt, "2027-02-30"}},
       ErrorCode::InvalidArgument, "Expiry date must be a date (YYYY-MM-DD)"},
      {"expiry that is not a date", {{item, 1, std::nullopt, std::nullopt, std::nullopt, "next spring"}},
       ErrorCode::InvalidArgument, "Expiry date must be a date (YYYY-MM-DD)"},
      {"another order's line", {{otherItem, 1}}, ErrorCode::InvalidArgument, "This line is not on this order"},
      {"another store's line", {{"their-line", 1}}, ErrorCode::InvalidArgument, "This line is not on this order"},
      {"a line twice", {{item, 1}, {item, 1}}, ErrorCode::InvalidArgument, "A line is listed twice in this receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectError([&] { receivePurchaseOrder(db, kStore, order, c.lines); }, c.code, c.message);
    EXPECT_EQ(footprint(), before);
  }
  // An order that cannot be found is reported as a result, while a bad line throws. Another
  // store's order gets the same answer as an id that does not exist.
  EXPECT_EQ(receivePurchaseOrder(db, kStore, "po-theirs", {}).result, "not_found");
  EXPECT_EQ(receivePurchaseOrder(db, kStore, "no-such-order", {}).result, "not_found");
  EXPECT_EQ(footprint(), before);
}

// 2 cartons of 600,000,000 make 1,200,000,000 units, more than one movement may carry. The line
// for p1 comes first and is valid by itself, so the refusal must also undo whatever was done for
// it.
TEST_F(ReceivingTest, CartonsThatConvertToMoreUnitsThanOneMovementMayCarryAreRefused) {
  cartonProduct("p1", 1);
  cartonProduct("p2", 600000000);
  std::string order = sentOrder({{"p1", 1}, {"p2", 2}});
  const std::string before = footprint();
  expectError([&] { receivePurchaseOrder(db, kStore, order, {}); }, ErrorCode::InvalidArgument,
              inventory::kTooManyUnits);
  EXPECT_EQ(footprint(), before);  // the first line's batch went with it
}

TEST_F(ReceivingTest, AFailureHalfWayThroughAReceiptLeavesNoBatchMovementOrStatusBehind) {
  cartonProduct("p1", 12);
  cartonProduct("p2", 6);
  std::string order = sentOrder({{"p1", 1}, {"p2", 1}});
  std::string second = lines(order)[1]["id"];
  // A batch already holding the id the second line's batch derives (as if
  // another device's receipt had been pulled) makes its insert fail.
  db.execute("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES (?, 'p2', 0, ?)",
             Json::array({derivedReceiptId({"po_receipt_batch", second, "0"}), kStore}));
  const std::string before = footprint();
  // The error comes from the insert and not from a check of the input, so the test asks for any
  // exception and leaves its type open.
  EXPECT_ANY_THROW(receivePurchaseOrder(db, kStore, order, {}));
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_batches WHERE product_id = 'p1'"), 0);
}

// An explicit 0 differs from a missing quantity: 0 means that nothing arrived, while leaving it
// out would receive both cartons. The price is saved either way, and the order stays sent instead
// of becoming partly received.
TEST_F(ReceivingTest, ReceivingNothingWithANewPriceUpdatesThePriceAndLeavesTheOrderAsItWas) {
  cartonProduct("p1", 12, 20);
  std::string order = sentOrder({{"p1", 2}});
  std::string item = lines(order)[0]["id"];
  ReceiptOutcome out = receivePurchaseOrder(db, kStore, order, {{item, 0, std::nullopt, 25.5}});
  EXPECT_EQ(out.result, "nothing_received");
  EXPECT_EQ(out.sellingPricesUpdated, 1);
  EXPECT_EQ(status(order), "sent");
  EXPECT_EQ(db.query("SELECT selling_price FROM products WHERE id = 'p1'")[0]["selling_price"], 25.5);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_batches"), 0);
}

// Saving also receives: 3 packs of 10 give 30 units, 2 go to the owed sale and 28 stay in the
// batch.
TEST_F(ReceivingTest, AnImmediatePurchaseIsReceivedOnSaveWithItsLotPriceAndCostOverride) {
  cartonProduct("p1", 10, 20);
  batch("b1", "p1", 0, std::nullopt, 10);
  sellOwed("s1", "p1", 2, 10);
  OrderInput input;
  // The walk-in id is a marker and no real supplier. It is stored as null, and the order list puts
  // the display name back.
  input.supplierId = kSelfPurchaseVendorId;
  input.paymentStatus = "paid";
  OrderLine line{"p1", 3, 500};
  // The override is per base unit and replaces 500 ÷ 10 = 50. The order total follows it too:
  // 1,350 instead of 1,500.
  line.costPriceOverride = 45;
  line.sellingPrice = 60;
  // The spaces around the lot number are trimmed before it is stored, so the batch below reads
  // L-9.
  line.lotNumber = "  L-9 ";
  line.expiryDate = "2028-01-31";
  input.lines = {line};
  CreatedOrder done = createAndReceivePurchaseOrder(db, kStore, input);

  EXPECT_EQ(done.unitsSettled, 2);
  EXPECT_EQ(done.sellingPricesUpdated, 1);
  Json order = db.query("SELECT * FROM purchase_orders WHERE id = ?", Json::array({done.orderId}))[0];
  EXPECT_EQ(order["status"], "received");
  // The input kept its default type, standard; this path sets immediate itself.
  EXPECT_EQ(order["type"], "immediate");
  EXPECT_TRUE(order["supplier_id"].is_null());
  EXPECT_EQ(order["total_amount"], 1350.0);  // 3 × 10 × 45
  // The input left the amount paid at 0. For an order marked paid, the total is stored instead.
  EXPECT_EQ(order["amount_paid"], 1350.0);
  EXPECT_EQ(order["order_number"], orderNumber(done.orderId));
  EXPECT_EQ(batchesOf("p1")[1], Json::parse(R"({"batch_number":"L-9","expiry_date":"2028-01-31","quantity":28,
                                               "cost_price":45.0})"));
  EXPECT_EQ(lines(done.orderId)[0]["quantity_received"], 3);
  EXPECT_EQ(db.query("SELECT selling_price FROM products WHERE id = 'p1'")[0]["selling_price"], 60.0);
  Json listed = getPurchaseOrders(db, kStore, {}, {})["rows"][0];
  EXPECT_EQ(listed["vendor_name"], kSelfPurchaseVendorName);
  EXPECT_EQ(listed["has_missing_expiry"], 0);
  EXPECT_EQ(batchesOutOfStep(), 0);
}

// An edit swaps the whole set of lines, so a line that should stay must be sent again, as p1 is
// here with a new quantity.
TEST_F(ReceivingTest, EditingAnOpenOrderReplacesItsLinesKeepsItsTypeAndRepricesOnlyChangedLines) {
  cartonProduct("p1", 12, 20);
  cartonProduct("p2", 6, 30);
  OrderInput draft;
  draft.type = "immediate";
  draft.lines = {OrderLine{"p1", 1, 120}};
  std::string order = createPurchaseOrder(db, kStore, draft).orderId;
  std::string oldLine = lines(order)[0]["id"];

  OrderInput edit;
  edit.type = "standard";  // ignored: an order keeps its type
  edit.paymentStatus = "partial";
  edit.amountPaid = 5000;  // above the total: capped
  OrderLine kept{"p1", 2, 120};
  kept.sellingPrice = 99;
  kept.reprice = false;  // shown as loaded, not typed
  OrderLine changed{"p2", 3, 60};
  changed.sellingPrice = 35;
  edit.lines = {kept, changed};
  // Both lines carry a selling price, but the one for p1 has reprice off, so one product changes.
  // Without that flag, saving an edit could overwrite a newer price with the one loaded earlier.
  EXPECT_EQ(updatePurchaseOrder(db, kStore, order, edit), 1);

  Json row = db.query("SELECT type, total_amount, amount_paid, payment_status FROM purchase_orders WHERE id = ?",
                      Json::array({order}))[0];
  // The total is 2 × 120 + 3 × 60 = 420, and the 5,000 paid is cut to it. The payment status stays
  // partial as entered, although the amount now equals the total.
  EXPECT_EQ(row, Json::parse(R"({"type":"immediate","total_amount":420.0,"amount_paid":420.0,
                                 "payment_status":"partial"})"));
  Json now = lines(order);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]["bulk_quantity"], 2);
  // Replaced lines are marked as deleted and stay in the table, so anything that reads lines has
  // to filter on the flag.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_order_items WHERE id = ? AND _deleted = 1", Json::array({oldLine})), 1);
  EXPECT_EQ(db.query("SELECT selling_price FROM products WHERE id = 'p1'")[0]["selling_price"], 20.0);
  EXPECT_EQ(db.query("SELECT selling_price FROM products WHERE id = 'p2'")[0]["selling_price"], 35.0);

  deletePurchaseOrder(db, kStore, order);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_order_items WHERE po_id = ? AND _deleted = 0", Json::array({order})), 0);
  // Receiving treats a soft-deleted order as missing, so a late delivery cannot bring stock in
  // against it.
  EXPECT_EQ(receivePurchaseOrder(db, kStore, order, {}).result, "not_found");
}

// One of 2 cartons is enough to lock the order; it is only partly received when these writes are
// refused.
TEST_F(ReceivingTest, AReceivedOrderCanNoLongerBeEditedDeletedOrReStatused) {
  cartonProduct("p1", 12);
  std::string order = sentOrder({{"p1", 2}});
  std::string item = lines(order)[0]["id"];
  receivePurchaseOrder(db, kStore, order, {{item, 1}});
  const std::string before = footprint();
  OrderInput edit;
  // The edit is valid by itself, so the order's state is the one thing that can refuse it.
  edit.lines = {OrderLine{"p1", 9, 1}};
  expectError([&] { updatePurchaseOrder(db, kStore, order, edit); }, ErrorCode::Conflict, kOrderFinal);
  expectError([&] { deletePurchaseOrder(db, kStore, order); }, ErrorCode::Conflict, kOrderFinal);
  expectError([&] { updatePurchaseOrderStatus(db, kStore, order, "pending"); }, ErrorCode::Conflict, kOrderFinal);
  // The requested status is checked before the order's state. That is why this gives an invalid
  // argument and not the conflict seen above, and it would do so for an open order too.
  expectError([&] { updatePurchaseOrderStatus(db, kStore, order, "received"); }, ErrorCode::InvalidArgument,
              "An order becomes received only by receiving its goods");
  EXPECT_EQ(footprint(), before);
}

// Two devices may receive the same delivery while offline. With ids derived from the line, both
// write the same rows, and syncing them does not double the stock.
TEST_F(ReceivingTest, TwoDevicesReceivingTheSameDeliveryWriteRowsWithTheSameIds) {
  // The same order and line on two devices, received at the same count.
  auto receiveOn = [](store::Database& device) {
    // The insert ignores a store that is already there, so the same steps can run on the fixture's
    // database and on the fresh one.
    for (const char* id : {kStore}) device.execute("INSERT OR IGNORE INTO stores (id, name) VALUES (?, ?)", Json::array({id, id}));
    device.execute("INSERT INTO products (id, name, units_per_bulk, store_id) VALUES ('p1', 'p1', 6, ?)",
                   Json::array({kStore}));
    device.execute("INSERT INTO purchase_orders (id, status, store_id) VALUES ('8f2a1c3e-aaaa-4bbb-8ccc-000000000001', "
                   "'sent', ?)",
                   Json::array({kStore}));
    device.execute("INSERT INTO purchase_order_items (id, po_id, product_id, bulk_quantity, units_per_bulk, "
                   "unit_cost, subtotal, store_id) VALUES ('line-1', '8f2a1c3e-aaaa-4bbb-8ccc-000000000001', 'p1', 2, "
                   "6, 60, 120, ?)",
                   Json::array({kStore}));
    receivePurchaseOrder(device, kStore, "8f2a1c3e-aaaa-4bbb-8ccc-000000000001", {});
    // Batch ids are listed before movement ids, which the check of the first element below relies
    // on.
    return device.query("SELECT id FROM stock_batches UNION ALL SELECT id FROM stock_movements");
  };
  platform::TestPlatform otherPlatform;
  store::Database other{otherPlatform.ports(), otherPlatform.dir.file("other.db")};
  other.initDatabase();
  other.setActiveStoreId(std::string(kStore));
  Json here = receiveOn(db);
  EXPECT_EQ(here, receiveOn(other));
  ASSERT_EQ(here.size(), 2u);
  // The last part is the count received before this delivery. Because it is in the id, a later
  // delivery of the same line gets a batch id of its own.
  EXPECT_EQ(here[0]["id"], derivedReceiptId({"po_receipt_batch", "line-1", "0"}));
  // The order number is PO- followed by the first eight characters of the id in capitals.
  EXPECT_EQ(getPurchaseOrders(db, kStore, {}, {})["rows"][0]["orderNumber"], "PO-8F2A1C3E");
}

// Naming a store limits the change to its drafts, so the first call moves one order and leaves the
// other store's for the second call.
TEST_F(ReceivingTest, LegacyDraftOrdersArePromotedToPending) {
  db.execute("INSERT INTO purchase_orders (id, status, store_id) VALUES ('old', 'draft', ?), ('new', 'sent', ?), "
             "('theirs', 'draft', ?)",
             Json::array({kStore, kStore, kOtherStore}));
  EXPECT_EQ(promoteDraftPurchaseOrdersToPending(db, std::string(kStore)), 1);
  EXPECT_EQ(status("old"), "pending");
  EXPECT_EQ(status("new"), "sent");
  EXPECT_EQ(status("theirs"), "draft");
  // At start-up no store is chosen yet: every store's drafts move, each written as its own store's row.
  EXPECT_EQ(promoteDraftPurchaseOrdersToPending(db, std::nullopt), 1);
  EXPECT_EQ(status("theirs"), "pending");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'purchase_orders' AND record_id = 'theirs'"), 1);
}

// A sync conflict in which the server's value won over the local quantity received means that a
// receipt made here was lost. The order reports this until the conflicts are dismissed.
TEST_F(ReceivingTest, ADroppedReceiptIsSignalledUntilDismissed) {
  cartonProduct("p1", 12);
  // Both lines are for the same product, so the count of 2 below is of lines and not of products.
  std::string order = sentOrder({{"p1", 2}, {"p1", 1}});
  Json items = lines(order);
  EXPECT_TRUE(getDroppedReceiptSignal(db, kStore, order).is_null());
  for (const Json& item : items)
    db.execute("INSERT INTO _sync_conflicts (table_name, record_id, reason, fields, detected_at) "
               "VALUES ('purchase_order_items', ?, 'server_won', '[\"quantity_received\"]', '2026-12-20T10:00:00.000Z')",
               Json::array({item["id"]}));
  // This conflict concerns another field and must not count as a lost receipt. It is an hour
  // later, so if it were included, the detection time could shift and a third conflict would be
  // dismissed.
  db.execute("INSERT INTO _sync_conflicts (table_name, record_id, reason, fields, detected_at) "
             "VALUES ('purchase_order_items', ?, 'server_won', '[\"unit_cost\"]', '2026-12-20T11:00:00.000Z')",
             Json::array({items[0]["id"]}));
  Json signal = getDroppedReceiptSignal(db, kStore, order);
  EXPECT_EQ(signal["lineCount"], 2);
  EXPECT_EQ(signal["detectedAt"], "2026-12-20T10:00:00.000Z");
  std::vector<int64_t> ids;
  for (const Json& id : signal["conflictIds"]) ids.push_back(id.get<int64_t>());
  // Dismissing works by conflict id, so the 2 listed are cleared and the price conflict on the
  // first line is not among them.
  EXPECT_EQ(dismissDroppedReceiptSignal(db, ids), 2);
  EXPECT_TRUE(getDroppedReceiptSignal(db, kStore, order).is_null());
}

}  // namespace
}  // namespace kelvane::procurement::testing
