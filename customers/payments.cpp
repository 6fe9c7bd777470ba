// Customer payments and their settlement against unpaid sales; see the header.
#include "customers/payments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "customers/customers.h"
#include "inventory/store_scope.h"
#include "platform/text.h"
#include "pos/money.h"
#include "store/field_error.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::customers {
namespace {

using store::Json;

double numberOf(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Sales that may still owe money, oldest first. A refunded credit sale can
// still be owed on, so it settles too while keeping its refund status.
const char* kOpenSalesSql =
    "SELECT id, COALESCE(total_amount, 0) AS total_amount, COALESCE(amount_paid, 0) AS amount_paid, "
    "payment_status FROM sales WHERE customer_id = ? AND COALESCE(_deleted, 0) = 0 AND "
    "(payment_status IN ('pending', 'partial') OR (payment_status IN ('refunded', 'partially_refunded') "
    "AND payment_method IN ('credit', 'mixed'))) AND ";

std::string figure(double amount) {
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

}  // namespace

double recordCustomerPayment(store::Database& db, const std::string& storeId, const CustomerPayment& p) {
  if (!std::isfinite(p.amount) || p.amount <= 0 || p.amount > pos::kMaxAmount)
    throw FieldError(ErrorCode::InvalidArgument, "amount", kAmountNotPositive);
  const double amount = pos::roundMoney(p.amount);
  // A fraction of a cent rounds to nothing and would record an empty payment.
  if (amount <= 0) throw FieldError(ErrorCode::InvalidArgument, "amount", kAmountNotPositive);
  if (p.method != "cash" && p.method != "card" && p.method != "transfer")
    throw FieldError(ErrorCode::InvalidArgument, "method", kUnknownMethod);
  const std::string notes = platform::trim(p.notes);
  return db.transaction([&] {
    Json customer = requireCustomer(db, storeId, p.customerId);
    const double stored = numberOf(customer["outstanding_balance"]);
    const double balance = pos::roundMoney(stored);
    if (amount > balance)
      throw FieldError(ErrorCode::InvalidArgument, "amount",
                       "Payment cannot exceed the outstanding balance of " + figure(balance) + ".");
    // Every activity entry of the payment (its row, the balance, each sale it
    // settles) carries the payment's id, so the log reads as one operation.
    const std::string paymentId = store::generateId(db.ports().random);
    store::WriteOptions options;
    options.storeId = storeId;
    options.correlationId = paymentId;
    store::insert(db, "customer_payments",
                  Json{{"id", paymentId},
                       {"customer_id", p.customerId},
                       {"amount", amount},
                       {"payment_method", p.method},
                       {"notes", notes.empty() ? Json(nullptr) : Json(notes)},
                       {"payment_date", store::isoNow(db)}},
                  options);
    // From the stored figure, so a sub-cent remainder is cleared rather than rounded up to a cent.
    double left = stored - amount;
    const double newBalance = left <= 0.01 ? 0.0 : pos::roundMoney(left);
    store::update(db, "customers", p.customerId, Json{{"outstanding_balance", newBalance}}, options);

    double remaining = amount;
    for (const Json& sale : db.query(std::string(kOpenSalesSql) + inventory::inActiveStoreSql("") +
                                         " ORDER BY created_at, rowid",
                                     Json::array({p.customerId, storeId}))) {
      if (remaining <= 0) break;
      const double total = numberOf(sale["total_amount"]), paid = numberOf(sale["amount_paid"]);
      const double owed = total - paid;
      if (owed <= 0) continue;
      const double applied = std::min(owed, remaining);
      const double nowPaid = pos::roundMoney(paid + applied);
      const std::string was = sale["payment_status"].is_string() ? sale["payment_status"].get<std::string>() : "";
      const bool refunded = was == "refunded" || was == "partially_refunded";
      const std::string status = refunded ? was : nowPaid >= total - 0.01 ? "completed" : "partial";
      store::update(db, "sales", sale["id"].get<std::string>(),
                    Json{{"amount_paid", nowPaid}, {"payment_status", status}}, options);
      remaining = pos::roundMoney(remaining - applied);
    }
    return newBalance;
  });
}

Json getCustomerPayments(store::Database& db, const std::string& storeId, const std::string& customerId) {
  requireCustomer(db, storeId, customerId);
  return db.query("SELECT id, customer_id, amount, payment_method, notes, payment_date FROM customer_payments "
                  "WHERE customer_id = ? AND COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql("") +
                      " ORDER BY payment_date DESC, rowid DESC",
                  Json::array({customerId, storeId}));
}

}  // namespace kelvane::customers
