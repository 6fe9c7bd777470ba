// Checkout: the cart of this device turned into a recorded sale.
//
// Design notes
//  1. One transaction. The sale header, every product line (through
//     inventory::recordSaleItemStock: batch draws, movements, owed or
//     oversold units), every service line, the customer's credit balance and
//     loyalty points, the loyalty ledger, the prescription's dispensing and
//     the request's answer are written in one database transaction through
//     the write path, so each row is queued for sync and logged to the
//     activity log under the sale id. A failure anywhere rolls all of it back.
//  2. Nothing is written before every refusal has been decided: the request
//     id, the cart (empty, or holding a product or service that is gone), the
//     customer and the payment (payment_rules.h) are checked first. Only the
//     loyalty redemption is checked inside the transaction, against the
//     points as they stand when it commits.
//  3. One sale per request id. The answer is stored with the sale in
//     _checkout_requests; a repeat of a recorded request answers the first
//     answer (replayed: true) and writes nothing, so a double press, a
//     retried bridge call or a restart mid-answer never records two sales,
//     raises a balance twice or moves points twice. Two requests racing
//     from different processes meet at the table's primary key: the loser
//     rolls back and answers the winner's sale.
//  4. The cart is emptied only after COMMIT. If the process dies between
//     COMMIT and the cart's save, the retried request finds its sale and
//     empties the cart then, when it still holds the lines that were sold.
//
// Sale lifecycle (payment_status):
//   (cart) --completeSale--> completed | partial (credit split) | pending (credit)
// Customer payments and returns move it later; nothing here deletes a sale.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pos/cart/cart_session.h"
#include "pos/checkout/payment_rules.h"

namespace kelvane::pos {

inline constexpr const char* kPaymentFailedMessage =
    "Payment failed \u2014 nothing was saved and your cart is intact. Please try again.";
inline constexpr const char* kSaleCompletedMessage = "Transaction completed successfully!";
inline constexpr size_t kMaxRequestIdLength = 100;

struct CheckoutRequest {
  std::string requestId;
  PaymentInput payment;
  std::optional<std::string> customerId;
  std::optional<std::string> prescriptionId;
  bool isRefill = false;
};

// Reads a payment from command arguments {paymentMethod, amountTendered,
// accountId, splits, notes}. Refuses (invalid_argument) amounts that are not
// finite or beyond kMaxAmount, a negative tendered amount, splits that are
// not objects with a known method and a numeric amount.
PaymentInput paymentInputFromJson(const nlohmann::json& args);

// Records the cart as a sale and empties it (notes 1-4). Answers {saleId,
// transactionNumber, replayed, total, amountPaid, changeGiven,
// paymentStatus, pointsEarned, pointsRedeemed, receipt, cart, notices}.
// Refusals are listed in pos/README.md; a loyalty refusal also removes the
// reward from the cart; any failure while writing answers
// Error(internal, kPaymentFailedMessage) with nothing saved.
nlohmann::json completeSale(CartSession& session, const CheckoutRequest& request);

// The dialog's live figures for a payment of the current cart and the first
// refusal completeSale would give it (null when none). Writes nothing.
nlohmann::json validatePayment(CartSession& session, const PaymentInput& payment,
                               const std::optional<std::string>& customerId);

// The payment dialog's options: {total, enabledMethods, requirePaymentAccount,
// requireSaleNotes, accounts: {card, transfer}, defaultAccounts,
// quickCashOptions, loyaltyEnabled}.
nlohmann::json paymentOptions(CartSession& session);

}  // namespace kelvane::pos
