// Reads of the order screens; see the header.
#include "procurement/order_reads.h"
#include "procurement/row_values.h"

#include <algorithm>

#include "inventory/batch_terms.h"
#include "inventory/products_catalog.h"
#include "inventory/products_display.h"
#include "inventory/store_scope.h"
#include "procurement/order_math.h"
#include "procurement/purchase_orders.h"
#include "store/field_error.h"

namespace kelvane::procurement {
namespace {

using store::Json;


// The order's "purchase" movements that sit on a batch without an expiry.
const char* kMissingExpirySql =
    "EXISTS (SELECT 1 FROM stock_movements m JOIN stock_batches b ON b.id = m.stock_batch_id "
    "WHERE m.reference_id = po.id AND m.reference_type = 'purchase_order' AND m.movement_type = 'purchase' "
    "AND COALESCE(m._deleted, 0) = 0 AND COALESCE(b.expiry_date, '') = '')";

// Returns null for a status it does not know, so decorateOrder can fall back to the raw status
// text. "pending" and "draft" share one label, as they also share the "pending" list filter.
const char* statusLabel(const std::string& status) {
  if (status == "pending" || status == "draft") return "Draft";
  if (status == "sent") return "Sent";
  if (status == "partially_received") return "Partially Received";
  if (status == "received") return "Received";
  return nullptr;
}

// Anything other than "partial" or "paid", an empty value included, reads as unpaid.
const char* paymentStatusLabel(const std::string& status) {
  if (status == "partial") return "Partial Payment";
  if (status == "paid") return "Fully Paid";
  return "Unpaid (Full Credit)";
}

// Adds the display fields to a row of orderSelect in place. The list and the single order both
// pass through here, so they show the same labels and offer the same actions.
void decorateOrder(Json& row, const OrderViewer& viewer) {
  const std::string status = textOf(row["status"]);
  const bool immediate = textOf(row["type"]) == "immediate";
  // A partly received order is not open: its edit and delete are off, in line with
  // updatePurchaseOrder and deletePurchaseOrder, which refuse such an order.
  const bool open = status == "pending" || status == "sent" || status == "draft";
  row["orderNumber"] = orderNumber(textOf(row["id"]));
  // The supplier name comes from a left join, so it is null when the order names no supplier or
  // the supplier row is gone; both then show as a self purchase.
  if (row["vendor_name"].is_null()) row["vendor_name"] = kSelfPurchaseVendorName;
  const char* label = statusLabel(status);
  row["statusLabel"] = label ? label : status;
  row["typeLabel"] = immediate ? "Immediate Purchase" : "Purchase Order";
  row["paymentStatusLabel"] = paymentStatusLabel(textOf(row["payment_status"]));
  // A pending standard order is sent before it is received; an immediate one is received straight away.
  const bool receivable = status == "sent" || status == "partially_received" || (status == "pending" && immediate);
  // Each action needs both the viewer's right and a fitting status. A pending standard order seen
  // with both rights gives edit, delete and markSent true, receive false and receiveLabel null.
  // The label follows the status alone, so a viewer without the receive right still gets one for a
  // sent order.
  row["actions"] = Json{{"edit", viewer.manage && open},
                        {"delete", viewer.manage && open},
                        {"markSent", viewer.manage && status == "pending" && !immediate},
                        {"receive", viewer.receive && receivable},
                        {"receiveLabel", !receivable ? Json(nullptr)
                                         : status == "partially_received" ? Json("Receive Balance")
                                                                          : Json("Receive Goods")}};
}

// The order rows of `source`, which names the orders `po`.
std::string orderSelect(const std::string& source = "purchase_orders po") {
  // Ends after the joins, so callers append their own WHERE or ORDER BY. The missing-expiry check
  // refers to po.id, which is why every source has to expose the orders as `po`. Left joins keep
  // orders without a supplier or a known user, and a blank full name becomes null.
  return std::string(
             "SELECT po.*, s.name AS vendor_name, "
             "NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), '') AS ordered_by_name, "
             "CASE WHEN ") +
         kMissingExpirySql + " THEN 1 ELSE 0 END AS has_missing_expiry FROM " + source +
         " LEFT JOIN suppliers s ON s.id = po.supplier_id LEFT JOIN users u ON u.id = po.ordered_by ";
}

}  // namespace

// Builds one filter, runs it once for the total and once for the page, then decorates the page's
// rows. The SQL text and `params` must grow together, since placeholders are bound by position.
Json getPurchaseOrders(store::Database& db, const std::string& storeId, const OrderQuery& query,
                       const OrderViewer& viewer) {
  static const std::vector<std::string> statuses = {"all",  "pending",  "sent", "partially_received",
                                                    "received", "missing_expiry"};
  // Checked against the list before any SQL is built. "draft" is not a filter of its own; such
  // orders come under "pending".
  if (std::find(statuses.begin(), statuses.end(), query.status) == statuses.end())
    throw FieldError(ErrorCode::InvalidArgument, "status", "Unknown order status filter \"" + query.status + "\"");
  std::string where = " WHERE COALESCE(po._deleted, 0) = 0 AND " + inventory::inActiveStoreSql("po");
  Json params = Json::array({storeId});
  if (query.status == "pending") where += " AND po.status IN ('pending', 'draft')";
  else if (query.status == "missing_expiry")
    where += std::string(" AND po.status IN ('received', 'partially_received') AND ") + kMissingExpirySql;
  else if (query.status != "all") {
    where += " AND po.status = ?";
    params.push_back(query.status);
  }
  if (query.orderedBy) {
    where += " AND po.ordered_by = ?";
    params.push_back(*query.orderedBy);
  }
  // instr matches the text literally, so % and _ typed in a search are ordinary characters. An
  // order without a supplier name is compared by the self-purchase name, so "walk-in" finds it.
  // The clause has four placeholders, filled in order: that name, then the search text three
  // times.
  if (!query.search.empty()) {
    where += " AND (instr(lower(COALESCE(s.name, ?)), lower(?)) > 0 OR instr(lower(po.id), lower(?)) > 0 "
             "OR instr(lower(COALESCE(po.order_number, '')), lower(?)) > 0)";
    for (const Json& p : {Json(kSelfPurchaseVendorName), Json(query.search), Json(query.search), Json(query.search)})
      params.push_back(p);
  }
  // Out-of-range paging is corrected, not refused: offset -5 becomes 0, limit 0 becomes 1 and
  // limit 500 becomes 200. The corrected figures are returned with the rows so the page can tell
  // what it got.
  const int offset = std::max(0, query.offset);
  const int limit = std::clamp(query.limit, 1, kMaxOrderPage);
  // The supplier is joined only for a search, the one filter that reads it.
  const std::string from = query.search.empty() ? "purchase_orders po"
                                                : "purchase_orders po LEFT JOIN suppliers s ON s.id = po.supplier_id";
  // Counts with the same source and conditions as the page, before limit and offset are added, so
  // the total covers the whole filtered list. That is why the page gets its own copy of the
  // parameters.
  Json total = db.query("SELECT COUNT(*) AS n FROM " + from + where, params);
  Json pageParams = params;
  pageParams.push_back(limit);
  pageParams.push_back(offset);
  // The page's rows are chosen first and only they are joined and checked
  // for missing expiries: sorting the full select would run that check for
  // every order of the store.
  // CROSS JOIN keeps the page as the outer loop.
  Json rows = db.query(orderSelect("(SELECT po.rowid AS rid FROM " + from + where +
                                   " ORDER BY po.created_at DESC, po.rowid DESC LIMIT ? OFFSET ?) page "
                                   "CROSS JOIN purchase_orders po ON po.rowid = page.rid") +
                           "ORDER BY po.created_at DESC, po.rowid DESC",
                       pageParams);
  for (Json& row : rows) decorateOrder(row, viewer);
  return Json{{"rows", std::move(rows)}, {"total", total[0]["n"]}, {"offset", offset}, {"limit", limit}};
}

// Reads the order, then its lines, and gives each line its display name, cost figures and the
// quantity still to come.
Json getPurchaseOrderById(store::Database& db, const std::string& storeId, const std::string& orderId,
                          const OrderViewer& viewer) {
  Json rows = db.query(orderSelect() + " WHERE po.id = ? AND COALESCE(po._deleted, 0) = 0 AND " +
                           inventory::inActiveStoreSql("po"),
                       Json::array({orderId, storeId}));
  // An order that is missing, deleted or outside the store gives the same null, so the caller
  // cannot tell these apart.
  if (rows.empty()) return nullptr;
  Json order = rows[0];
  decorateOrder(order, viewer);
  // Products are left-joined so that a line stays on the order when its product row is gone. A
  // deleted category gives a null name without dropping the line. Sorting by rowid shows lines in
  // the order they were inserted.
  Json items = db.query(
      "SELECT i.*, p.name AS product_name, p.base_unit, p.bulk_unit, p.units_per_bulk AS product_units_per_bulk, "
      "p.selling_price AS current_selling_price, c.name AS category_name FROM purchase_order_items i "
      "LEFT JOIN products p ON p.id = i.product_id LEFT JOIN categories c ON c.id = p.category_id "
      "AND COALESCE(c._deleted, 0) = 0 WHERE i.po_id = ? AND COALESCE(i._deleted, 0) = 0 ORDER BY i.rowid",
      Json::array({orderId}));
  const bool uppercase = inventory::catalogueSettings(db).uppercaseDisplay;
  for (Json& item : items) {
    const std::string productId = textOf(item["product_id"]);
    item["display_name"] = inventory::displayName(textOf(item["product_name"]), uppercase);
    // Declared outside the try so a line whose lookup throws keeps its defaults: a null average
    // and a last cost of 0. If just the second lookup throws, the average already found is kept.
    std::optional<double> average;
    double last = 0;
    try {
      average = inventory::getAverageCostPrice(db, productId);
      last = inventory::getLastPurchaseCost(db, productId);
    } catch (const Error&) {
      // A product deleted since the order was raised has no figures to show.
    }
    item["average_cost"] = average ? Json(*average) : Json(nullptr);
    item["last_bought_price"] = last;
    // Counted in bulk units: 10 ordered and 4 received leaves 6, and 12 received leaves 0. A value
    // that is not a number counts as 0.
    item["outstanding"] = outstandingBulkQuantity(item["bulk_quantity"].is_number() ? item["bulk_quantity"].get<int64_t>() : 0,
                                                  item["quantity_received"].is_number()
                                                      ? item["quantity_received"].get<int64_t>()
                                                      : 0);
  }
  order["items"] = std::move(items);
  return order;
}

// The join to the order serves the store check. An order outside the store therefore gives an
// empty list, where getPurchaseOrderById gives null.
Json getPurchaseOrderItemsForDetail(store::Database& db, const std::string& storeId, const std::string& orderId) {
  return db.query(
      "SELECT i.*, p.name AS product_name, i.bulk_quantity AS quantity, i.unit_cost AS unit_price, "
      "i.subtotal AS total_price FROM purchase_order_items i JOIN purchase_orders po ON po.id = i.po_id "
      "LEFT JOIN products p ON p.id = i.product_id WHERE i.po_id = ? AND COALESCE(i._deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql("po") + " ORDER BY i.rowid",
      Json::array({orderId, storeId}));
}

// Gathers the open conflicts of one order into a single notice. The ids it returns are what
// dismissDroppedReceiptSignal takes to clear it.
Json getDroppedReceiptSignal(store::Database& db, const std::string& storeId, const std::string& orderId) {
  Json rows = db.query(
      "SELECT c.id, c.record_id, c.detected_at FROM _sync_conflicts c JOIN purchase_order_items i ON i.id = c.record_id "
      "JOIN purchase_orders po ON po.id = i.po_id WHERE c.table_name = 'purchase_order_items' AND c.resolved_at IS NULL "
      "AND instr(COALESCE(c.fields, ''), 'quantity_received') > 0 AND i.po_id = ? AND " +
          inventory::inActiveStoreSql("po") + " ORDER BY c.id",
      Json::array({orderId, storeId}));
  if (rows.empty()) return nullptr;
  Json ids = Json::array();
  // Holds each affected line once, because one line can have several conflicts: two conflicts on
  // the same line give two ids but a lineCount of 1.
  std::vector<std::string> lines;
  std::string detected;
  for (const Json& r : rows) {
    ids.push_back(r["id"]);
    if (std::find(lines.begin(), lines.end(), textOf(r["record_id"])) == lines.end()) lines.push_back(textOf(r["record_id"]));
    // Keeps the latest stamp by comparing text, which follows time as long as the stamps share one
    // ISO layout.
    detected = std::max(detected, textOf(r["detected_at"]));
  }
  return Json{{"conflictIds", ids}, {"lineCount", lines.size()}, {"detectedAt", detected}};
}

// Ids of other tables' conflicts and those already resolved match no row and add nothing to the
// count, so repeating a call, or an id within it, returns no extra. All rows marked in one call
// share one time.
int dismissDroppedReceiptSignal(store::Database& db, const std::vector<int64_t>& conflictIds) {
  return db.withinTransaction([&] {
    int dismissed = 0;
    const std::string now = store::isoNow(db);
    for (int64_t id : conflictIds)
      dismissed += static_cast<int>(
          db.execute("UPDATE _sync_conflicts SET resolved_at = ? WHERE id = ? AND table_name = 'purchase_order_items' "
                     "AND resolved_at IS NULL",
                     Json::array({now, id}))
              .rowsAffected);
    return dismissed;
  });
}

// A null is_active counts as active. The id breaks ties, so suppliers with equal names keep a
// steady order.
Json getActiveSuppliersForPO(store::Database& db, const std::string& storeId) {
  return db.query("SELECT id, name FROM suppliers WHERE COALESCE(_deleted, 0) = 0 AND COALESCE(is_active, 1) = 1 AND " +
                      inventory::inActiveStoreSql("") + " ORDER BY lower(name), id",
                  Json::array({storeId}));
}

Json getActiveProductsForPO(store::Database& db, const std::string& storeId) {
  const std::string active = inventory::kActiveBatchSql;
  // The average weighs each batch's cost by its quantity: 10 units at 5 and 30 at 9 give 320 / 40
  // = 8. It takes in non-deleted batches with stock, active or not, while the newest cost and the
  // stock figure use the active condition. With no stocked batch the sums are null, so the average
  // is null and nothing is divided by 0.
  Json rows = db.query(
      "SELECT p.id, p.name, p.generic_name, p.barcode, p.base_unit, p.bulk_unit, p.units_per_bulk, p.selling_price, "
      "p.reorder_level, p.category_id, "
      "(SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND " + active +
          " AND b.cost_price > 0 AND substr(COALESCE(b.batch_number, ''), 1, 4) <> 'ADJ-' "
          "ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1) AS newest_cost, "
          "(SELECT SUM(b.quantity * b.cost_price) / SUM(b.quantity) FROM stock_batches b WHERE b.product_id = p.id "
          "AND COALESCE(b._deleted, 0) = 0 AND b.quantity > 0) AS average_cost, "
          "(SELECT COALESCE(SUM(b.quantity), 0) FROM stock_batches b WHERE b.product_id = p.id AND " + active +
          ") AS stock_quantity FROM products p WHERE COALESCE(p._deleted, 0) = 0 AND COALESCE(p.is_active, 1) = 1 AND " +
          inventory::inActiveStoreSql("p") + " ORDER BY p.name, p.id",
      Json::array({storeId}));
  const bool uppercase = inventory::catalogueSettings(db).uppercaseDisplay;
  for (Json& row : rows) {
    row["display_name"] = inventory::displayName(textOf(row["name"]), uppercase);
    // A subquery that found no batch yields null, which fails the number test and lets the next
    // choice apply.
    row["cost_offered"] = row["newest_cost"].is_number()    ? row["newest_cost"]
                          : row["average_cost"].is_number() ? row["average_cost"]
                                                            : Json(0);
    // The two candidates were needed just to choose cost_offered, so they are dropped from the
    // result.
    row.erase("newest_cost");
    row.erase("average_cost");
  }
  return rows;
}

}  // namespace kelvane::procurement
