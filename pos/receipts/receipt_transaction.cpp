// Builds the receipt transaction from the rows each source holds. Stored
// rows come from this device, from older versions of it and from the cloud,
// so every field is read with the fallbacks below instead of assuming one
// column set.
#include "pos/receipts/receipt_transaction.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "pos/checkout/payment.h"
#include "store/error.h"

namespace kelvane::pos::receipts {
namespace {

// The first of `keys` holding non-empty text, else "".
std::string firstText(const Json& row, std::initializer_list<const char*> keys) {
  if (!row.is_object()) return "";
  // A null, a number or "" under an earlier key does not end the search: a null cashier_name
  // followed by user_name "ada" gives "ada".
  for (const char* key : keys) {
    auto it = row.find(key);
    if (it != row.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return "";
}

// The first of `keys` holding a finite number. A stored 0 is kept: a credit
// sale's amount_paid of 0 is what was paid, not a missing value.
std::optional<double> firstNumber(const Json& row, std::initializer_list<const char*> keys) {
  if (!row.is_object()) return std::nullopt;
  for (const char* key : keys) {
    auto it = row.find(key);
    // Text is not converted: a total stored as "12.5" is passed over for the next key or the
    // caller's fallback, and so is a NaN or an infinity.
    if (it != row.end() && it->is_number()) {
      double v = it->get<double>();
      if (std::isfinite(v)) return v;
    }
  }
  return std::nullopt;
}

double numberOr(const Json& row, std::initializer_list<const char*> keys, double fallback) {
  return firstNumber(row, keys).value_or(fallback);
}

ReceiptItem productItem(const Json& line) {
  ReceiptItem item;
  item.id = firstText(line, {"id"});
  item.name = firstText(line, {"product_name", "name"});
  if (item.name.empty()) item.name = "Unknown Item";
  item.quantity = numberOr(line, {"quantity"}, 0);
  item.unitPrice = numberOr(line, {"unit_price"}, 0);
  // The fallback needs the quantity and price read just above: 3 at 250 without a stored total
  // gives 750. A stored total wins even when it differs from that product.
  item.subtotal = numberOr(line, {"total_price", "subtotal"}, item.unitPrice * item.quantity);
  return item;
}

// Takes the id, the amounts and their fallbacks from productItem, then replaces the name chosen
// there.
ReceiptItem serviceItem(const Json& line) {
  ReceiptItem item = productItem(line);
  item.name = firstText(line, {"service_name"}) + " (Service)";
  return item;
}

// Either mark is enough: the sale_services rows that loadStoredSale selects carry a service_name
// but no item_type.
bool isServiceLine(const Json& line) {
  return !firstText(line, {"service_name"}).empty() || firstText(line, {"item_type"}) == "service";
}

// The splits kept in payment_details: {"splits": [...]} as checkout writes
// it, or a bare list as older rows do. Nothing when the text is not JSON or
// holds no list, so the document falls back to the method line.
std::optional<std::vector<ReceiptSplit>> parseSplits(const Json& details) {
  Json parsed = details;
  // Parsing runs with exceptions off, so malformed text becomes a discarded value, which the next
  // check turns into "no splits". Details that already are a JSON value are used as they stand.
  if (details.is_string()) parsed = Json::parse(details.get<std::string>(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  // Points into `parsed`, which therefore has to live until the loop is done.
  const Json* list = nullptr;
  if (parsed.is_array()) list = &parsed;
  else if (parsed.is_object() && parsed.contains("splits") && parsed["splits"].is_array()) list = &parsed["splits"];
  if (!list) return std::nullopt;
  std::vector<ReceiptSplit> splits;
  for (const Json& s : *list) {
    // One entry that is not an object rejects the whole list, so a partial set of payments is
    // never returned. An object lacking a field is kept, with an empty method or an amount of 0,
    // and an empty list gives an empty vector, not nullopt.
    if (!s.is_object()) return std::nullopt;
    splits.push_back({firstText(s, {"method"}), numberOr(s, {"amount"}, 0)});
  }
  return splits;
}

// Converts to the type calculateMixedAmountPaid and calculateMixedChangeDue are given; the third
// field has no counterpart in ReceiptSplit and stays unset.
std::vector<PaymentSplit> paymentSplits(const std::vector<ReceiptSplit>& splits) {
  std::vector<PaymentSplit> out;
  for (const ReceiptSplit& s : splits) out.push_back({s.method, s.amount, std::nullopt});
  return out;
}

}  // namespace

Json receiptTransactionJson(const ReceiptTransaction& tx) {
  // Created as an array so that a record without lines gives [] and not null.
  Json items = Json::array();
  for (const ReceiptItem& i : tx.items)
    items.push_back(
        {{"id", i.id}, {"name", i.name}, {"quantity", i.quantity}, {"unit_price", i.unitPrice}, {"subtotal", i.subtotal}});
  // An unknown cashier or customer keeps its key with a null value, whereas paymentSplits is left
  // out altogether when unset.
  Json out{{"id", tx.id},
           {"date", tx.date},
           {"cashier", tx.cashier.empty() ? Json(nullptr) : Json(tx.cashier)},
           {"items", std::move(items)},
           {"customer", tx.customer ? Json{{"name", tx.customer->name}, {"phone", tx.customer->phone}} : Json(nullptr)},
           {"subtotal", tx.subtotal},
           {"tax", tx.tax},
           {"discount", tx.discount},
           {"total", tx.total},
           {"paymentMethod", tx.paymentMethod},
           {"amountPaid", tx.amountPaid},
           {"change", tx.change}};
  if (tx.paymentSplits) {
    Json splits = Json::array();
    for (const ReceiptSplit& s : *tx.paymentSplits) splits.push_back({{"method", s.method}, {"amount", s.amount}});
    out["paymentSplits"] = std::move(splits);
  }
  return out;
}

StoredSale loadStoredSale(store::Database& db, const std::string& storeId, const std::string& saleId) {
  // The left joins keep the sale when its customer or user row is gone. NULLIF turns a blank
  // cashier name into null, and a null _deleted counts as not deleted.
  Json rows = db.query(
      "SELECT s.*, TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, '')) AS customer_name, "
      "c.phone AS customer_phone, "
      "NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), '') AS cashier_name, "
      "u.username AS user_name "
      "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
      "LEFT JOIN users u ON u.id = s.user_id "
      "WHERE s.id = ? AND s.store_id = ? AND COALESCE(s._deleted, 0) = 0 AND s.deleted_at IS NULL",
      Json::array({saleId, storeId}));
  // The line queries below filter by sale id alone, so the store is checked here, before they run.
  if (rows.empty()) throw Error(ErrorCode::NotFound, "Sale not found");
  StoredSale out;
  out.sale = std::move(rows[0]);
  // A line whose product row is gone still comes back, with a null product_name that productItem
  // prints as "Unknown Item".
  out.productLines = db.query(
      "SELECT si.id, si.quantity, si.unit_price, si.total_price, p.name AS product_name "
      "FROM sale_items si LEFT JOIN products p ON p.id = si.product_id "
      "WHERE si.sale_id = ? AND COALESCE(si._deleted, 0) = 0 AND si.deleted_at IS NULL ORDER BY si.rowid",
      Json::array({saleId}));
  out.serviceLines = db.query(
      "SELECT id, service_name, quantity, unit_price, total_price FROM sale_services "
      "WHERE sale_id = ? AND COALESCE(_deleted, 0) = 0 AND deleted_at IS NULL ORDER BY rowid",
      Json::array({saleId}));
  return out;
}

ReceiptTransaction saleToReceiptTransaction(const Json& sale, const Json& productLines, const Json& serviceLines) {
  ReceiptTransaction tx;
  tx.id = firstText(sale, {"id"});
  tx.date = firstText(sale, {"transaction_date", "created_at"});
  tx.cashier = firstText(sale, {"cashier_name", "user_name", "cashier"});
  for (const Json* lines : {&productLines, &serviceLines}) {
    if (!lines->is_array()) continue;
    // Each line is classified by its own fields, not by the list it came in, so a row marked as a
    // service among the product lines is still labelled as one.
    for (const Json& line : *lines) tx.items.push_back(isServiceLine(line) ? serviceItem(line) : productItem(line));
  }
  // The query gives "" for a sale without a customer, and a blank name leaves the customer unset
  // even if a phone is stored.
  std::string customerName = platform::trim(firstText(sale, {"customer_name"}));
  if (!customerName.empty()) tx.customer = ReceiptCustomer{customerName, firstText(sale, {"customer_phone"})};
  tx.subtotal = numberOr(sale, {"subtotal"}, 0);
  tx.tax = numberOr(sale, {"tax_amount", "tax"}, 0);
  tx.discount = numberOr(sale, {"discount_total", "discount_amount", "discount"}, 0);
  tx.total = numberOr(sale, {"total_amount", "total"}, 0);
  tx.paymentMethod = firstText(sale, {"payment_method"});
  // Set before the checks on the method here and in checkoutReceiptTransaction, so a sale with no
  // stored method is treated as cash in both.
  if (tx.paymentMethod.empty()) tx.paymentMethod = "cash";
  // Falls back to the total, which must be read first; a stored 0 is kept.
  tx.amountPaid = numberOr(sale, {"amount_paid"}, tx.total);
  tx.change = numberOr(sale, {"change_given", "change"}, 0);
  // The contains test has to come first, because operator[] on a const JSON object requires the
  // key to exist.
  if (tx.paymentMethod == "mixed" && sale.is_object() && sale.contains("payment_details"))
    tx.paymentSplits = parseSplits(sale["payment_details"]);
  return tx;
}

std::string cashierDisplayName(const Json& user) {
  // Trimming removes the joining space when one name is missing, and leaves "" when both are,
  // which leads on to the username.
  std::string full =
      platform::trim(firstText(user, {"first_name"}) + " " + firstText(user, {"last_name"}));
  if (!full.empty()) return full;
  std::string name = firstText(user, {"username"});
  return name.empty() ? "Cashier" : name;
}

ReceiptTransaction checkoutReceiptTransaction(const StoredSale& stored, const Json& customerRow, const Json& user,
                                              std::optional<double> tendered, const std::string& nowIso) {
  // Starts from the reprint record, so lines, totals and fallbacks match a later reprint; the
  // date, cashier, customer and payment are then replaced where this sale supplies them.
  ReceiptTransaction tx = saleToReceiptTransaction(stored.sale, stored.productLines, stored.serviceLines);
  tx.date = nowIso;
  tx.cashier = cashierDisplayName(user);
  // The customer found through the stored sale is dropped, so only customerRow decides whether
  // there is one.
  tx.customer.reset();
  if (customerRow.is_object()) {
    std::string name = platform::trim(firstText(customerRow, {"first_name"}) + " " + firstText(customerRow, {"last_name"}));
    tx.customer = ReceiptCustomer{name, firstText(customerRow, {"phone"})};
  }
  if (tx.paymentMethod == "cash") {
    if (tendered && std::isfinite(*tendered)) {
      tx.amountPaid = *tendered;
      // With a total of 7,500, a tendered 8,000 gives 500 change and a tendered 7,000 gives 0, not
      // -500.
      tx.change = std::max(0.0, *tendered - tx.total);
    }
  } else if (tx.paymentMethod == "mixed") {
    // When the splits could not be read, the stored amount paid and change stay as they are.
    if (tx.paymentSplits) {
      std::vector<PaymentSplit> splits = paymentSplits(*tx.paymentSplits);
      tx.amountPaid = calculateMixedAmountPaid(splits);
      tx.change = calculateMixedChangeDue(splits, tx.total);
    }
  } else {
    tx.amountPaid = tx.total;
    tx.change = 0;
  }
  return tx;
}

ReceiptTransaction quoteReceiptTransaction(const Json& cartView, const std::string& quoteId, const std::string& cashier,
                                           const std::string& nowIso) {
  ReceiptTransaction tx;
  tx.id = quoteId;
  tx.date = nowIso;
  tx.cashier = cashier;
  // The payment fields are not touched in this function, so they keep their defaults: an empty
  // method, no splits and zero amounts.
  if (cartView.contains("cart") && cartView["cart"].is_array())
    for (const Json& line : cartView["cart"]) {
      ReceiptItem item;
      item.id = firstText(line, {"id"});
      std::string name = firstText(line, {"name"});
      // Cart lines hold the name of products and services alike under `name`, so item_type alone
      // decides on the suffix.
      item.name = firstText(line, {"item_type"}) == "service" ? name + " (Service)" : name;
      item.quantity = numberOr(line, {"quantity"}, 0);
      item.unitPrice = numberOr(line, {"unit_price"}, 0);
      item.subtotal = numberOr(line, {"subtotal"}, item.unitPrice * item.quantity);
      tx.items.push_back(std::move(item));
    }
  // Totals are taken from the cart view and not summed from the lines, so the quote repeats the
  // cart's own figures; a missing one becomes 0.
  tx.subtotal = numberOr(cartView, {"subtotal"}, 0);
  tx.tax = numberOr(cartView, {"tax"}, 0);
  tx.discount = numberOr(cartView, {"discountAmount"}, 0);
  tx.total = numberOr(cartView, {"total"}, 0);
  return tx;
}

ReceiptTransaction sampleReceiptTransaction(const std::string& nowIso) {
  ReceiptTransaction tx;
  tx.id = kSampleReceiptId;
  tx.date = nowIso;
  tx.cashier = "Admin User";
  // The figures are literals that have to agree with each other: 2 × 2,500 + 2,500 = 7,500, and
  // 8,000 − 7,500 = 500 change. Altering a line means altering the totals below as well.
  tx.items = {{"sample-1", "Item Name", 2, 2500, 5000}, {"sample-2", "Sample Med", 1, 2500, 2500}};
  tx.subtotal = 7500;
  tx.total = 7500;
  tx.paymentMethod = "cash";
  tx.amountPaid = 8000;
  tx.change = 500;
  return tx;
}

}  // namespace kelvane::pos::receipts
