// The receipt transaction: the one record every printed sale document is
// laid out from (receipt_layout.h), and the four ways it is built: from a
// stored sale for a reprint, from a sale just rung up (the completed-sale
// dialog), from the cart as a quote, and the settings preview's sample.
//
// The builders take rows and values, never the database or the clock, so a
// test hands them a row and compares the record; loadStoredSale is the one
// read, and the commands (api/receipt_commands.cpp) join the two.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos::receipts {

using Json = nlohmann::json;

struct ReceiptItem {
  std::string id;
  std::string name;
  double quantity = 0;
  double unitPrice = 0;
  double subtotal = 0;
};

struct ReceiptCustomer {
  std::string name;
  std::string phone;
};

struct ReceiptSplit {
  std::string method;
  double amount = 0;
};

struct ReceiptTransaction {
  std::string id;       // the sale id; a fresh random UUID for a quote
  std::string date;     // ISO-8601 as stored, or empty
  std::string cashier;  // empty: not known, and not printed
  std::vector<ReceiptItem> items;
  std::optional<ReceiptCustomer> customer;
  double subtotal = 0;
  double tax = 0;
  double discount = 0;  // the amount deducted
  double total = 0;
  std::string paymentMethod;  // empty for a quote
  std::optional<std::vector<ReceiptSplit>> paymentSplits;  // mixed only, when readable
  double amountPaid = 0;
  double change = 0;
};

// The record under the field names the page and the printer share
// (`unit_price`, `paymentMethod`, ...); `paymentSplits` only when present.
Json receiptTransactionJson(const ReceiptTransaction& tx);

// A stored sale and its lines, as saleToReceiptTransaction takes them.
struct StoredSale {
  Json sale;                      // the sales row plus customer_name, customer_phone, cashier_name
  Json productLines = Json::array();  // sale_items rows plus product_name
  Json serviceLines = Json::array();  // sale_services rows
};

// Reads sale `saleId` of `storeId` (not deleted) with its live lines, product
// lines in the order they were written. Throws Error(not_found, "Sale not
// found") for a sale that is absent, deleted or another store's.
StoredSale loadStoredSale(store::Database& db, const std::string& storeId, const std::string& saleId);

// The record of a stored sale for a reprint: product lines, then service
// lines. Every field falls back along the columns older rows and synced
// copies carry (cashier_name, user_name, cashier; total_price, subtotal,
// price × quantity; ...), so a row missing a column still prints; a field
// that is present but not a number counts as missing. Mixed-payment
// details that are not readable JSON (or hold no list of splits) leave
// `paymentSplits` empty, so the document prints the method line.
ReceiptTransaction saleToReceiptTransaction(const Json& sale, const Json& productLines, const Json& serviceLines);

// The signed-in user as the cashier line names them: first and last name
// joined by a space, else the user name, else "Cashier".
std::string cashierDisplayName(const Json& user);

// The record of a sale just completed: the stored sale's lines and totals,
// `date` = nowIso, the cashier from `user`, the customer's first and last
// name (trimmed) and phone from the sale's customer row (null when none);
// amountPaid = `tendered` for cash (max(0, tendered − total) change), the
// stored splits' paid amount and change for mixed, otherwise the total with
// no change. Without a tendered amount a cash sale keeps what was stored.
ReceiptTransaction checkoutReceiptTransaction(const StoredSale& stored, const Json& customerRow, const Json& user,
                                              std::optional<double> tendered, const std::string& nowIso);

// A quote of the cart (the lines and totals of pos::cartView): `id` is the
// fresh `quoteId`, no customer, no payment method, nothing paid.
ReceiptTransaction quoteReceiptTransaction(const Json& cartView, const std::string& quoteId,
                                           const std::string& cashier, const std::string& nowIso);

// The settings preview's sample: id 5a3f1c20-0000-4000-8000-000000000000,
// "Admin User", two lines totalling 7,500 paid in cash with 8,000.
ReceiptTransaction sampleReceiptTransaction(const std::string& nowIso);
inline constexpr const char* kSampleReceiptId = "5a3f1c20-0000-4000-8000-000000000000";

}  // namespace kelvane::pos::receipts
