// Recording counted stock: each counted product that differs gets a
// reconciled stock_audits row, its quantity difference placed as adjustment
// movements (stock_delta.h) and its cost or price corrections applied, all in
// one transaction. The catalogue's stock quick edit is a count of one item.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::inventory {

struct StockCountItem {
  std::string productId;
  std::optional<double> countedQuantity;  // stock now when absent
  std::optional<int64_t> baselineQuantity;  // stock now when absent
  std::optional<double> systemCostPrice;
  std::optional<double> countedCostPrice;
  std::optional<double> systemSellingPrice;
  std::optional<double> countedSellingPrice;
  std::string reason;
};

inline constexpr const char* kNoPerformingUser = "Cannot record a stock audit without a performing user";

// Records `items` in order and returns the ids of the audit rows written
// (items with nothing to change are skipped). Refuses an empty `userId`
// (kNoPerformingUser), a counted quantity that is not a whole number of 0 or
// more ("Counted quantity must be a whole number of 0 or more", field
// countedQuantity) and a product not in the store; a refusal writes nothing.
std::vector<std::string> submitStockAudit(store::Database& db, const std::string& storeId,
                                          const std::vector<StockCountItem>& items, const std::string& userId,
                                          const std::string& referenceType = "stock_audit");

struct QuickCount {
  std::optional<std::string> auditId;  // none: the count matched the stock
  int64_t stockQuantity = 0;           // the product's stock afterwards
};
// The catalogue's stock edit: a count of one product at `countedQuantity`
// with the reason "Quick edit from catalog", performed by `userId`.
QuickCount recordQuickStockCount(store::Database& db, const std::string& storeId, const std::string& productId,
                                 double countedQuantity, const std::string& userId);

}  // namespace kelvane::inventory
