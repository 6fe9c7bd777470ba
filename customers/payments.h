// Customer payments. A payment lowers the stored balance and settles the
// customer's unpaid sales oldest first, all in one transaction, so the
// balance, the sales' paid state and the payment history never disagree.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::customers {

inline constexpr const char* kAmountNotPositive = "Enter a payment amount above 0";
inline constexpr const char* kUnknownMethod = "Payment method must be cash, card or transfer";

struct CustomerPayment {
  std::string customerId;
  double amount = 0;
  std::string method = "cash";  // cash, card or transfer
  std::string notes;            // stored as null when empty
};

// Records the payment and returns the new balance. Refuses (nothing written)
// an amount that is not a finite number above 0 (field amount), one above
// the balance ("Payment cannot exceed the outstanding balance of <b>.",
// field amount), an unknown method, and a customer that is deleted or of
// another store (not_found).
double recordCustomerPayment(store::Database& db, const std::string& storeId, const CustomerPayment& payment);

// The customer's payments, newest first.
store::Json getCustomerPayments(store::Database& db, const std::string& storeId, const std::string& customerId);

}  // namespace kelvane::customers
