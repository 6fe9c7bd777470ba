// Paying out (or keeping) the commission of a reseller sale: the sale is
// marked redeemed once, with the amount paid to the agent (none when the
// store keeps the markup as profit), who redeemed it and when.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos {

// In one transaction. Refuses Error(not_found, "Sale not found") for a
// missing, deleted or other store's sale; Error(conflict, "This sale has no
// reseller commission to redeem") for a sale that is not a reseller sale;
// Error(conflict, "This commission has already been redeemed"); and a claim
// type other than "commission" or "store_claim" (invalid_argument). Answers
// {success, notices: ["Commission redeemed" | "Markup kept as store profit"]}.
nlohmann::json redeemResellerCommission(store::Database& db, const std::string& storeId, const std::string& saleId,
                                        const std::optional<std::string>& userId, const std::string& claimType);

}  // namespace kelvane::pos
