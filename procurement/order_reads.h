// The reads of the order screens: the order list with its filters, one
// order with its lines, the pickers, and the dropped-receipt signal that a
// receipt another device also made left in the sync conflicts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::procurement {

// What the person asking may do, so each row says which actions it offers.
struct OrderViewer {
  bool manage = false;   // manage_purchase_orders
  bool receive = false;  // receive_purchase_orders
};

struct OrderQuery {
  std::string status = "all";  // all, pending (drafts too), sent, partially_received, received, missing_expiry
  std::string search;          // contained in the vendor name, the id or the order number, ignoring case
  std::optional<std::string> orderedBy;
  int offset = 0;
  int limit = 50;
};
inline constexpr int kMaxOrderPage = 200;

// {rows, total, offset, limit}: the store's non-deleted orders, newest first.
// Refuses an unknown status filter.
store::Json getPurchaseOrders(store::Database& db, const std::string& storeId, const OrderQuery& query,
                              const OrderViewer& viewer);

// The order with `items`, or null when it is not one of the store's.
store::Json getPurchaseOrderById(store::Database& db, const std::string& storeId, const std::string& orderId,
                                 const OrderViewer& viewer);

// Lines with product_name, quantity (bulk), unit_price (unit cost), total_price (subtotal).
store::Json getPurchaseOrderItemsForDetail(store::Database& db, const std::string& storeId, const std::string& orderId);

// {conflictIds, lineCount, detectedAt} of the unresolved conflicts on the
// order's lines that touched quantity_received, or null.
store::Json getDroppedReceiptSignal(store::Database& db, const std::string& storeId, const std::string& orderId);
// Marks those of `conflictIds` that are purchase-order line conflicts
// resolved; returns how many.
int dismissDroppedReceiptSignal(store::Database& db, const std::vector<int64_t>& conflictIds);

// Active, non-deleted suppliers of the store as {id, name}, by name.
store::Json getActiveSuppliersForPO(store::Database& db, const std::string& storeId);
// Active products with display_name, cost_offered (the newest active batch
// with a cost above 0 not numbered "ADJ-…", else the weighted average cost,
// else 0) and stock_quantity, by name.
store::Json getActiveProductsForPO(store::Database& db, const std::string& storeId);

}  // namespace kelvane::procurement
