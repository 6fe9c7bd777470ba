/*
 * Turns a sale given as JSON into one "sales" row, a "sale_items" row per line and a stock
 * movement per line. The header amounts and the lines are checked and held in memory first, so bad
 * input throws before the transaction opens. Inside the transaction the batches of all lines are
 * looked up before the first insert, then the sale is written, and then each line with its
 * movement. The sale's id ties these rows together: it is generated once and reused as the lines'
 * foreign key, the movements' reference and the correlation id of the writes.
 */
#include "pos/checkout/demo_sale.h"

#include "inventory/movement_types.h"
#include "inventory/movements.h"
#include "pos/cart/cart.h"
#include "pos/money.h"
#include "store/field_error.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::pos {

using Json = nlohmann::json;

namespace {

// The fallback decides whether the field is optional: with std::nullopt a missing or null value
// throws, otherwise the fallback is returned without passing through checkedAmount. A value that
// is present but bad throws even when a fallback exists.
double amount(const Json& object, const char* key, const std::string& what, std::optional<double> fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw FieldError(ErrorCode::InvalidArgument, key, what + " must be a number");
  }
  try {
    // An Error from here is rethrown as a FieldError carrying the key, so the caller learns which
    // input was refused.
    return checkedAmount(*it, what);
  } catch (const Error& e) {
    throw FieldError(ErrorCode::InvalidArgument, key, e.what());
  }
}

std::string requiredText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
    throw FieldError(ErrorCode::InvalidArgument, key, std::string("\"") + key + "\" is required");
  return it->get<std::string>();
}

// A value of the wrong type is treated like a missing one instead of being refused: notes given as
// the number 5 are stored as null.
Json optionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? *it : Json(nullptr);
}

}  // namespace

Json createSale(store::Database& db, const std::string& storeId, const Json& sale, const Json& items) {
  if (!sale.is_object()) throw FieldError(ErrorCode::InvalidArgument, "sale", "\"sale\" must be an object");
  if (!items.is_array() || items.empty())
    throw FieldError(ErrorCode::InvalidArgument, "items", "A sale needs at least one line");
  // Every input is read before the first write.
  Json header{{"customer_id", optionalText(sale, "customerId")},
              {"user_id", db.getCurrentUserId() ? Json(*db.getCurrentUserId()) : Json(nullptr)},
              {"subtotal", amount(sale, "subtotal", "Subtotal", std::nullopt)},
              {"tax_amount", amount(sale, "taxAmount", "Tax", 0.0)},
              {"discount_total", amount(sale, "discountTotal", "Discount", 0.0)},
              {"total_amount", amount(sale, "totalAmount", "Total", std::nullopt)},
              {"payment_method", requiredText(sale, "paymentMethod")},
              {"notes", optionalText(sale, "notes")}};
  // Set after the header is built because the default is the total already read: a total of 1200
  // without amountPaid records 1200 as paid.
  header["amount_paid"] = amount(sale, "amountPaid", "Amount paid", header["total_amount"].get<double>());
  header["change_given"] = amount(sale, "changeGiven", "Change", 0.0);
  Json status = optionalText(sale, "paymentStatus");
  header["payment_status"] = status.is_null() ? Json("completed") : status;
  struct Line {
    std::string productId, batchId;
    int64_t quantity;
    double unitPrice, cost, total;
  };
  std::vector<Line> lines;
  for (const Json& item : items) {
    if (!item.is_object()) throw FieldError(ErrorCode::InvalidArgument, "items", "Each line must be an object");
    // Braced initialisers run left to right, so the first bad field of a line is the one reported.
    // The trailing 0 only holds the place of the total, whose default needs the price and quantity
    // read here.
    Line line{requiredText(item, "productId"), requiredText(item, "stockBatchId"),
              checkedQuantity(item.value("quantity", Json(nullptr)), 1), amount(item, "unitPrice", "Price", std::nullopt),
              amount(item, "costPrice", "Cost", 0.0), 0};
    // A given totalPrice wins over the product; without one, 3 units at 12.50 give 37.50.
    line.total = amount(item, "totalPrice", "Line total", roundMoney(line.unitPrice * static_cast<double>(line.quantity)));
    lines.push_back(line);
  }
  return db.transaction([&] {
    // The batch must belong to this product and this store, and a null _deleted counts as not
    // deleted. The loop covers all lines before any insert, so one wrong batch stops the sale
    // before anything is written.
    for (const Line& line : lines)
      if (db.query("SELECT 1 FROM stock_batches WHERE id = ? AND product_id = ? AND store_id = ? "
                   "AND COALESCE(_deleted, 0) = 0",
                   Json::array({line.batchId, line.productId, storeId}))
              .empty())
        throw FieldError(ErrorCode::NotFound, "items", "Batch not found");
    std::string saleId = store::generateId(db.ports().random);
    Json number = optionalText(sale, "transactionNumber");
    std::string transactionNumber =
        number.is_null() ? "TXN-" + store::generateShortId(db.ports().random) : number.get<std::string>();
    std::string now = store::isoNow(db);
    Json date = optionalText(sale, "transactionDate");
    Json row = header;
    row["id"] = saleId;
    row["transaction_number"] = transactionNumber;
    row["transaction_date"] = date.is_null() ? Json(now) : date;
    // Given a date, the sale is also created at that date; without one, created_at is left out of
    // the row altogether.
    if (!date.is_null()) row["created_at"] = date;
    store::WriteOptions options;
    options.storeId = storeId;
    options.correlationId = saleId;
    store::insert(db, "sales", row, options);
    for (const Line& line : lines) {
      store::insert(db, "sale_items",
                    Json{{"sale_id", saleId},
                         {"product_id", line.productId},
                         {"stock_batch_id", line.batchId},
                         {"quantity", line.quantity},
                         {"unit_price", line.unitPrice},
                         {"cost_price", line.cost},
                         {"total_price", line.total}},
                    options);
      // Stock leaves as a negative quantity, so selling 3 writes -3. The movement carries the
      // sale's own transaction date, which keeps a backdated sale and its stock history on the
      // same day.
      inventory::writeMovement(db, storeId,
                               inventory::NewMovement{line.productId, line.batchId, "sale", -line.quantity, line.cost,
                                                      inventory::kSaleReferenceType, saleId, inventory::kSaleReason,
                                                      db.getCurrentUserId(), row["transaction_date"].get<std::string>()},
                               options);
    }
    return Json{{"saleId", saleId}, {"transactionNumber", transactionNumber}};
  });
}

}  // namespace kelvane::pos
