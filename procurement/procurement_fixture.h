// The store the purchasing tests share: the stock fixture's two stores and
// owner, products with a carton size, sales that took more than the shelf
// held (owed units), and the checks that the ledger and the batches agree.
#pragma once

#include <string>

#include "inventory/fefo.h"
#include "inventory/stock_fixture.h"
#include "procurement/purchase_orders.h"

namespace kelvane::procurement::testing {

using inventory::testing::kOtherStore;
using inventory::testing::kStore;
using store::Json;

struct ProcurementTest : inventory::testing::StockTest {
  void cartonProduct(const std::string& id, int64_t unitsPerBulk, double sellingPrice = 20,
                     const std::string& store = kStore) {
    product(id, 10, store);
    db.execute("UPDATE products SET units_per_bulk = ?, bulk_unit = 'Carton', selling_price = ? WHERE id = ?",
               Json::array({unitsPerBulk, sellingPrice, id}));
  }

  // A sale of `quantity` units of `productId` at `cost`, the shortfall owed.
  void sellOwed(const std::string& saleId, const std::string& productId, int64_t quantity, double cost = 10) {
    platform.clock.advance(1000);
    db.execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               Json::array({saleId, "T-" + saleId, 100, 100, kStore, store::isoNow(db)}));
    inventory::SaleLine line;
    line.saleId = saleId;
    line.productId = productId;
    line.quantity = quantity;
    line.unitPrice = 20;
    line.costPrice = cost;
    line.subtotal = 20.0 * static_cast<double>(quantity);
    line.recordShortfallAsOwed = true;
    inventory::recordSaleItemStock(db, kStore, line);
  }

  // A standard order of `cartons` of each product at `unitCost` a carton, sent.
  std::string sentOrder(const std::vector<std::pair<std::string, int64_t>>& lines, double unitCost = 120) {
    OrderInput input;
    for (const auto& [productId, cartons] : lines) input.lines.push_back(OrderLine{productId, cartons, unitCost});
    std::string id = createPurchaseOrder(db, kStore, input).orderId;
    updatePurchaseOrderStatus(db, kStore, id, "sent");
    return id;
  }

  Json lines(const std::string& orderId) {
    return db.query("SELECT * FROM purchase_order_items WHERE po_id = ? AND _deleted = 0 ORDER BY rowid",
                    Json::array({orderId}));
  }
  std::string status(const std::string& orderId) {
    return db.query("SELECT status FROM purchase_orders WHERE id = ?", Json::array({orderId}))[0]["status"];
  }
  // Batches whose stored quantity is not what their movements add up to.
  int64_t batchesOutOfStep() {
    return count(
        "SELECT COUNT(*) AS n FROM stock_batches b WHERE b.quantity <> MAX(0, (SELECT COALESCE(SUM(m.quantity), 0) "
        "FROM stock_movements m WHERE m.stock_batch_id = b.id AND m._deleted = 0))");
  }
  // Row counts of everything a receipt writes, to show a refusal wrote nothing.
  std::string footprint() {
    return db.query(
        "SELECT (SELECT COUNT(*) FROM stock_batches) || '/' || (SELECT COUNT(*) FROM stock_movements) || '/' || "
        "(SELECT COUNT(*) FROM _sync_queue) || '/' || (SELECT COALESCE(group_concat(quantity_received), '') FROM "
        "purchase_order_items) || '/' || (SELECT COALESCE(group_concat(status), '') FROM purchase_orders) || '/' || "
        "(SELECT COALESCE(group_concat(selling_price), '') FROM products) AS f")[0]["f"];
  }
};

}  // namespace kelvane::procurement::testing
