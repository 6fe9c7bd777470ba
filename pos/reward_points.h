// A customer's points that have not expired: points earned more than twelve
// calendar months ago expire, oldest first, once later spending has used up
// what it can. The till offers rewards against this balance and checkout
// writes the expiry off against it, so both read it here.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos {

inline constexpr int kPointsExpiryMonths = 12;

// The points to write off as expired: lots opened by positive ledger entries
// (oldest first, entries without a time last and never expiring) are consumed
// by negative ones; what remains in lots older than `nowMs` minus `months`
// months, rounded down, capped at the balance rounded down. 0 for an empty
// ledger, a balance ≤ 0 or months ≤ 0. `ledger` holds {points, created_at}.
int64_t expiringPoints(const nlohmann::json& ledger, double balance, int64_t nowMs, int months = kPointsExpiryMonths);

// max(0, balance − expiring), the balance a reward may be paid from.
double unexpiredPoints(const nlohmann::json& ledger, double balance, int64_t nowMs);

// The same for a stored customer: its `loyalty_points` and its non-deleted
// ledger entries. 0 for an unknown customer.
double customerUnexpiredPoints(store::Database& db, const std::string& customerId);

}  // namespace kelvane::pos
