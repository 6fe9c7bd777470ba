/*
 * Reads store settings, products, services and customers for the till and fills gaps with defaults
 * where a caller expects a fixed shape. The product, service and customer lookups skip deleted
 * rows and rows stamped with another store, and answer null when nothing matches.
 * requireStoreCustomer builds on storeCustomer and turns that null into an error that tells the
 * two reasons apart. Nothing is cached here, so each call queries the database again.
 */
#include "pos/cart/catalogue.h"

#include <cctype>

#include "inventory/batch_terms.h"
#include "platform/text.h"
#include "store/error.h"

namespace kelvane::pos {
namespace {

using inventory::kActiveBatchSql;
using inventory::kExpiredBatchSql;

// Rows of a store-scoped table that this store may use: its own, or rows
// written before stores were stamped (claimed by the only store).
constexpr const char* kOwnedBy = "(store_id = ? OR store_id IS NULL)";

// A missing, null or non-numeric column gives `absent` rather than a comparison, so the caller
// decides what an unset flag means.
bool flagIs(const Json& row, const char* column, int64_t value, bool absent) {
  auto it = row.find(column);
  if (it == row.end() || it->is_null()) return absent;
  if (!it->is_number()) return absent;
  return it->get<double>() == static_cast<double>(value);
}

double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

std::string textOr(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

// ?1 is the product id and ?2 the store id, and saleScreenProduct binds them in that order. The
// batch subquery has no GROUP BY, so it yields one row even without batches and the product is
// still found, with a null stock. Average cost is weighted by quantity: 10 units at 40 and 30 at
// 60 give 2200 / 40 = 55. The last cost ignores the expiry condition and skips ADJ- batches, so it
// can supply a cost when no sellable batch does.
const std::string& saleScreenProductSql() {
  // One pass over the product's sellable batches gives the stock, the
  // weighted cost and the batch numbers; only the last bought price needs
  // batches beyond them.
  static const std::string sql =
      "SELECT p.id, p.name, p.generic_name, p.strength, p.selling_price, p.reorder_level, p.barcode, p.category_id, "
      "c.name AS category_name, s.stock, s.average_cost, s.batch_numbers, "
      "(SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND " + std::string(kActiveBatchSql) +
      " AND b.cost_price > 0 AND COALESCE(b.batch_number, '') NOT LIKE 'ADJ-%' "
      "ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1) AS last_cost "
      "FROM products p LEFT JOIN categories c ON c.id = p.category_id AND COALESCE(c._deleted, 0) = 0 "
      "CROSS JOIN (SELECT SUM(b.quantity) AS stock, "
      "SUM(b.quantity * b.cost_price) / NULLIF(SUM(b.quantity), 0) AS average_cost, "
      "GROUP_CONCAT(b.batch_number, ', ') AS batch_numbers FROM stock_batches b "
      "WHERE b.product_id = ?1 AND " + kActiveBatchSql + " AND NOT " + kExpiredBatchSql + ") s "
      "WHERE p.id = ?1 AND COALESCE(p._deleted, 0) = 0 AND (p.store_id = ?2 OR p.store_id IS NULL)";
  return sql;
}

TillSettings readTillSettings(store::Database& db, const std::string& storeId) {
  TillSettings s;
  Json rows = db.query(
      "SELECT vat_percentage, allow_sale_without_stock, display_stock_levels, uppercase_display_enabled, "
      "loyalty_program_enabled, markup_sales_enabled, currency FROM stores WHERE id = ?",
      Json::array({storeId}));
  if (rows.empty()) return s;
  const Json& r = rows[0];
  s.vatPercentage = numberOr(r["vat_percentage"], 0);
  s.allowSaleWithoutStock = flagIs(r, "allow_sale_without_stock", 1, false);
  // Negated tests make a setting stay on unless it is exactly 0, so null counts as on. Selling
  // without stock and markup sales work the other way and need exactly 1.
  s.displayStockLevels = !flagIs(r, "display_stock_levels", 0, false);
  s.uppercaseDisplay = !flagIs(r, "uppercase_display_enabled", 0, false);
  s.loyaltyEnabled = !flagIs(r, "loyalty_program_enabled", 0, false);
  s.markupSalesEnabled = flagIs(r, "markup_sales_enabled", 1, false);
  if (r["currency"].is_string()) s.currency = r["currency"].get<std::string>();
  return s;
}

Json saleScreenProduct(store::Database& db, const std::string& storeId, const std::string& productId) {
  Json rows = db.query(saleScreenProductSql(), Json::array({productId, storeId}));
  if (rows.empty()) return nullptr;
  const Json& r = rows[0];
  // Cost falls back from the weighted average to the last bought price, then to 0. With no
  // sellable batches and a last cost of 35, cost_price is 35.
  double averageCost = numberOr(r["average_cost"], 0);
  double lastCost = numberOr(r["last_cost"], 0);
  // A missing, zero or negative reorder level becomes 10 in the result below.
  int64_t reorder = r["reorder_level"].is_number() ? r["reorder_level"].get<int64_t>() : 0;
  return Json{
      {"id", r["id"]},
      {"name", textOr(r["name"])},
      {"generic_name", textOr(r["generic_name"])},
      {"strength", textOr(r["strength"])},
      {"unit_price", numberOr(r["selling_price"], 0)},
      {"stock", r["stock"].is_number_integer() ? r["stock"].get<int64_t>() : 0},
      {"reorder_level", reorder > 0 ? reorder : 10},
      {"cost_price", averageCost > 0 ? averageCost : (lastCost > 0 ? lastCost : 0.0)},
      {"barcode", textOr(r["barcode"])},
      {"batch_number", textOr(r["batch_numbers"])},
      {"category_id", textOr(r["category_id"])},
      {"category_name", textOr(r["category_name"])},
  };
}

// is_active is returned but not filtered on, so an inactive service is still found and the caller
// has to check it.
Json catalogueService(store::Database& db, const std::string& storeId, const std::string& serviceId) {
  Json rows = db.query(std::string("SELECT id, name, category, code, price, is_active FROM services "
                                   "WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND ") + kOwnedBy,
                       Json::array({serviceId, storeId}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

Json storeCustomer(store::Database& db, const std::string& storeId, const std::string& customerId) {
  Json rows = db.query(std::string("SELECT id, first_name, last_name, loyalty_points FROM customers "
                                   "WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND ") + kOwnedBy,
                       Json::array({customerId, storeId}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

Json requireStoreCustomer(store::Database& db, const std::string& storeId, const std::string& customerId) {
  Json customer = storeCustomer(db, storeId, customerId);
  if (!customer.is_null()) return customer;
  // This repeats the lookup without the store condition. It runs only after the store's own lookup
  // failed, so a match means the customer exists under another store.
  Json elsewhere = db.query("SELECT 1 FROM customers WHERE id = ? AND COALESCE(_deleted, 0) = 0",
                            Json::array({customerId}));
  if (!elsewhere.empty()) throw Error(ErrorCode::Conflict, "This customer belongs to another store");
  throw Error(ErrorCode::NotFound, "Customer not found");
}

std::string displayName(const std::string& name, bool uppercase) {
  std::string out = name;
  bool wordStart = true;
  for (char& c : out) {
    // std::toupper is undefined for negative char values, hence the cast. Bytes from 0x80 up are
    // left alone in both modes, which keeps multi-byte UTF-8 characters intact.
    unsigned char u = static_cast<unsigned char>(c);
    if (uppercase) {
      if (u < 0x80) c = static_cast<char>(std::toupper(u));
      continue;
    }
    if (platform::isAsciiSpace(c)) {
      wordStart = true;
    } else {
      if (wordStart && u < 0x80) c = static_cast<char>(std::toupper(u));
      // Any non-space character ends the word start, even one that has no capital. Later letters
      // keep their case, so "zinc XR" becomes "Zinc XR".
      wordStart = false;
    }
  }
  return out;
}

}  // namespace kelvane::pos
