// What the cart reads from the local store: a product as the sale screen
// sees it (price, sellable stock, cost, batch numbers), a service, the store
// settings the till obeys, and how names are shown. Reads only; the cart
// itself never writes the database.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos {

using Json = nlohmann::json;

// The store settings the till reads, with their defaults for a store row
// that lacks them.
struct TillSettings {
  double vatPercentage = 0;
  bool allowSaleWithoutStock = false;  // only when the column is 1
  bool displayStockLevels = true;      // hidden only when 0
  bool uppercaseDisplay = true;        // unless 0
  bool loyaltyEnabled = true;          // unless 0
  bool markupSalesEnabled = false;     // only when 1
  std::string currency = "NGN";
};

// The settings of store `storeId`; the defaults when the row is missing.
TillSettings readTillSettings(store::Database& db, const std::string& storeId);

// The product `productId` of store `storeId` as a sale-screen product, or
// null when it does not exist, is deleted or belongs to another store:
// {id, name, generic_name, strength, unit_price, stock, reorder_level,
// cost_price, barcode, batch_number, category_id, category_name}. `stock`
// counts active, unexpired batches; `cost_price` is their quantity-weighted
// cost, else the last bought price, else 0.
Json saleScreenProduct(store::Database& db, const std::string& storeId, const std::string& productId);

// The statement saleScreenProduct runs, with parameters (product id, store
// id), for benchmarks that run it bare.
const std::string& saleScreenProductSql();

// The service `serviceId` of the store, or null when it does not exist, is
// deleted or belongs to another store: {id, name, category, code, price,
// is_active}.
Json catalogueService(store::Database& db, const std::string& storeId, const std::string& serviceId);

// The customer `customerId` when it belongs to the store and is not deleted,
// else null: {id, first_name, last_name, loyalty_points}.
Json storeCustomer(store::Database& db, const std::string& storeId, const std::string& customerId);

// storeCustomer, or a refusal: Error(not_found, "Customer not found") or,
// for a customer of another store, Error(conflict, "This customer belongs to
// another store").
Json requireStoreCustomer(store::Database& db, const std::string& storeId, const std::string& customerId);

// A name as the till shows it: upper case, or each word's first letter
// capitalised. Only ASCII letters change case.
std::string displayName(const std::string& name, bool uppercase);

}  // namespace kelvane::pos
