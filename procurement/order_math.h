// The arithmetic of an order: what a line costs per base unit, what it adds
// to the order's total, what is still to come, what a payment at order time
// may be, how an order is numbered and how receipt rows are named. The save,
// the receipt and the page's running totals all ask these, so a total shown
// while editing is the total stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::procurement {

inline constexpr const char* kSelfPurchaseVendorId = "__self__";
inline constexpr const char* kSelfPurchaseVendorName = "Self / Walk-in Purchase";

// One order line as the arithmetic sees it.
struct LineFigures {
  int64_t bulkQuantity = 0;
  int64_t unitsPerBulk = 1;
  double unitCost = 0;                       // per bulk unit
  std::optional<double> costPriceOverride;  // per base unit
};

// The override when given, else unit cost ÷ units per bulk (1 when below 1);
// never below 0; rounded to the cent. A value that is not finite counts 0.
double resolveBaseUnitCost(std::optional<double> override, double unitCost, int64_t unitsPerBulk);

// What a line adds to its order: bulk quantity × unit cost, or with an
// override (immediate purchases only) bulk quantity × units per bulk ×
// base-unit cost; rounded to the cent.
double lineTotal(const LineFigures& line, bool immediate);
double orderTotal(const std::vector<LineFigures>& lines, bool immediate);
int64_t totalBaseUnits(const std::vector<LineFigures>& lines);

// max(0, ordered − max(0, received)).
int64_t outstandingBulkQuantity(int64_t ordered, int64_t received);

// The amount paid an order stores for its payment status: "unpaid" 0,
// "paid" the total, "partial" min(entered, total) rounded (0 when not above 0).
double validatedAmountPaid(const std::string& paymentStatus, double entered, double total);

// "PO-" and the order id up to its first "-", upper-cased.
std::string orderNumber(const std::string& orderId);
// The order id up to its first "-", upper-cased: a received batch's number
// when no lot was typed.
std::string orderIdHead(const std::string& orderId);

// A UUID-shaped id derived from `parts`, so that two devices receiving the
// same delivery at the same received count write the same rows (sync then
// meets them as one row instead of doubling the stock). Four 32-bit FNV-1a
// hashes over the UTF-16 units of "<k>\0<parts joined by \0>", k = 0..3.
std::string derivedReceiptId(const std::vector<std::string>& parts);

// "none" (owed ≤ 1e-6), "settled" (nothing left), "open" (nothing settled)
// or "partial".
std::string deriveSaleStockOwedStatus(double owed, double settled);

// x rounded to 6 decimals: owed units are summed from the ledger in
// doubles and must compare equal when they are.
double roundUnits(double x);

}  // namespace kelvane::procurement
