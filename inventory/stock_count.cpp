// Counted stock posted as audit rows and adjustments; see the header.
#include "inventory/cents.h"
#include "inventory/stock_count.h"

#include <cmath>

#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/products_catalog.h"
#include "inventory/stock_delta.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// A difference of zero is stored as null, so an audit row for a quantity change alone shows no
// cost or price difference.
Json nullIfZero(double value) { return value == 0 ? Json(nullptr) : Json(value); }

}  // namespace

// Every count is checked before the transaction opens, so a bad third item stops the first two as
// well. Each item is then compared with its baseline, audited, repriced if needed, and its
// quantity difference handed to applyStockDelta.
std::vector<std::string> submitStockAudit(store::Database& db, const std::string& storeId,
                                          const std::vector<StockCountItem>& items, const std::string& userId,
                                          const std::string& referenceType) {
  if (userId.empty()) throw Error(ErrorCode::InvalidArgument, kNoPerformingUser);
  // An absent count passes, as the item may only correct a price. The upper limit also keeps the
  // later cast to int64_t in range, and the floor comparison refuses fractions: 2.5 floors to 2.
  for (const StockCountItem& item : items)
    if (item.countedQuantity &&
        (!std::isfinite(*item.countedQuantity) || *item.countedQuantity < 0 ||
         *item.countedQuantity > static_cast<double>(kMaxStockUnits) ||
         std::floor(*item.countedQuantity) != *item.countedQuantity))
      throw FieldError(ErrorCode::InvalidArgument, "countedQuantity",
                       "Counted quantity must be a whole number of 0 or more");
  store::WriteOptions options;
  options.storeId = storeId;
  return db.withinTransaction([&] {
    std::vector<std::string> ids;
    // Stock is read anew for each item, so a product listed twice is measured the second time
    // against what the first count left.
    for (const StockCountItem& item : items) {
      requireStoreProduct(db, storeId, item.productId);
      int64_t stockNow = getProductStockQuantity(db, storeId, item.productId);
      int64_t counted = item.countedQuantity ? static_cast<int64_t>(*item.countedQuantity) : stockNow;
      // With a baseline, the difference is applied to today's stock instead of forcing the stock
      // to the count. Baseline 12, count 10 and stock now 9 give -2, leaving 7. A baseline without
      // a count is ignored, which makes the difference 0.
      int64_t baseline = item.countedQuantity && item.baselineQuantity ? *item.baselineQuantity : stockNow;
      int64_t difference = counted - baseline;
      // Both the system and the counted cost are needed; with either one missing there is no
      // correction. The selling price follows the same rule.
      double costDiff = item.countedCostPrice && item.systemCostPrice
                            ? *item.countedCostPrice - *item.systemCostPrice
                            : 0;
      double priceDiff = item.countedSellingPrice && item.systemSellingPrice
                             ? *item.countedSellingPrice - *item.systemSellingPrice
                             : 0;
      // A skipped item adds no id, so the returned ids can be fewer than the items and must not be
      // matched to them by position.
      if (difference == 0 && costDiff == 0 && priceDiff == 0) continue;

      std::string reason = item.reason.empty() ? kCycleCountReason : item.reason;
      // The audit row is written before the movements because they carry its id as their
      // reference.
      std::string auditId = store::insert(
          db, "stock_audits",
          Json{{"product_id", item.productId},
               {"expected_quantity", baseline},
               {"actual_quantity", counted},
               {"difference", difference},
               {"expected_cost_price", item.systemCostPrice ? Json(*item.systemCostPrice) : Json(nullptr)},
               {"actual_cost_price", item.countedCostPrice ? Json(*item.countedCostPrice) : Json(nullptr)},
               {"cost_price_difference", nullIfZero(costDiff)},
               {"expected_selling_price", item.systemSellingPrice ? Json(*item.systemSellingPrice) : Json(nullptr)},
               {"actual_selling_price", item.countedSellingPrice ? Json(*item.countedSellingPrice) : Json(nullptr)},
               {"selling_price_difference", nullIfZero(priceDiff)},
               {"notes", reason},
               {"user_id", userId},
               {"status", "reconciled"},
               {"reconciled_at", store::isoNow(db)}},
          options);
      ids.push_back(auditId);
      // The counted cost replaces the cost of each listed batch; it is not shifted by the
      // difference. Batches costing 3 and 5 would both become 3.75 for a counted cost of 3.75.
      if (costDiff != 0)
        for (const Json& batch : getBatchesForProduct(db, storeId, item.productId))
          store::update(db, "stock_batches", batch["id"].get<std::string>(),
                        Json{{"cost_price", *item.countedCostPrice}}, options);
      if (priceDiff != 0)
        store::update(db, "products", item.productId, Json{{"selling_price", *item.countedSellingPrice}}, options);
      if (difference != 0) {
        // The counted cost wins, then the system cost, then the product's average, and 0 when
        // there is no average to use.
        double unitCost = item.countedCostPrice   ? *item.countedCostPrice
                          : item.systemCostPrice ? *item.systemCostPrice
                                                 : getAverageCostPrice(db, item.productId).value_or(0);
        StockDelta change;
        change.productId = item.productId;
        change.delta = difference;
        change.unitCost = roundToCents(unitCost);
        change.reason = reason;
        // A reason given by the caller is used for the shortfall too; the separate shortfall
        // wording applies only together with the default reason.
        change.shortfallReason = item.reason.empty() ? kCycleCountShortfallReason : item.reason;
        change.referenceId = auditId;
        change.referenceType = referenceType;
        change.batchNumberPrefix = "AUDIT";
        change.performedBy = userId;
        applyStockDelta(db, storeId, change, options);
      }
    }
    return ids;
  });
}

QuickCount recordQuickStockCount(store::Database& db, const std::string& storeId, const std::string& productId,
                                 double countedQuantity, const std::string& userId) {
  // The outer transaction keeps the count and the final stock reading together. With no prices set
  // on the item, only a quantity difference can produce an audit row, so there is at most one id.
  return db.withinTransaction([&] {
    StockCountItem item;
    item.productId = productId;
    item.countedQuantity = countedQuantity;
    item.reason = kQuickEditReason;
    std::vector<std::string> ids = submitStockAudit(db, storeId, {item}, userId);
    QuickCount out;
    if (!ids.empty()) out.auditId = ids[0];
    out.stockQuantity = getProductStockQuantity(db, storeId, productId);
    return out;
  });
}

}  // namespace kelvane::inventory
