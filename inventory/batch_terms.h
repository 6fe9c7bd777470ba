// The batch terms every stock query shares, as SQL fragments over a
// `stock_batches` row named `b`. Keeping them here means the till, the
// catalogue, search, counts and reports can never disagree about which
// batches count as stock, which may be sold, or the order they are drawn in.
//
// "Now" is the database's UTC date, so a batch expiring today is expired on
// every screen at the same moment.
#pragma once

namespace kelvane::inventory {

// Not deleted and switched on: counts as stock on hand.
inline constexpr const char* kActiveBatchSql = "(COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1)";

// Has an expiry, and it is today or earlier. A null or empty expiry never expires.
inline constexpr const char* kExpiredBatchSql =
    "(b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) <= date('now'))";

// Active, holding stock, and not expired: what the till may sell from.
inline constexpr const char* kSellableBatchSql =
    "(COALESCE(b._deleted, 0) = 0 AND COALESCE(b.is_active, 1) = 1 AND b.quantity > 0 AND "
    "NOT (b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) <= date('now')))";

// First expiry first out: dated batches by expiry, then undated ones, oldest first within a tie.
inline constexpr const char* kFefoOrderSql =
    "(CASE WHEN b.expiry_date IS NULL OR b.expiry_date = '' THEN 1 ELSE 0 END), date(b.expiry_date), b.created_at, b.id";

}  // namespace kelvane::inventory
