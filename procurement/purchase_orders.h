// Purchase orders: raising, editing, sending and deleting them, receiving
// them into stock, and the reads of the order screens.
//
// Lifecycle (the functions that move an order):
//
//   (new) --createPurchaseOrder--> pending --updatePurchaseOrderStatus("sent")--> sent
//   (new) --createAndReceivePurchaseOrder--> received
//   draft (older rows) --promoteDraftPurchaseOrdersToPending--> pending
//   pending | sent | partially_received --receivePurchaseOrder--> partially_received | received
//   pending | sent --updatePurchaseOrder--> unchanged (lines replaced)
//   pending | sent --deletePurchaseOrder--> soft-deleted with its lines
//
// Invariants
//  1. A received or partly received order is final: its lines, payment
//     fields and status change only by receiving the rest. Every other write
//     to it is refused (conflict), so what arrived stays on record.
//  2. A line never receives more than it has outstanding; a receipt that asks
//     for more is refused whole, before anything is written.
//  3. Every received line becomes one new batch, created at 0 and filled by
//     its "purchase" movement, with owed units settled from it at once; the
//     receipt is one transaction.
//  4. Only orders of `storeId` are seen: another store's order or line is
//     answered as not found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::procurement {

inline constexpr const char* kOrderNotFound = "Purchase order not found";
inline constexpr const char* kOrderFinal = "This order has already been received and can no longer be changed.";
inline constexpr const char* kReceivedReason = "Purchase order received";
inline constexpr const char* kImmediateReceivedReason = "Immediate purchase received";
inline constexpr const char* kReceiveAuditAction = "RECEIVE_PO";

struct OrderLine {
  std::string productId;
  int64_t bulkQuantity = 1;
  double unitCost = 0;                       // per bulk unit
  std::optional<int64_t> unitsPerBulk;       // the product's when absent
  std::optional<double> sellingPrice;        // per base unit; immediate only
  std::optional<double> costPriceOverride;   // per base unit; immediate only
  std::optional<std::string> lotNumber;      // immediate only
  std::optional<std::string> expiryDate;     // YYYY-MM-DD; immediate only
  bool reprice = true;                       // false: the price was left as loaded
};

struct OrderInput {
  std::optional<std::string> supplierId;  // none, or "__self__", for a walk-in purchase
  std::string notes;
  std::vector<OrderLine> lines;
  std::string paymentStatus = "unpaid";
  double amountPaid = 0;
  std::optional<std::string> dueDate;
  std::string type = "standard";
};

struct CreatedOrder {
  std::string orderId;
  int sellingPricesUpdated = 0;
  int64_t unitsSettled = 0;
};

// Inserts the order ("pending", ordered by the signed-in user) and its lines
// in one transaction, then applies the lines' selling prices. Refuses an
// empty order, a supplier or product not in the store. Lines of a standard
// order lose their immediate-only fields first.
CreatedOrder createPurchaseOrder(store::Database& db, const std::string& storeId, OrderInput input);

// An immediate purchase: the order, its lines and their stock in one
// transaction, status "received".
CreatedOrder createAndReceivePurchaseOrder(store::Database& db, const std::string& storeId, OrderInput input);

// Replaces a pending or sent order's lines and payment fields (its type
// stays); refuses a received or partly received order (invariant 1).
// Returns the selling prices changed.
int updatePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId, OrderInput input);

// Moves a pending, sent or draft order to "pending" or "sent" ("sent" only
// for a standard order). Receiving is the only way to "received".
void updatePurchaseOrderStatus(store::Database& db, const std::string& storeId, const std::string& orderId,
                               const std::string& status);

// Soft-deletes a pending, sent or draft order with its lines.
void deletePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId);

// One line of a delivery: bulk units received (none: the whole outstanding
// quantity) and what was typed for it.
struct ReceivedLine {
  std::string itemId;
  std::optional<int64_t> quantity;
  std::optional<double> costPrice;  // per base unit
  std::optional<double> sellingPrice;
  std::optional<std::string> lotNumber;
  std::optional<std::string> expiryDate;  // YYYY-MM-DD
};

struct ReceiptOutcome {
  // "not_found", "already_received", "nothing_received", "partially_received", "received".
  std::string result;
  int64_t unitsReceived = 0;  // base units
  int64_t unitsSettled = 0;
  int sellingPricesUpdated = 0;
};

// Receives a delivery against an order in one transaction (invariants 2, 3).
// Lines of the order not listed receive their whole outstanding quantity.
// Refuses a listed line that is not on the order, one listed twice and a
// quantity above the outstanding.
ReceiptOutcome receivePurchaseOrder(store::Database& db, const std::string& storeId, const std::string& orderId,
                                    const std::vector<ReceivedLine>& lines);

bool isReceivablePurchaseOrderStatus(const std::string& status);

// Every order of the store (of every store on the device when none is
// named, as at start-up before anyone signs in) with status "draft" becomes
// "pending", one update each; one that fails is logged and the next is
// tried. Returns how many moved.
int promoteDraftPurchaseOrdersToPending(store::Database& db, const std::optional<std::string>& storeId);

}  // namespace kelvane::procurement
