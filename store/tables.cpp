/*
 * Holds fixed lists of table names and answers membership questions against them. Each list is a
 * function-local static, built on first use and returned by reference or searched in place, so
 * callers share one vector and copy nothing. The lists overlap but serve separate purposes, so a
 * new table has to be considered for each one on its own.
 */
#include "store/tables.h"

#include <algorithm>

namespace kelvane::store {

const std::vector<std::string>& storeScopedTables() {
  static const std::vector<std::string> tables = {
      "products",          "stock_batches",      "categories",         "customers",
      "suppliers",         "sales",              "sale_items",         "sale_services",
      "sale_item_batches", "services",           "prescriptions",      "prescription_items",
      "expenses",          "returns",            "return_items",       "return_services",
      "purchase_orders",   "purchase_order_items", "stock_audits",     "held_transactions",
      "loyalty_transactions", "customer_payments", "stock_movements",  "requested_products",
      "supplier_payments", "audit_logs",         "loyalty_tiers",      "loyalty_redemption_options",
      "permission_groups", "payment_accounts",
  };
  return tables;
}

// The whole name must match, case included: "sales" is true, while "Sales" and an empty string are
// false.
bool isStoreScoped(const std::string& table) {
  const auto& tables = storeScopedTables();
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// A new column that holds category or supplier ids has to be added here, because code working from
// this list cannot find it otherwise.
const std::vector<DuplicateNameTable>& duplicateNameTables() {
  static const std::vector<DuplicateNameTable> tables = {
      {"categories", {{"products", "category_id"}}},
      {"suppliers",
       {{"stock_batches", "supplier_id"}, {"purchase_orders", "supplier_id"}, {"supplier_payments", "supplier_id"}}},
  };
  return tables;
}

// Holds all 30 store-scoped tables plus seven others, such as feedback and _sync_queue. The
// device-local system_configs, stock_adjustment_drafts and _pending_command_results are not in it.
const std::vector<std::string>& clearListTables() {
  static const std::vector<std::string> tables = {
      "prescription_items", "prescriptions",     "return_items",       "return_services",
      "returns",            "sale_items",        "sale_services",      "sale_item_batches",
      "sales",              "services",          "purchase_order_items", "purchase_orders",
      "customer_payments",  "customers",         "supplier_payments",  "suppliers",
      "stock_audits",       "stock_movements",   "stock_batches",      "products",
      "categories",         "expenses",          "audit_logs",         "held_transactions",
      "loyalty_transactions", "requested_products", "loyalty_tiers",   "loyalty_redemption_options",
      "permission_groups",  "feedback",          "payment_accounts",   "_sync_state",
      "_sync_queue",        "_pending_stock_deltas", "_sync_conflicts", "stock_audit_drafts",
      "_checkout_requests",
  };
  return tables;
}

// No name here is also store-scoped, so a table never answers true to both checks.
bool isDeviceLocalTable(const std::string& table) {
  static const std::vector<std::string> tables = {
      "_sync_queue",        "_sync_state",         "_pending_stock_deltas",   "_pending_command_results",
      "_sync_conflicts",    "stock_audit_drafts",  "stock_adjustment_drafts", "system_configs",
  };
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

}  // namespace kelvane::store
