// Products of the active store: creating, editing, quick edits, the delete
// with its blockers, and the small reads of one product. Every write goes
// through the write path (queued, audited, store-scoped) and each operation
// is one transaction, joining the caller's when one is open. A product of
// another store, or a deleted one, is "Product not found" to every function.
//
// Product data is an object of products columns. What is refused, before
// anything is written, with a FieldError naming the column:
//   name            blank ("Please enter a name")
//   selling_price   not a number, or below 0
//   reorder_level   not a whole number, or below 0
//   units_per_bulk  not a whole number, or below 1
//   category_id     an id of no category the store sees ("Category not found");
//                   text that is not an id is a category name, resolved or
//                   created in the same transaction
// and, as invalid_argument without a field, a column that is not a product
// field (sync columns and store_id included).
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// 8-4-4-4-12 hexadecimal digits, any case, version digit 1 to 8, variant
// digit 8, 9, a or b.
bool isUuid(const std::string& text);

// Inserts a product (defaults: base unit "Unit", 1 unit per bulk, active,
// shown online) and returns its id.
std::string createProduct(store::Database& db, const Json& data);

// Writes the given fields of product `id`.
void updateProduct(store::Database& db, const std::string& id, const Json& data);

// The in-row edits of the catalogue: only the fields given change. An empty
// (after trimming) category name clears the category; any other is resolved
// by name or created. Returns the product's category id afterwards.
struct QuickEdit {
  std::optional<Json> sellingPrice;
  std::optional<Json> reorderLevel;
  std::optional<std::string> categoryName;
};
std::optional<std::string> quickEditProduct(store::Database& db, const std::string& id, const QuickEdit& edit);

// What stops a delete: stockOnHand (sum of the absolute quantities of the
// product's active batches) and openPurchaseOrders (distinct non-deleted
// orders "pending", "sent" or "partially_received" with a non-deleted line
// for it).
struct DeletionBlockers {
  int64_t stockOnHand = 0;
  int64_t openPurchaseOrders = 0;
};
DeletionBlockers getProductDeletionBlockers(store::Database& db, const std::string& id);

// Soft-deletes product `id` after checking the blockers again; refuses with
// Error(conflict) "This product still has N in stock. Clear or write off the
// stock before deleting it." or "This product is on N open purchase
// order(s). Receive or cancel it/them before deleting it." (order/orders and
// it/them by N), changing nothing.
void deleteProduct(store::Database& db, const std::string& id);

// The stored row of product `id` (not_found as above).
Json getProductRow(store::Database& db, const std::string& id);

// {name, display_name, generic_name, dosage_form}.
Json getProductBasicInfo(store::Database& db, const std::string& id);

// {createdAt, userName} of the earliest INSERT activity entry of the
// product (action compared ignoring case); userName is the first and last
// name joined by a blank and trimmed. Both null without such an entry.
Json getProductCreator(store::Database& db, const std::string& id);

// Suppliers of the store by name, ignoring case: the id or nothing; every name.
std::optional<std::string> getSupplierByName(store::Database& db, const std::string& name);
Json getSupplierNames(store::Database& db);

}  // namespace kelvane::inventory
