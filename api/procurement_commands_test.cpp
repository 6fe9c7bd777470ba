// The purchasing commands as the page and the CLI reach them: the permission
// each write needs, input refused on its field before anything is written,
// and the order list a viewer sees.
#include <gtest/gtest.h>

#include <cmath>

#include "api/command_table.h"
#include "procurement/backorders.h"
#include "procurement/procurement_fixture.h"

namespace kelvane::api {
namespace {

using procurement::testing::kStore;

// Runs the purchasing commands through the real command table as the page would, with every answer
// or refusal coming back as JSON. Each call gets a new context over the same database, so the
// signed-in user and the rows left by earlier calls are the only state carried between them. A
// test sets up products and orders first, then switches user with signInAs, because later calls
// are judged by that user's permissions. Refusals are proved twice: by the error in the answer and
// by footprint() being equal before and after.
struct ProcurementCommandsTest : procurement::testing::ProcurementTest {
  CommandTable table = buildCommandTable();
  Json page(const std::string& name, const Json& args) {
    CallContext ctx{db, Caller::Page};
    return table.call(ctx, name, args);
  }
  // The insert is ignored when the id already exists, so signing in again under the same id keeps
  // the first role, whatever role is passed. The row is read back so that the session gets what is
  // stored.
  void signInAs(const std::string& id, const std::string& role) {
    db.execute("INSERT OR IGNORE INTO users (id, first_name, username, role, store_id, is_active) "
               "VALUES (?, ?, ?, ?, ?, 1)",
               Json::array({id, id, id, role, kStore}));
    db.setCurrentUser(db.query("SELECT * FROM users WHERE id = ?", Json::array({id}))[0]);
  }
  std::string created(const Json& args) {
    Json out = page("procurement.createPurchaseOrder", args);
    EXPECT_FALSE(CommandTable::isError(out)) << out.dump();
    return out["orderId"];
  }
};

// Several cases carry input that would be refused anyway, such as an empty line list or a supplier
// "x" that was never created. Getting permission_denied for them shows that the permission is
// checked before the input.
TEST_F(ProcurementCommandsTest, EachWriteChecksTheSignedInUsersPermission) {
  cartonProduct("p1", 12);
  std::string order = created({{"lines", {{{"productId", "p1"}, {"bulkQuantity", 1}, {"unitCost", 10}}}}});
  signInAs("till", "sales_staff");
  // Taken after signInAs, so the users row it inserts cannot count as a change made by a command.
  const std::string before = footprint();
  struct Case {
    const char* command;
    Json args;
    const char* permission;
  };
  for (const Case& c : std::vector<Case>{
           {"procurement.createPurchaseOrder", {{"lines", Json::array()}}, "manage_purchase_orders"},
           {"procurement.createAndReceivePurchaseOrder", {{"lines", Json::array()}}, "manage_purchase_orders"},
           {"procurement.updatePurchaseOrderStatus", {{"orderId", order}, {"status", "sent"}}, "manage_purchase_orders"},
           {"procurement.deletePurchaseOrder", {{"orderId", order}}, "manage_purchase_orders"},
           {"procurement.receivePurchaseOrder", {{"orderId", order}}, "receive_purchase_orders"},
           {"procurement.createSupplier", {{"data", {{"name", "x"}}}}, "manage_suppliers"},
           {"procurement.deleteSupplier", {{"supplierId", "x"}}, "delete_suppliers"},
           {"procurement.recordSupplierPayment", {{"supplierId", "x"}, {"amount", 1}}, "manage_suppliers"},
       }) {
    Json result = page(c.command, c.args);
    EXPECT_EQ(result["error"]["code"], "permission_denied") << c.command;
    // The message names the permission, which tells a receive refused for receive_purchase_orders
    // from one refused for manage_purchase_orders.
    EXPECT_EQ(result["error"]["message"], std::string("You do not have permission to do this (") + c.permission + ")");
  }
  EXPECT_EQ(footprint(), before);
  // Anyone signed in may log a request for a product.
  EXPECT_FALSE(CommandTable::isError(page("procurement.logRequestedProduct", {{"productName", "Zinc"}})));
}

TEST_F(ProcurementCommandsTest, BadInputIsRefusedOnItsFieldAndChangesNothing) {
  cartonProduct("p1", 12);
  std::string order = created({{"lines", {{{"productId", "p1"}, {"bulkQuantity", 2}, {"unitCost", 10}}}}});
  std::string item = lines(order)[0]["id"];
  const std::string before = footprint();
  // Builds an order with one valid line and lays the extra keys over it, so each case has a single
  // fault: {"bulkQuantity", 0} replaces the 1 and leaves product and cost valid.
  auto line = [](Json extra) {
    Json l{{"productId", "p1"}, {"bulkQuantity", 1}, {"unitCost", 10}};
    l.update(extra);
    return Json{{"lines", Json::array({l})}};
  };
  // For faults on the order itself: the base keeps its own keys, such as supplierId, and gains one
  // valid line.
  auto withLine = [&](Json base) {
    base.update(line(Json::object()));
    return base;
  };
  struct Case {
    const char* command;
    Json args;
    const char* field;
    const char* message;
  };
  // 1.5 and "2" show that a quantity is neither rounded nor converted from text. NAN needs its own
  // case because every ordered comparison with it is false, so a plain "below 0" test would let it
  // through. 2026-13-01 has the right shape but no such month, so the date check must look past
  // the pattern.
  for (const Case& c : std::vector<Case>{
           {"procurement.receivePurchaseOrder", {{"orderId", order}, {"lines", {{{"itemId", item}, {"quantityReceived", 1.5}}}}},
            "quantityReceived", "Quantity must be a whole number of 0 or more"},
           {"procurement.receivePurchaseOrder", {{"orderId", order}, {"lines", {{{"itemId", item}, {"quantityReceived", "2"}}}}},
            "quantityReceived", "Quantity must be a whole number of 0 or more"},
           {"procurement.receivePurchaseOrder",
            {{"orderId", order}, {"lines", {{{"itemId", item}, {"quantityReceived", 1}, {"costPrice", NAN}}}}}, "costPrice",
            "Cost price must be 0 or more"},
           {"procurement.createPurchaseOrder", line({{"bulkQuantity", 0}}), "bulkQuantity",
            "Quantity must be a whole number of at least 1"},
           {"procurement.createPurchaseOrder", line({{"bulkQuantity", 2.5}}), "bulkQuantity",
            "Quantity must be a whole number of at least 1"},
           {"procurement.createPurchaseOrder", line({{"unitCost", -1}}), "unitCost", "Unit cost must be 0 or more"},
           {"procurement.createPurchaseOrder", line({{"productId", "ghost"}}), "", "Product not found"},
           {"procurement.createPurchaseOrder", {{"lines", Json::array()}}, "lines", "Add at least one item to the order"},
           {"procurement.createPurchaseOrder", withLine({{"supplierId", "ghost"}}), "supplierId",
            "Supplier not found"},
           {"procurement.createPurchaseOrder", withLine({{"dueDate", "31/12/2026"}}), "dueDate",
            "Due date must be a date (YYYY-MM-DD)"},
           {"procurement.createAndReceivePurchaseOrder", line({{"expiryDate", "2026-13-01"}}), "expiryDate",
            "Expiry date must be a date (YYYY-MM-DD)"},
       }) {
    Json result = page(c.command, c.args);
    // JSON has no NaN, so the trace of that case prints costPrice as null.
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(result["error"]["message"], c.message);
    // An empty field in the table means that only the message is checked, as for "Product not
    // found".
    if (*c.field) {
      EXPECT_EQ(result["error"]["field"], c.field);
    }
    // Compared inside the loop, so a command that writes before refusing is reported with its own
    // arguments.
    EXPECT_EQ(footprint(), before);
  }
}

// Two orders come from the fixture's user and one from clerk, so the total of 3 also proves that
// an admin sees orders made by others.
TEST_F(ProcurementCommandsTest, TheOrderListPagesFiltersAndOffersOnlyWhatTheViewerMayDo) {
  cartonProduct("p1", 12);
  Json l = {{{"productId", "p1"}, {"bulkQuantity", 1}, {"unitCost", 10}}};
  std::string draft = created({{"lines", l}});
  std::string sent = created({{"lines", l}});
  page("procurement.updatePurchaseOrderStatus", {{"orderId", sent}, {"status", "sent"}});
  signInAs("clerk", "admin");
  std::string mine = created({{"lines", l}});

  Json all = page("procurement.getPurchaseOrders", {{"limit", 2}});
  // The total counts all matches, not the page: limit 2 returns two rows while the total stays 3.
  EXPECT_EQ(all["total"], 3);
  ASSERT_EQ(all["rows"].size(), 2u);
  EXPECT_EQ(all["rows"][0]["id"], mine);  // newest first
  // The stored status is "pending" although its label is "Draft"; the filter takes the stored
  // word. It matches draft and mine, hence 2.
  Json drafts = page("procurement.getPurchaseOrders", {{"status", "pending"}});
  EXPECT_EQ(drafts["total"], 2);
  Json sentRow = page("procurement.getPurchaseOrders", {{"status", "sent"}})["rows"][0];
  EXPECT_EQ(sentRow["statusLabel"], "Sent");
  EXPECT_EQ(sentRow["actions"]["receiveLabel"], "Receive Goods");
  EXPECT_EQ(sentRow["actions"]["markSent"], false);
  Json draftRow = page("procurement.getPurchaseOrderById", {{"orderId", draft}})["order"];
  EXPECT_EQ(draftRow["statusLabel"], "Draft");
  EXPECT_EQ(draftRow["actions"]["markSent"], true);
  EXPECT_EQ(draftRow["actions"]["receive"], false);  // a standard order is sent first
  // Outstanding is counted in cartons as ordered, not in single units: one carton ordered, none
  // received.
  EXPECT_EQ(draftRow["items"][0]["outstanding"], 1);

  // Sales staff see their own orders only, and no actions they may not take.
  signInAs("till", "sales_staff");
  // till has created no order, so the total is 0 while three exist; the total is limited to the
  // viewer as well as the rows.
  EXPECT_EQ(page("procurement.getPurchaseOrders", {})["total"], 0);
  EXPECT_EQ(page("procurement.getPurchaseOrders", {{"status", "bogus"}})["error"]["message"],
            "Unknown order status filter \"bogus\"");
}

// A carton holds 6 units and 4 are owed, so one carton leaves 6 - 4 = 2 for the shelf.
TEST_F(ProcurementCommandsTest, TheOwedUnitsNoticeSaysHowMuchOfADeliveryGoesToPastSales) {
  cartonProduct("p1", 6);
  cartonProduct("p2", 6);
  batch("b1", "p1", 0, std::nullopt, 10);
  sellOwed("s1", "p1", 4);
  // A null text marks the case in which no notice is expected at all.
  struct Case {
    int64_t cartons;
    const char* text;
  };
  for (const Case& c : {Case{1, "4 already sold before this delivery. 2 will go on the shelf."},
                        Case{0, nullptr}}) {
    Json out = page("procurement.previewOwedSettlement",
                    {{"lines", {{{"productId", "p1"}, {"bulkQuantity", c.cartons}}, {{"productId", "p2"}, {"bulkQuantity", 1}}}}});
    // With 0 cartons of p1 nothing arrives to settle its debt, and p2 owes nothing, so both rows
    // and closing are empty.
    if (!c.text) {
      EXPECT_EQ(out, Json::parse(R"({"rows":[],"closing":null})"));
      continue;
    }
    // p2 is in this delivery too, but gets no row because none of it is owed.
    ASSERT_EQ(out["rows"].size(), 1u) << out.dump();
    EXPECT_EQ(out["rows"][0]["text"], c.text);
    EXPECT_EQ(out["closing"], procurement::kOwedNoticeClosing);
  }
  // Two lines of the product count as one delivery; one no larger than
  // what is owed goes wholly to the past sales.
  sellOwed("s2", "p1", 8);
  // Owed is now 4 + 8 = 12 and the two lines bring 6 + 6 = 12, the boundary where nothing is left
  // over. Taken singly, each line would cover only 6.
  Json all = page("procurement.previewOwedSettlement", {{"lines", {{{"productId", "p1"}, {"bulkQuantity", 1}},
                                                                   {{"productId", "p1"}, {"bulkQuantity", 1}}}}});
  EXPECT_EQ(all["rows"][0]["text"], "12 already sold before this delivery. All 12 go to those sales; none go on the shelf.");
  // A group that may not see stock figures.
  db.execute("INSERT INTO permission_groups (id, name, based_on_role, permissions, store_id) VALUES ('blind', 'Blind', 'sales_staff', "
             "'[\"process_sales\"]', ?)",
             Json::array({kStore}));
  signInAs("till", "sales_staff");
  // The group is set after sign-in and without signing in again, so the hidden figures depend on
  // the stored users row being consulted.
  db.execute("UPDATE users SET permission_group_id = 'blind' WHERE id = 'till'");
  Json hidden = page("procurement.previewOwedSettlement", {{"lines", {{{"productId", "p1"}, {"bulkQuantity", 1}}}}});
  EXPECT_EQ(hidden["rows"][0]["text"],
            "Some of this was already sold before the delivery and is taken off what goes on the shelf.");
  // The figure must be absent from the data as well as from the sentence, or the page would still
  // receive it.
  EXPECT_TRUE(hidden["rows"][0]["owed"].is_null());
}

}  // namespace
}  // namespace kelvane::api
