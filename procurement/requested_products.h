// Products staff or customers asked for that the store does not stock. A
// second request for a pending product of the same name (ignoring case)
// joins the first: its count grows, the quantities add, and the customer
// and note are listed once each.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::procurement {

struct RequestedProduct {
  std::string productName;
  std::optional<std::string> customer;
  int64_t quantity = 1;
  std::optional<std::string> note;
};
struct LoggedRequest {
  std::string id;
  bool merged = false;
};
// Refuses an empty name ("Product name is required", field productName) and
// a quantity below 1.
LoggedRequest logRequestedProduct(store::Database& db, const std::string& storeId, const RequestedProduct& request);

// Non-deleted requests of the store with `status` ("pending", "ordered" or
// "all"), most requested first, then newest.
store::Json getRequestedProducts(store::Database& db, const std::string& storeId, const std::string& status);

void markRequestedProductAsOrdered(store::Database& db, const std::string& storeId, const std::string& id);
void deleteRequestedProduct(store::Database& db, const std::string& storeId, const std::string& id);

}  // namespace kelvane::procurement
