// The plain sale writer demo data is loaded with: a sale row and its lines,
// each line drawing on the batch the caller names with one "sale" movement.
// No batch draw rows, no credit, loyalty or prescription effects; checkout
// never uses it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos {

// In one transaction. `sale` holds {transactionNumber?, customerId?,
// subtotal, taxAmount?, discountTotal?, totalAmount, amountPaid?,
// changeGiven?, paymentMethod, paymentStatus?, transactionDate?, notes?};
// each of `items` {productId, stockBatchId, quantity (whole, ≥ 1),
// unitPrice, costPrice?, totalPrice?}. Refuses (invalid_argument) missing or
// non-finite amounts, an empty item list and a batch that is not the
// product's batch in this store (not_found, "Batch not found"). Answers
// {saleId, transactionNumber}.
nlohmann::json createSale(store::Database& db, const std::string& storeId, const nlohmann::json& sale,
                          const nlohmann::json& items);

}  // namespace kelvane::pos
