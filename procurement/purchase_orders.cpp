// Purchase orders and their receipt; see the header for the lifecycle.
#include "procurement/purchase_orders.h"
#include "procurement/row_values.h"

#include <cmath>
#include <map>
#include <set>

#include "inventory/batches.h"
#include "inventory/cents.h"
#include "inventory/movements.h"
#include "inventory/movement_types.h"
#include "inventory/store_scope.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "procurement/backorders.h"
#include "procurement/order_math.h"
#include "store/field_error.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::procurement {
namespace {

using store::Json;

// Rounds to the nearest whole number, since a quantity may come back from the database as a
// double; null or text gives the fallback.
int64_t whole(const Json& v, int64_t fallback = 0) {
  return v.is_number() ? static_cast<int64_t>(std::llround(v.get<double>())) : fallback;
}

// The length and hyphen tests come first so that only the full ten-character form passes:
// "2024-1-5" is refused before it is parsed.
bool isDate(const std::string& s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && platform::parseIsoUtc(s).has_value();
}

// An absent value passes, so optional figures can be handed in directly. The finite test is needed
// on its own because NaN compares false with both bounds and would otherwise slip through.
void checkMoney(std::optional<double> value, const char* field, const char* message) {
  if (value && (!std::isfinite(*value) || *value < 0 || *value > inventory::kMaxCostPrice))
    throw FieldError(ErrorCode::InvalidArgument, field, message);
}

// Refuses what no order may hold, before anything is written.
void checkOrderInput(const OrderInput& input) {
  // The type decides which line fields are kept and how totals are computed, so an unknown one is
  // refused here and not treated as standard.
  if (input.type != "standard" && input.type != "immediate")
    throw FieldError(ErrorCode::InvalidArgument, "type", "Order type must be \"standard\" or \"immediate\"");
  if (input.paymentStatus != "unpaid" && input.paymentStatus != "partial" && input.paymentStatus != "paid")
    throw FieldError(ErrorCode::InvalidArgument, "paymentStatus",
                     "Payment status must be \"unpaid\", \"partial\" or \"paid\"");
  // This checks the figure as typed. validatedAmountPaid later fits it to the payment status and
  // the total, so an amount above the total is not refused here.
  checkMoney(input.amountPaid, "amountPaid", "Amount paid must be 0 or more");
  if (input.dueDate && !isDate(*input.dueDate))
    throw FieldError(ErrorCode::InvalidArgument, "dueDate", "Due date must be a date (YYYY-MM-DD)");
  if (input.lines.empty()) throw FieldError(ErrorCode::InvalidArgument, "lines", "Add at least one item to the order");
  for (const OrderLine& line : input.lines) {
    if (line.bulkQuantity < 1 || line.bulkQuantity > inventory::kMaxStockUnits)
      throw FieldError(ErrorCode::InvalidArgument, "bulkQuantity", "Quantity must be a whole number of at least 1");
    if (line.unitsPerBulk && (*line.unitsPerBulk < 1 || *line.unitsPerBulk > inventory::kMaxStockUnits))
      throw FieldError(ErrorCode::InvalidArgument, "unitsPerBulk", "Units per bulk must be a whole number of at least 1");
    checkMoney(line.unitCost, "unitCost", "Unit cost must be 0 or more");
    checkMoney(line.costPriceOverride, "costPriceOverride", "Cost price must be 0 or more");
    checkMoney(line.sellingPrice, "sellingPrice", "Selling price must be 0 or more");
    if (line.expiryDate && !isDate(*line.expiryDate))
      throw FieldError(ErrorCode::InvalidArgument, "expiryDate", "Expiry date must be a date (YYYY-MM-DD)");
  }
}

// A standard order's lines carry no stock details until they are received.
void clearImmediateOnlyFields(OrderInput& input) {
  if (input.type == "immediate") return;
  for (OrderLine& line : input.lines) {
    line.sellingPrice.reset();
    line.costPriceOverride.reset();
    line.lotNumber.reset();
    line.expiryDate.reset();
  }
}

// No supplier is valid and means a self purchase. Callers pass the result of supplierOf, so the
// self-purchase marker is never looked up as a supplier id.
void checkSupplier(store::Database& db, const std::string& storeId, const std::optional<std::string>& supplierId) {
  if (!supplierId) return;
  if (db.query("SELECT 1 AS x FROM suppliers WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                   inventory::inActiveStoreSql(""),
               Json::array({*supplierId, storeId}))
          .empty())
    throw FieldError(ErrorCode::NotFound, "supplierId", "Supplier not found");
}

// Throws when the order is missing, deleted or outside the store. The edit, status and delete
// paths call it inside their transaction, so the status they go on to test is the one they act on.
Json requireOrder(store::Database& db, const std::string& storeId, const std::string& orderId) {
  Json rows = db.query("SELECT * FROM purchase_orders WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                           inventory::inActiveStoreSql(""),
                       Json::array({orderId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, kOrderNotFound);
  return rows[0];
}

// Does not look at the order or the store, so callers must first have established that the order
// belongs to the store.
Json orderLines(store::Database& db, const std::string& orderId) {
  return db.query(
      "SELECT * FROM purchase_order_items WHERE po_id = ? AND COALESCE(_deleted, 0) = 0 ORDER BY rowid",
      Json::array({orderId}));
}

// Final here means closed to edits, status changes and deletion, because stock has already been
// booked against the lines. A partly received order is final in this sense and can still be
// received.
bool isFinal(const std::string& status) { return status == "received" || status == "partially_received"; }

// Returns 0, not 1, when the product has no usable packaging, so that each caller can choose its
// own fallback.
int64_t productUnitsPerBulk(const Json& product) {
  int64_t upb = whole(product["units_per_bulk"], 0);
  return upb >= 1 ? upb : 0;
}


// The product's selling price becomes the line's (never below 0) when one
// was given and it differs. Returns 1 when it changed.
int applySellingPrice(store::Database& db, const std::string& storeId, const std::string& productId,
                      std::optional<double> price, bool reprice, const store::WriteOptions& options) {
  // `reprice` is the line's own choice when an order is saved; a receipt passes true, so there a
  // typed price is enough.
  if (!price || !reprice) return 0;
  Json product = inventory::requireStoreProduct(db, storeId, productId);
  double next = inventory::roundToCents(std::max(0.0, *price));
  // Compared in cents, so a price that differs by less than the rounding causes no write and is
  // not counted as a change. A stored price that is not a number counts as different.
  if (product["selling_price"].is_number() && inventory::roundToCents(product["selling_price"].get<double>()) == next)
    return 0;
  store::update(db, "products", productId, Json{{"selling_price", next}}, options);
  return 1;
}

// What one order line stores, with the product's packaging when the line names none.
struct PreparedLine {
  OrderLine line;
  // At least 1 once prepareLines has filled it, so base units and unit costs can be worked out
  // from it directly.
  int64_t unitsPerBulk = 1;
  double subtotal = 0;
};

// Works out each line's packaging and subtotal before the caller writes anything. A product that
// requireStoreProduct refuses therefore stops the save before the order row is inserted.
std::vector<PreparedLine> prepareLines(store::Database& db, const std::string& storeId, const OrderInput& input) {
  std::vector<PreparedLine> out;
  const bool immediate = input.type == "immediate";
  for (const OrderLine& line : input.lines) {
    Json product = inventory::requireStoreProduct(db, storeId, line.productId);
    // The packaging typed on the line wins, then the product's, then 1. It is stored with the
    // line, so a later change to the product leaves the saved line as it was.
    int64_t upb = line.unitsPerBulk ? *line.unitsPerBulk : std::max<int64_t>(1, productUnitsPerBulk(product));
    LineFigures figures{line.bulkQuantity, upb, line.unitCost, line.costPriceOverride};
    // For 10 cartons of 12 at 1200 a carton the subtotal is 12000. On an immediate purchase with a
    // base-unit override of 95 it is 10 × 12 × 95 = 11400.
    out.push_back({line, upb, lineTotal(figures, immediate)});
  }
  return out;
}

// Adds the stored subtotals, so the total matches the lines shown. The last rounding removes what
// adding doubles leaves behind: 0.1 + 0.2 is stored as 0.3.
double totalOf(const std::vector<PreparedLine>& lines) {
  double sum = 0;
  for (const PreparedLine& l : lines) sum += l.subtotal;
  return inventory::roundToCents(sum);
}

// `received` is in bulk units: 0 for an order still to come, the full bulk quantity for an
// immediate purchase.
Json lineRow(const std::string& orderId, const PreparedLine& p, int64_t received) {
  const OrderLine& l = p.line;
  // Writes an absent optional as an explicit null, so every row carries the same columns.
  auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"po_id", orderId},
              {"product_id", l.productId},
              {"bulk_quantity", l.bulkQuantity},
              {"quantity_received", received},
              {"units_per_bulk", p.unitsPerBulk},
              {"unit_cost", l.unitCost},
              {"subtotal", p.subtotal},
              {"selling_price", opt(l.sellingPrice)},
              {"cost_price_override", opt(l.costPriceOverride)},
              {"lot_number", opt(l.lotNumber)},
              {"expiry_date", opt(l.expiryDate)}};
}

// Absent, blank and the self-purchase marker all become no supplier. The order then stores null,
// which the reads show under the self-purchase name.
std::optional<std::string> supplierOf(const OrderInput& input) {
  if (!input.supplierId || platform::trim(*input.supplierId).empty() || *input.supplierId == kSelfPurchaseVendorId)
    return std::nullopt;
  return input.supplierId;
}

// Stock for one received line: a new batch at 0, the purchase movement that
// fills it, then owed units paid back from it. Returns the units settled.
struct LineStock {
  std::string orderId;
  std::string lineId;
  // Bulk units received before this receipt, not counting it. It stays 0 for an immediate
  // purchase.
  int64_t alreadyReceived = 0;
  std::string productId;
  // In base units, the unit stock is kept in; unitCost is per base unit to match.
  int64_t baseUnits = 0;
  double unitCost = 0;
  std::string batchNumber;
  std::optional<std::string> expiryDate;
  // Chosen by the caller, since the movement and the settlement both have to refer to the batch.
  std::string batchId;
  // Set when receiving an existing order, where the id is derived from the line; left empty for an
  // immediate purchase.
  std::optional<std::string> movementId;
  const char* reason = kReceivedReason;
  std::optional<std::string> performer;
  std::string now;
};

// Must run inside the caller's transaction, because the batch, its movement and the settlement
// belong together. The order of steps matters: the movement names the batch, and owed units can be
// paid back only once the batch holds stock.
int64_t receiveLineStock(store::Database& db, const std::string& storeId, const LineStock& s,
                         const store::WriteOptions& options) {
  // Cartons times a large packaging figure can pass what one movement may carry.
  if (s.baseUnits > inventory::kMaxStockUnits)
    throw FieldError(ErrorCode::InvalidArgument, "quantityReceived", inventory::kTooManyUnits);
  // The quantity starts at 0 because the movement below brings the units in. Starting at the
  // received figure would count them twice and break the rule that a batch equals the sum of its
  // movements.
  store::insert(db, "stock_batches",
                Json{{"id", s.batchId},
                     {"product_id", s.productId},
                     {"batch_number", s.batchNumber},
                     {"expiry_date", s.expiryDate ? Json(*s.expiryDate) : Json(nullptr)},
                     {"quantity", 0},
                     {"cost_price", s.unitCost},
                     {"received_date", s.now},
                     {"is_active", 1}},
                options);
  inventory::NewMovement m;
  m.id = s.movementId;
  m.productId = s.productId;
  m.stockBatchId = s.batchId;
  m.movementType = "purchase";
  m.quantity = s.baseUnits;
  m.unitCost = s.unitCost;
  m.referenceType = inventory::kPurchaseOrderReferenceType;
  m.referenceId = s.orderId;
  m.reason = s.reason;
  m.performedBy = s.performer;
  m.movementDate = s.now;
  inventory::writeMovement(db, storeId, m, options);
  return settleBackordersOnReceipt(db, storeId,
                                   Settlement{s.lineId, s.alreadyReceived, s.productId, s.batchId, s.baseUnits,
                                              s.unitCost, s.orderId, s.performer, s.now},
                                   options);
}

// A lot of nothing but spaces counts as not typed. Order "8f2a1c3e-aaaa-…" then gives the batch
// number "8F2A1C3E".
std::string batchNumberFor(const std::optional<std::string>& lot, const std::string& orderId) {
  std::string typed = lot ? platform::trim(*lot) : std::string();
  return typed.empty() ? orderIdHead(orderId) : typed;
}

// Writes the order row for both ways of creating one. The amount paid is derived from the status
// and total: a partial payment of 1500 on a total of 1000 is stored as 1000.
Json insertOrder(store::Database& db, const std::string& storeId, const std::string& orderId, const OrderInput& input,
                 double total, const std::string& status, const std::string& now) {
  Json row{{"id", orderId},
           {"order_number", orderNumber(orderId)},
           {"supplier_id", supplierOf(input) ? Json(*supplierOf(input)) : Json(nullptr)},
           {"ordered_by", db.getCurrentUserId() ? Json(*db.getCurrentUserId()) : Json(nullptr)},
           {"order_date", now},
           {"status", status},
           {"type", input.type},
           {"payment_status", input.paymentStatus},
           {"amount_paid", validatedAmountPaid(input.paymentStatus, input.amountPaid, total)},
           {"due_date", input.dueDate ? Json(*input.dueDate) : Json(nullptr)},
           {"total_amount", total},
           {"notes", input.notes},
           {"created_at", now}};
  // Set here only for an immediate purchase; other orders get it from the receipt that completes
  // them.
  if (status == "received") row["received_at"] = now;
  store::insert(db, "purchase_orders", row, forStore(storeId));
  return row;
}

}  // namespace

bool isReceivablePurchaseOrderStatus(const std::string& status) {
  return status == "pending" || status == "sent" || status == "partially_received";
}

// Saves an order without touching stock. Clearing and checking need no database and come before
// the transaction; supplier and product checks come inside it, ahead of the first insert.
CreatedOrder createPurchaseOrder(store::Database& db, const std::string& storeId, OrderInput input) {
  clearImmediateOnlyFields(input);
  checkOrderInput(input);
  return db.transaction([&] {
    store::WriteOptions options = forStore(storeId);
    checkSupplier(db, storeId, supplierOf(input));
    std::vector<PreparedLine> lines = prepareLines(db, storeId, input);
    CreatedOrder out{store::generateId(db.ports().random)};
    insertOrder(db, storeId, out.orderId, input, totalOf(lines), "pending", store::isoNow(db));
    // The order row goes in before its lines, which refer to it, and each line starts with nothing
    // received.
    for (const PreparedLine& line : lines) store::insert(db, "purchase_order_items", lineRow(out.orderId, line, 0), options);
    for (const PreparedLine& line : lines)
      out.sellingPricesUpdated +=
          applySellingPrice(db, storeId, line.line.productId, line.line.sellingPrice, line.line.reprice, options);
    return out;
  });
}

// Creates the order already received and books its stock in the same transaction, so a pending
// order is never left in between. The type is forced first, which keeps the lines' lot, expiry and
// price fields and selects the immediate way of totalling.
CreatedOrder createAndReceivePurchaseOrder(store::Database& db, const std::string& storeId, OrderInput input) {
  input.type = "immediate";
  checkOrderInput(input);
  return db.transaction([&] {
    store::WriteOptions options = forStore(storeId);
    checkSupplier(db, storeId, supplierOf(input));
    std::vector<PreparedLine> lines = prepareLines(db, storeId, input);
    const std::string now = store::isoNow(db);
    CreatedOrder out{store::generateId(db.ports().random)};
    insertOrder(db, storeId, out.orderId, input, totalOf(lines), "received", now);
    for (const PreparedLine& p : lines) {
      // Stored as fully received from the start, so nothing is outstanding on the line.
      Json row = lineRow(out.orderId, p, p.line.bulkQuantity);
      std::string lineId = store::insert(db, "purchase_order_items", row, options);
      LineStock stock;
      stock.orderId = out.orderId;
      stock.lineId = lineId;
      stock.productId = p.line.productId;
      // 10 cartons of 12 bring in 120 base units.
      stock.baseUnits = p.line.bulkQuantity * p.unitsPerBulk;
      // Without an override the carton cost is spread over its units: 1200 for 12 gives 100 each.
      // An override is already per base unit and is used as it is.
      stock.unitCost = resolveBaseUnitCost(p.line.costPriceOverride, p.line.unitCost, p.unitsPerBulk);
      stock.batchNumber = batchNumberFor(p.line.lotNumber, out.orderId);
      stock.expiryDate = p.line.expiryDate;
      // A random id is enough here, because the order itself is created in this call and no other
      // device can be receiving it.
      stock.batchId = store::generateId(db.ports().random);
      stock.reason = kImmediateReceivedReason;
      stock.performer = db.getCurrentUserId();
      stock.now = now;
      out.unitsSettled += receiveLineStock(db, storeId, stock, options);
      out.sellingPricesUpdated +=
          applySellingPrice(db, storeId, p.line.productId, p.line.sellingPrice, p.line.reprice, options);
    }
    store::logAction(db, kReceiveAuditAction, "purchase_orders", out.orderId,
                     Json{{"lineCount", lines.size()}, {"status", "received"}}, storeId);
    return out;
  });
}

// Replaces the order's lines as a whole instead of matching old to new. This is possible because a
// received or partly received order is refused first, so no received count or stock hangs on the
// old lines. Returns the number of selling price changes made.
int updatePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId, OrderInput input) {
  return db.transaction([&] {
    Json order = requireOrder(db, storeId, orderId);
    if (isFinal(textOf(order["status"]))) throw Error(ErrorCode::Conflict, kOrderFinal);
    // The type is taken from the stored order and the input's is ignored, so an edit cannot turn a
    // standard order into an immediate one. It must be set before the clearing and checking below,
    // which depend on it.
    input.type = textOf(order["type"]) == "immediate" ? "immediate" : "standard";
    clearImmediateOnlyFields(input);
    checkOrderInput(input);
    store::WriteOptions options = forStore(storeId);
    checkSupplier(db, storeId, supplierOf(input));
    std::vector<PreparedLine> lines = prepareLines(db, storeId, input);
    // Must come before the new lines are inserted, since orderLines would otherwise return those
    // too and they would be deleted with the old ones.
    for (const Json& old : orderLines(db, orderId))
      store::softDelete(db, "purchase_order_items", old["id"].get<std::string>(), options);
    double total = totalOf(lines);
    std::optional<std::string> supplier = supplierOf(input);
    store::update(db, "purchase_orders", orderId,
                  Json{{"supplier_id", supplier ? Json(*supplier) : Json(nullptr)},
                       {"payment_status", input.paymentStatus},
                       {"amount_paid", validatedAmountPaid(input.paymentStatus, input.amountPaid, total)},
                       {"due_date", input.dueDate ? Json(*input.dueDate) : Json(nullptr)},
                       {"total_amount", total},
                       {"notes", input.notes}},
                  options);
    // New lines get new ids and start at 0 received.
    for (const PreparedLine& line : lines) store::insert(db, "purchase_order_items", lineRow(orderId, line, 0), options);
    int changed = 0;
    for (const PreparedLine& line : lines)
      changed += applySellingPrice(db, storeId, line.line.productId, line.line.sellingPrice, line.line.reprice, options);
    return changed;
  });
}

void updatePurchaseOrderStatus(store::Database& db, const std::string& storeId, const std::string& orderId,
                               const std::string& status) {
  // The two received statuses get their own message ahead of the general check, because they are
  // valid statuses that have to come with stock, and only a receipt books it.
  if (status == "received" || status == "partially_received")
    throw FieldError(ErrorCode::InvalidArgument, "status", "An order becomes received only by receiving its goods");
  if (status != "pending" && status != "sent")
    throw FieldError(ErrorCode::InvalidArgument, "status", "Status must be \"pending\" or \"sent\"");
  db.transaction([&] {
    Json order = requireOrder(db, storeId, orderId);
    if (isFinal(textOf(order["status"]))) throw Error(ErrorCode::Conflict, kOrderFinal);
    if (status == "sent" && textOf(order["type"]) == "immediate")
      throw FieldError(ErrorCode::InvalidArgument, "status", "Only a standard purchase order can be marked as sent");
    // Asking for the status the order already has succeeds without a write. Going back from "sent"
    // to "pending" is allowed.
    if (textOf(order["status"]) != status)
      store::update(db, "purchase_orders", orderId, Json{{"status", status}}, forStore(storeId));
  });
}

// Marks the lines and then the order as deleted; the rows themselves stay. An order with received
// goods is refused, so its stock keeps the order it refers to.
void deletePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId) {
  db.transaction([&] {
    Json order = requireOrder(db, storeId, orderId);
    if (isFinal(textOf(order["status"]))) throw Error(ErrorCode::Conflict, kOrderFinal);
    store::WriteOptions options = forStore(storeId);
    for (const Json& line : orderLines(db, orderId))
      store::softDelete(db, "purchase_order_items", line["id"].get<std::string>(), options);
    store::softDelete(db, "purchase_orders", orderId, options);
  });
}

// Receives all or part of what is outstanding and can be called again until nothing is left. A
// line missing from `received`, or listed without a quantity, is received in full; to hold one
// back it must be listed with 0.
ReceiptOutcome receivePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId,
                                    const std::vector<ReceivedLine>& received) {
  for (const ReceivedLine& r : received) {
    if (r.quantity && (*r.quantity < 0 || *r.quantity > inventory::kMaxStockUnits))
      throw FieldError(ErrorCode::InvalidArgument, "quantityReceived", "Quantity must be a whole number of 0 or more");
    checkMoney(r.costPrice, "costPrice", "Cost price must be 0 or more");
    checkMoney(r.sellingPrice, "sellingPrice", "Selling price must be 0 or more");
    if (r.expiryDate && !isDate(*r.expiryDate))
      throw FieldError(ErrorCode::InvalidArgument, "expiryDate", "Expiry date must be a date (YYYY-MM-DD)");
  }
  return db.transaction([&] {
    ReceiptOutcome out;
    Json orders = db.query("SELECT * FROM purchase_orders WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                               inventory::inActiveStoreSql(""),
                           Json::array({orderId, storeId}));
    // A missing or finished order comes back as a result, not an exception, so the caller can tell
    // these outcomes apart.
    if (orders.empty()) return ReceiptOutcome{"not_found"};
    if (textOf(orders[0]["status"]) == "received") return ReceiptOutcome{"already_received"};
    Json lines = orderLines(db, orderId);

    // Every refusal is decided before the first write.
    std::map<std::string, const ReceivedLine*> entered;
    // Matches each typed line to the order by id and keeps pointers into `received`, which
    // outlives the transaction. An id from another order, or one listed twice, is refused because
    // it would otherwise be ignored without notice.
    for (const ReceivedLine& r : received) {
      bool onOrder = false;
      for (const Json& line : lines) onOrder = onOrder || textOf(line["id"]) == r.itemId;
      if (!onOrder) throw FieldError(ErrorCode::InvalidArgument, "itemId", "This line is not on this order");
      if (!entered.emplace(r.itemId, &r).second)
        throw FieldError(ErrorCode::InvalidArgument, "itemId", "A line is listed twice in this receipt");
    }
    for (const Json& line : lines) {
      auto it = entered.find(textOf(line["id"]));
      // A line without a typed quantity takes exactly what is outstanding, so it cannot exceed it.
      if (it == entered.end() || !it->second->quantity) continue;
      // With 10 ordered and 4 received, typing 7 is refused with "only 6 outstanding" instead of
      // being cut down to 6.
      int64_t outstanding = outstandingBulkQuantity(whole(line["bulk_quantity"]), whole(line["quantity_received"]));
      if (*it->second->quantity > outstanding) {
        Json product = db.query("SELECT name FROM products WHERE id = ?", Json::array({line["product_id"]}));
        std::string name = product.empty() ? textOf(line["product_id"]) : textOf(product[0]["name"]);
        throw FieldError(ErrorCode::InvalidArgument, "quantityReceived",
                         "Cannot receive " + std::to_string(*it->second->quantity) + " of " + name + ": only " +
                             std::to_string(outstanding) + " outstanding");
      }
    }

    store::WriteOptions options = forStore(storeId);
    const std::string now = store::isoNow(db);
    bool partial = false;
    for (const Json& line : lines) {
      const std::string lineId = textOf(line["id"]);
      const std::string productId = textOf(line["product_id"]);
      auto it = entered.find(lineId);
      const ReceivedLine* typed = it == entered.end() ? nullptr : it->second;
      // A negative stored count is treated as 0, so it can neither raise what is outstanding nor
      // enter the derived ids.
      int64_t already = std::max<int64_t>(0, whole(line["quantity_received"]));
      int64_t outstanding = outstandingBulkQuantity(whole(line["bulk_quantity"]), already);
      int64_t toReceive = typed && typed->quantity ? std::min(outstanding, *typed->quantity) : outstanding;
      // A line that was already complete has 0 outstanding and 0 to receive, so it does not make
      // the receipt partial.
      if (toReceive < outstanding) partial = true;
      // Comes before the skip below, so a typed selling price takes effect even on a line that
      // receives nothing this time.
      if (typed) out.sellingPricesUpdated += applySellingPrice(db, storeId, productId, typed->sellingPrice, true, options);
      if (toReceive <= 0) continue;

      Json product = db.query("SELECT units_per_bulk FROM products WHERE id = ?", Json::array({productId}));
      // The product's present packaging is used first, then the figure saved on the line, then 1.
      // The same figure feeds both the base units and the unit cost below, so the two stay
      // consistent.
      int64_t upb = product.empty() ? 0 : productUnitsPerBulk(product[0]);
      if (upb < 1) upb = std::max<int64_t>(1, whole(line["units_per_bulk"], 1));
      LineStock stock;
      stock.orderId = orderId;
      stock.lineId = lineId;
      stock.alreadyReceived = already;
      stock.productId = productId;
      stock.baseUnits = toReceive * upb;
      // A typed cost price is per base unit and replaces the ordered one. Without it, 120 a carton
      // of 12 gives 10.
      stock.unitCost = resolveBaseUnitCost(typed ? typed->costPrice : std::nullopt, numberOf(line["unit_cost"]), upb);
      stock.batchNumber = batchNumberFor(typed ? typed->lotNumber : std::nullopt, orderId);
      stock.expiryDate = typed ? typed->expiryDate : std::nullopt;
      // The count before this receipt is part of the id, so a second delivery on the same line
      // gets its own batch: one made at 0 received and one made at 4 differ. The leading word
      // keeps the batch and movement ids apart.
      stock.batchId = derivedReceiptId({"po_receipt_batch", lineId, std::to_string(already)});
      stock.movementId = derivedReceiptId({"po_receipt_movement", lineId, std::to_string(already)});
      stock.performer = db.getCurrentUserId();
      stock.now = now;
      out.unitsSettled += receiveLineStock(db, storeId, stock, options);
      out.unitsReceived += stock.baseUnits;
      // Adds to the earlier count: 4 already received plus 2 now stores 6, and the next receipt
      // starts from there.
      store::update(db, "purchase_order_items", lineId, Json{{"quantity_received", already + toReceive}}, options);
    }
    // The order's status stays as it was when no goods came in. Selling prices changed above are
    // still kept and counted in the outcome.
    if (out.unitsReceived == 0) {
      out.result = "nothing_received";
      return out;
    }
    // The result text doubles as the order's new status, so the two must keep the same spelling.
    out.result = partial ? "partially_received" : "received";
    Json changes{{"status", out.result}};
    if (!partial) changes["received_at"] = now;
    // A copy, so the audit action and details apply to the order's own update and not to the line
    // and stock writes.
    store::WriteOptions audited = options;
    audited.action = kReceiveAuditAction;
    audited.auditDetails = Json{{"lineCount", lines.size()}, {"status", out.result}};
    store::update(db, "purchase_orders", orderId, changes, audited);
    return out;
  });
}

// Without a store it covers the drafts of every store. Each order is updated on its own, so one
// failure is logged and the rest still go through; a failed order is still a draft and is picked
// up by the next call. Returns how many were promoted.
int promoteDraftPurchaseOrdersToPending(store::Database& db, const std::optional<std::string>& storeId) {
  int promoted = 0;
  std::string sql = "SELECT id, store_id FROM purchase_orders WHERE status = 'draft' AND COALESCE(_deleted, 0) = 0";
  Json params = Json::array();
  if (storeId) {
    sql += " AND " + inventory::inActiveStoreSql("");
    params.push_back(*storeId);
  }
  for (const Json& row : db.query(sql, params)) {
    std::string id = textOf(row["id"]);
    try {
      store::WriteOptions options;
      // The store given by the caller wins, then the one on the row. With neither, the option is
      // left unset instead of holding an empty id.
      options.storeId = storeId ? *storeId : row["store_id"].is_string() ? textOf(row["store_id"]) : std::string();
      if (options.storeId->empty()) options.storeId.reset();
      store::update(db, "purchase_orders", id, Json{{"status", "pending"}}, options);
      ++promoted;
    } catch (const std::exception& e) {
      log::warn("[DB] Failed to promote draft PO " + id + " to pending: " + e.what());
    }
  }
  return promoted;
}

}  // namespace kelvane::procurement
