// The store's payment rules at checkout and the check of one payment against
// them: which methods the till offers, whether card and transfer payments
// must name a destination account and which accounts may receive them,
// whether a note is required, and the first reason a payment cannot be
// recorded, in the order the dialog states them. The dialog shows the same
// check live (pos.validatePayment) that pos.completeSale runs before writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pos/checkout/payment.h"
#include "store/database.h"

namespace kelvane::pos {

inline const std::vector<std::string> kPaymentMethods = {"cash", "card", "transfer", "credit", "mixed"};
inline constexpr const char* kPosTerminalAccount = "pos_terminal";

// The store settings checkout reads, with their defaults.
struct CheckoutSettings {
  std::vector<std::string> enabledMethods = kPaymentMethods;  // in the dialog's order
  bool requirePaymentAccount = false;
  bool requireSaleNotes = false;
  double resellerCommissionPercentage = 0;
  double loyaltyPointsPerCurrency = 0.01;
  bool loyaltyEnabled = true;
  bool allowSaleWithoutStock = false;
};
CheckoutSettings readCheckoutSettings(store::Database& db, const std::string& storeId);

// The store's active accounts that may receive `method` ("card": the card
// terminals; "transfer": every other kind), ordered by sort_order then name:
// [{id, name, bankName, label}], label "name (bank)" when there is a bank.
nlohmann::json paymentAccountsFor(store::Database& db, const std::string& storeId, const std::string& method);
bool isValidPaymentAccount(store::Database& db, const std::string& storeId, const std::string& method,
                           const std::string& accountId);

// The device's remembered default accounts ({card, transfer}, each an id or
// null), each answered only while still valid for its method.
nlohmann::json defaultPaymentAccounts(store::Database& db, const std::string& storeId);
// Remembers (or, with no id, forgets) the device default of `method`
// ("card" or "transfer"). Refuses another method and an account not valid
// for it (invalid_argument).
void setDefaultPaymentAccount(store::Database& db, const std::string& storeId, const std::string& method,
                              const std::optional<std::string>& accountId);

// A payment as the dialog sends it. `tendered` is the cash field: nothing
// when it is empty or does not read as a number.
struct PaymentInput {
  std::string method;
  std::optional<double> tendered;
  std::optional<std::string> accountId;
  std::vector<PaymentSplit> splits;
  std::string notes;
};

// What the payment is checked against.
struct PaymentContext {
  double total = 0;
  bool hasCustomer = false;
  bool isResellerSale = false;
  bool hasMarkupType = false;
};

struct PaymentProblem {
  std::string message;
  std::string field;  // the argument the message belongs to
};

// The first reason the payment cannot be recorded, or nothing. Reads only
// the store's accounts.
std::optional<PaymentProblem> firstPaymentProblem(store::Database& db, const std::string& storeId,
                                                  const CheckoutSettings& settings, const PaymentInput& payment,
                                                  const PaymentContext& context);

// What the sale records as paid and given back.
struct PaymentOutcome {
  double amountPaid = 0;
  double changeGiven = 0;
  std::string status;
  double creditCharged = 0;  // raised on the customer's balance
};
PaymentOutcome paymentOutcome(const PaymentInput& payment, double total);

}  // namespace kelvane::pos
