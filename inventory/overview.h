// The Inventory overview's figures: the cards (stock value and its change
// over the month, products, low stock, expiring soon), "Needs attention" and
// "Fast movers". Every figure is a query over the store's rows; nothing is
// stored.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::inventory {

// {totalProducts, activeProducts, lowStock, criticalStock, expiringSoon,
// expired, missingExpiry, stockValue, categories} with expiring soon counted
// within `days` after today.
store::Json getStockBatchStats(store::Database& db, const std::string& storeId, int days);

// {currentValue, added, removed, previousValue, percentChange} over the
// movements created in the last 30 days.
store::Json getStockMoM(store::Database& db, const std::string& storeId);

// Top 5 products by units sold in the last `days` days net of returns
// (floored at 0): {product_id, product_name, units, revenue, previous_units,
// change_percent}.
store::Json getFastMovers(store::Database& db, const std::string& storeId, int days = 7);

// The 50 lowest-stocked active products with their active-batch totals and
// status ("critical", "low", "healthy", "overstock").
store::Json getStockOverviewData(store::Database& db, const std::string& storeId);

// Everything the overview page shows, with its texts:
// {cards, stats, needsAttention {rows, total, countLabel}, fastMovers {rows}}.
store::Json getInventoryOverview(store::Database& db, const std::string& storeId, bool canSeeQuantities);

}  // namespace kelvane::inventory
