// Taking a sale line's stock from batches: first expiry first out, with the
// fallbacks that let a sale larger than the stock go through (the excess is
// oversold on a batch, then owed to the customer or written back) so the
// till never refuses a sale and no batch is written below zero.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

struct SaleLine {
  std::string saleId;
  std::string productId;
  int64_t quantity = 0;  // base units, > 0
  double unitPrice = 0;
  std::optional<double> listPrice;
  std::optional<double> costPrice;
  double subtotal = 0;
  std::optional<std::string> cashierId;
  std::optional<std::string> correlationId;
  bool recordShortfallAsOwed = false;
  bool isSpotSourced = false;
};

// Records the sale item and its stock: sale_items row (pointing at the first
// batch drawn), one sale_item_batches row and one "sale" movement per batch
// drawn, and for units a batch did not hold a "backorder" adjustment (owed)
// or, with a complete movement log, an "oversell" adjustment. Joins the
// caller's transaction (checkout's) or opens one; every write carries the
// line's correlation id. Returns the sale item id. Refuses a quantity below
// 1 ("Quantity must be at least 1") and a product not in the store.
std::string recordSaleItemStock(store::Database& db, const std::string& storeId, const SaleLine& line);

}  // namespace kelvane::inventory
