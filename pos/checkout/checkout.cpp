/*
 * Turns a session's cart and a payment into a recorded sale, and tells the payment screen
 * beforehand what it may offer and whether a payment would pass. Typed input becomes a
 * PaymentInput, the cart is read once as a view with its totals, and the payment rules are run on
 * both. Completing a sale gathers its facts in a Recording, writes header, lines, customer changes
 * and the answer itself in one transaction, and empties the cart only afterwards. The request id
 * ties these together: a repeated request gets the stored answer back instead of a second sale.
 */
#include "pos/checkout/checkout.h"

#include <cmath>
#include <cstdlib>

#include "inventory/fefo.h"
#include "platform/log.h"
#include "platform/text.h"
#include "pos/cart/catalogue.h"
#include "pos/checkout/prescription_port.h"
#include "pos/checkout/sale_loyalty.h"
#include "pos/money.h"
#include "pos/reward_points.h"
#include "store/field_error.h"
#include "store/json_fields.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

using store::numberField;
using store::textField;

// The cash field as typed: a number, or text that reads wholly as one.
// Empty or unreadable text is no amount (the validation refuses it).
std::optional<double> tenderedAmount(const Json& value) {
  if (value.is_null()) return std::nullopt;
  double amount;
  if (value.is_number()) {
    amount = value.get<double>();
  } else if (value.is_string()) {
    std::string typed = platform::trim(value.get<std::string>());
    if (typed.empty()) return std::nullopt;
    char* end = nullptr;
    amount = std::strtod(typed.c_str(), &end);
    // The number must reach the end of the text: "1500" is read as 1500, but "1,500" stops at the
    // comma and "1500 NGN" at the space, so both count as no amount.
    if (end != typed.c_str() + typed.size()) return std::nullopt;
  } else {
    // A boolean, list or object cannot come from typing an amount, so it is refused here and not
    // treated as an empty field.
    throw FieldError(ErrorCode::InvalidArgument, "amountTendered", "Amount paid must be a number");
  }
  // checkedAmount knows nothing of the form, so its error is thrown again with the field name the
  // screen needs to mark the input.
  try {
    checkedAmount(amount, "Amount paid");
  } catch (const Error& e) {
    throw FieldError(ErrorCode::InvalidArgument, "amountTendered", e.what());
  }
  if (amount < 0) throw FieldError(ErrorCode::InvalidArgument, "amountTendered", "Amount paid cannot be negative");
  return amount;
}

// Null gives an empty list, and a list with one bad entry is refused as a whole under the field
// "splits". A split without an amount counts as 0. An account id is kept for card and transfer
// only, so one sent along with a cash or credit split is dropped.
std::vector<PaymentSplit> splitsFrom(const Json& value) {
  std::vector<PaymentSplit> splits;
  if (value.is_null()) return splits;
  if (!value.is_array()) throw FieldError(ErrorCode::InvalidArgument, "splits", "Payment splits must be a list");
  for (const Json& item : value) {
    if (!item.is_object()) throw FieldError(ErrorCode::InvalidArgument, "splits", "Each payment split must be an object");
    PaymentSplit split;
    split.method = textField(item, "method");
    if (split.method != "cash" && split.method != "card" && split.method != "transfer" && split.method != "credit")
      throw FieldError(ErrorCode::InvalidArgument, "splits",
                       "A payment split is paid by cash, card, transfer or credit");
    auto amount = item.find("amount");
    try {
      split.amount = amount == item.end() || amount->is_null() ? 0 : checkedAmount(*amount, "Split amount");
    } catch (const Error& e) {
      throw FieldError(ErrorCode::InvalidArgument, "splits", e.what());
    }
    std::string account = textField(item, "accountId");
    if (!account.empty() && (split.method == "card" || split.method == "transfer")) split.accountId = account;
    splits.push_back(std::move(split));
  }
  return splits;
}

// What the cart holds, with the totals the screen showed.
struct Basket {
  Json view;
  CartTotals totals;
};

// The totals are lifted from the view and not worked out again, so the amount charged cannot
// differ from the one in the view. CartTotals is filled by position: subtotal, discount, tax,
// total.
Basket readBasket(CartSession& session) {
  Basket basket;
  basket.view = cartView(session.state(), session.environment());
  basket.totals = {numberField(basket.view, "subtotal"), numberField(basket.view, "discountAmount"),
                   numberField(basket.view, "tax"), numberField(basket.view, "total")};
  return basket;
}

// Only an explicit false in "available" refuses the sale; a line without the flag, or with a value
// that is not a boolean, passes. The first such line is reported, so a cart with two of them is
// refused once for each until both are removed.
void refuseGoneLines(const Json& view, const CartEnvironment& env) {
  for (const Json& line : view["cart"]) {
    auto available = line.find("available");
    if (available != line.end() && available->is_boolean() && !available->get<bool>())
      throw Error(ErrorCode::Conflict, displayName(textField(line, "name"), env.settings.uppercaseDisplay) +
                                           " is no longer available. Remove it from the cart to complete the sale.");
  }
}

bool isSpot(const Json& line) { return line.value("is_spot_sourced", false) == true; }

// The cart's lines as one text, so a retried request can tell whether the
// cart still holds what it sold.
std::string fingerprint(const CartState& state) { return state.cart.dump(); }

// Returns null when the id has no row, when its answer is not text, and when that text does not
// parse; parsing runs with exceptions off, so broken text comes back as discarded instead of
// throwing. Callers take null to mean that there is no earlier sale to repeat.
Json storedAnswer(store::Database& db, const std::string& requestId) {
  Json rows = db.query("SELECT answer, cart_fingerprint FROM _checkout_requests WHERE request_id = ?",
                       Json::array({requestId}));
  if (rows.empty() || !rows[0]["answer"].is_string()) return nullptr;
  Json answer = Json::parse(rows[0]["answer"].get<std::string>(), nullptr, false);
  if (answer.is_discarded()) return nullptr;
  return Json{{"answer", answer}, {"fingerprint", rows[0]["cart_fingerprint"]}};
}

// The answer to the caller after COMMIT: the cart is emptied when it still
// holds the sold lines, and a save the storage refuses is a warning, never a
// failure, because the sale is recorded.
Json finishAnswer(CartSession& session, Json answer, bool replayed, const std::string& soldFingerprint) {
  // A retry may arrive when the cashier has already begun the next cart. Clearing only on an equal
  // fingerprint leaves that new cart alone, while a cart that still holds the sold lines is
  // emptied even on a replay.
  if (!session.state().cart.empty() && fingerprint(session.state()) == soldFingerprint) session.editor().clearCart();
  Json notices = Json::array({{{"level", "success"}, {"message", kSaleCompletedMessage}}});
  try {
    // The cart's own notices move up behind the success message and are erased from the view, so
    // the caller finds them in one list only.
    Json view = session.finish();
    for (const Json& n : view["notices"]) notices.push_back(n);
    view.erase("notices");
    answer["cart"] = std::move(view);
  } catch (const Error& e) {
    log::warn(std::string("Checkout: the cart could not be emptied after the sale: ") + e.what());
    notices.push_back({{"level", "warning"},
                       {"message", "The sale was recorded, but the cart could not be emptied on this device. "
                                   "Clear it before the next sale."}});
    // The save failed, so the view is built directly from the state in memory to give the caller a
    // cart all the same.
    answer["cart"] = cartView(session.state(), session.environment());
  }
  answer["replayed"] = replayed;
  answer["notices"] = std::move(notices);
  return answer;
}

// Falls back step by step from full name to username to "Cashier". The joined name is trimmed once
// more because a missing half leaves a blank: an empty first name and "Obi" give " Obi", then
// "Obi".
std::string cashierName(store::Database& db, const std::optional<std::string>& userId) {
  if (!userId) return "Cashier";
  Json rows = db.query("SELECT first_name, last_name, username FROM users WHERE id = ?", Json::array({*userId}));
  if (rows.empty()) return "Cashier";
  std::string first = platform::trim(textField(rows[0], "first_name"));
  std::string last = platform::trim(textField(rows[0], "last_name"));
  std::string full = platform::trim(first + " " + last);
  if (!full.empty()) return full;
  std::string user = textField(rows[0], "username");
  return user.empty() ? "Cashier" : user;
}

// Tries up to eight random numbers and returns the first that no sale uses. completeSale calls it
// inside its transaction, so the lookup and the insert of the number belong to the same unit of
// work. Eight collisions in a row end the sale with an error and do not loop on.
std::string newTransactionNumber(store::Database& db) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string number = "TXN-" + store::generateShortId(db.ports().random);
    if (db.query("SELECT 1 FROM sales WHERE transaction_number = ?", Json::array({number})).empty()) return number;
  }
  throw Error(ErrorCode::Internal, "Could not find a free transaction number");
}

// Whole quantities print as plain digits, and other values keep their JSON form, so 1.5 stays
// "1.5".
std::string quantityText(const Json& line) {
  const Json& q = line["quantity"];
  return q.is_number_integer() ? std::to_string(q.get<int64_t>()) : q.dump();
}

// The sale note, with the spot-sourced lines named after it.
std::string saleNotes(const std::string& typed, const Json& lines) {
  std::string notes = typed.empty() ? "POS Sale" : typed;
  std::string spot;
  // With no typed note, two spot-sourced Gauze and one Syrup give "POS Sale [Spot Sourced: 2x
  // Gauze, 1x Syrup]". Without such lines the note gets no suffix.
  for (const Json& line : lines)
    if (isSpot(line)) spot += (spot.empty() ? "" : ", ") + quantityText(line) + "x " + textField(line, "name");
  if (!spot.empty()) notes += " [Spot Sourced: " + spot + "]";
  return notes;
}

// A numeric sourcing cost wins even when it is 0; the line's cost price steps in only when there
// is none. Both the payment details and the stock record take the cost from here, so the two
// agree.
double spotCost(const Json& line) {
  auto sourcing = line.find("sourcing_cost");
  if (sourcing != line.end() && sourcing->is_number()) return sourcing->get<double>();
  return numberField(line, "cost_price");
}

// Builds the JSON kept in the sale's payment_details. Splits are filled for a mixed payment only
// and the account for card or transfer only, so leftovers from a method the cashier switched away
// from are not recorded. The keys is_refill and spot_sourcing are left out when they do not apply,
// so a reader must test for their presence.
Json paymentDetails(const PaymentInput& payment, const Json& lines, bool isRefill) {
  Json splits = Json::array();
  if (payment.method == "mixed")
    for (const PaymentSplit& s : payment.splits) {
      Json split{{"method", s.method}, {"amount", s.amount}};
      if (s.accountId) split["accountId"] = *s.accountId;
      splits.push_back(std::move(split));
    }
  bool accountMethod = payment.method == "card" || payment.method == "transfer";
  Json details{{"splits", std::move(splits)},
               {"accountId", accountMethod && payment.accountId ? Json(*payment.accountId) : Json(nullptr)}};
  if (isRefill) details["is_refill"] = true;
  Json spot = Json::array();
  for (const Json& line : lines) {
    if (!isSpot(line)) continue;
    std::string source = textField(line, "sourcing_payment_source");
    std::string partner = textField(line, "sourcing_partner");
    spot.push_back({{"product_id", lineProductId(line)},
                    {"product_name", textField(line, "name")},
                    {"quantity", line["quantity"]},
                    {"unit_cost", spotCost(line)},
                    {"payment_source", source.empty() ? "cash_drawer" : source},
                    {"partner", partner.empty() ? Json(nullptr) : Json(partner)}});
  }
  if (!spot.empty()) details["spot_sourcing"] = std::move(spot);
  return details;
}

// The reseller markup of the lines over their list prices, and the agent's
// commission on it (none when the store keeps the markup).
struct Reseller {
  double markup = 0;
  double commission = 0;
};
// Sums (unit price - list price) x quantity over the lines. Three units at 120 with a list price
// of 100 give a markup of 60, and at a rate of 10 a commission of 6. An ordinary sale returns
// zeros.
Reseller resellerFigures(const CartState& state, double rate) {
  Reseller r;
  if (!state.isResellerSale) return r;
  double sum = 0;
  for (const Json& line : state.cart) {
    auto list = line.find("original_unit_price");
    // Without a list price there is nothing to measure a markup against, so the line adds nothing.
    if (list == line.end() || !list->is_number()) continue;
    sum += (numberField(line, "unit_price") - list->get<double>()) * numberField(line, "quantity");
  }
  // The floor applies to the sum, not to each line: gains of 60 and a loss of 20 leave 40, while a
  // loss of 80 would make it 0 and not -20.
  r.markup = std::max(0.0, roundMoney(sum));
  if (state.markupType != "store") r.commission = roundMoney(rate / 100 * r.markup);
  return r;
}

// The facts of one sale, shared by the functions that write it. completeSale fills it in two
// stages: store, settings, totals, customer, outcome and cashier before the transaction; sale id,
// number, time and points inside it. saleHeader and receiptOf read both groups, so they must run
// after the second stage.
struct Recording {
  std::string saleId;
  std::string transactionNumber;
  std::string storeId;
  std::optional<std::string> cashierId;
  std::string now;
  Json customer;  // the store's customer row, or null
  CheckoutSettings settings;
  PaymentOutcome outcome;
  CartTotals totals;
  int64_t pointsEarned = 0;
  double pointsRedeemed = 0;
};

// Built inside the transaction and saved as part of the answer, so a replayed request returns the
// receipt as it was at the sale, even if names or prices have changed since.
Json receiptOf(store::Database& db, const CheckoutRequest& request, const CartState& state, const Recording& r) {
  Json items = Json::array();
  for (const Json& line : state.cart) {
    std::string name = textField(line, "name");
    // The suffix goes on the receipt's copy of the name; the sale_services row keeps the plain
    // one.
    if (isServiceLine(line)) name += " (Service)";
    items.push_back({{"id", line["id"]},
                     {"name", name},
                     {"quantity", line["quantity"]},
                     {"unit_price", line["unit_price"]},
                     {"subtotal", line["subtotal"]}});
  }
  Json customer = nullptr;
  if (!r.customer.is_null())
    customer = {{"name",
                 platform::trim(textField(r.customer, "first_name") + " " + textField(r.customer, "last_name"))},
                {"phone", r.customer.value("phone", Json(nullptr))}};
  const PaymentInput& payment = request.payment;
  double amountPaid = r.totals.total;
  double change = 0;
  // For 5,000 tendered on a total of 4,300 the receipt shows 5,000 paid and 700 change. The floor
  // at 0 keeps a tender below the total from printing negative change.
  if (payment.method == "cash" && payment.tendered) {
    amountPaid = *payment.tendered;
    change = std::max(0.0, roundMoney(*payment.tendered - r.totals.total));
  } else if (payment.method == "mixed") {
    amountPaid = r.outcome.amountPaid;
    change = r.outcome.changeGiven;
  }
  Json receipt{{"id", r.saleId},
               {"date", r.now},
               {"cashier", cashierName(db, r.cashierId)},
               {"items", std::move(items)},
               {"customer", std::move(customer)},
               {"subtotal", r.totals.subtotal},
               {"tax", r.totals.tax},
               {"discount", r.totals.discountAmount},
               {"total", r.totals.total},
               {"paymentMethod", payment.method},
               {"amountPaid", amountPaid},
               {"change", change},
               {"transactionNumber", r.transactionNumber}};
  if (payment.method == "mixed") {
    Json splits = Json::array();
    for (const PaymentSplit& s : payment.splits) splits.push_back({{"method", s.method}, {"amount", s.amount}});
    receipt["paymentSplits"] = std::move(splits);
  }
  return receipt;
}

// Expects the points and the outcome in the Recording to be final, since it copies them into the
// row. The refill mark needs a prescription id as well as the flag; a refill flag alone is not
// recorded.
Json saleHeader(const CheckoutRequest& request, const CartState& state, const Recording& r) {
  const PaymentInput& payment = request.payment;
  Reseller reseller = resellerFigures(state, r.settings.resellerCommissionPercentage);
  // For a 10 percent discount both discount_amount and discount_percentage hold 10, while
  // discount_total holds the money taken from the cart's totals. A type other than "percentage" is
  // stored as "fixed" with a percentage of 0.
  bool percentage = state.discountType == "percentage";
  Json header{{"id", r.saleId},
              {"transaction_number", r.transactionNumber},
              {"customer_id", r.customer.is_null() ? Json(nullptr) : r.customer["id"]},
              {"user_id", r.cashierId ? Json(*r.cashierId) : Json(nullptr)},
              {"subtotal", r.totals.subtotal},
              {"discount_total", r.totals.discountAmount},
              {"discount_amount", state.discount},
              {"discount_percentage", percentage ? state.discount : 0.0},
              {"discount_type", percentage ? "percentage" : "fixed"},
              {"tax_amount", r.totals.tax},
              {"tax_percentage", calculateTaxPercentage(r.totals.tax, r.totals.subtotal)},
              {"total_amount", r.totals.total},
              {"amount_paid", r.outcome.amountPaid},
              {"change_given", r.outcome.changeGiven},
              {"points_earned", r.pointsEarned},
              {"points_redeemed", r.pointsRedeemed},
              {"payment_method", payment.method},
              {"payment_status", r.outcome.status},
              {"payment_details", paymentDetails(payment, state.cart, request.isRefill && request.prescriptionId)},
              {"transaction_date", r.now},
              {"created_at", r.now},
              {"receipt_printed", 0},
              {"notes", saleNotes(payment.notes, state.cart)},
              {"prescription_id", request.prescriptionId ? Json(*request.prescriptionId) : Json(nullptr)},
              {"is_reseller_sale", state.isResellerSale ? 1 : 0},
              {"markup_type", state.isResellerSale ? state.markupType : Json(nullptr)},
              {"reseller_commission_percentage",
               state.isResellerSale ? r.settings.resellerCommissionPercentage : 0.0},
              {"reseller_commission_amount", reseller.commission},
              {"reseller_markup_amount", reseller.markup}};
  // When the store keeps the markup, resellerFigures gives no commission, so the sale is entered
  // as already redeemed with an amount of 0 and does not stand open as a claim for an agent.
  if (state.isResellerSale && state.markupType == "store") {
    header["reseller_commission_redeemed"] = 1;
    header["reseller_commission_redeemed_amount"] = 0;
    header["reseller_commission_claim_type"] = "store_claim";
    header["reseller_commission_redeemed_at"] = r.now;
    header["reseller_commission_redeemed_by"] = r.cashierId ? Json(*r.cashierId) : Json(nullptr);
  }
  return header;
}

// Splits the cart by kind: a service becomes a sale_services row and has no stock to move, while a
// product is handed to the inventory code, which gets the sale id, price and cost with it. Both
// run in the caller's transaction, so a line that throws stops the whole sale.
void recordLines(store::Database& db, const CartState& state, const Recording& r, const store::WriteOptions& options) {
  for (const Json& line : state.cart) {
    if (isServiceLine(line)) {
      store::insert(db, "sale_services",
                    Json{{"sale_id", r.saleId},
                         {"service_id", lineProductId(line)},
                         {"service_name", textField(line, "name")},
                         {"quantity", line["quantity"]},
                         {"unit_price", numberField(line, "unit_price")},
                         {"total_price", numberField(line, "subtotal")},
                         {"notes", nullptr}},
                    options);
      continue;
    }
    inventory::SaleLine sale;
    sale.saleId = r.saleId;
    sale.productId = lineProductId(line);
    sale.quantity = line["quantity"].get<int64_t>();
    sale.unitPrice = numberField(line, "unit_price");
    auto list = line.find("original_unit_price");
    // Left unset when the line has no numeric list price, so that a missing price is not passed on
    // as 0.
    if (list != line.end() && list->is_number()) sale.listPrice = list->get<double>();
    sale.isSpotSourced = isSpot(line);
    sale.costPrice = sale.isSpotSourced ? spotCost(line) : numberField(line, "cost_price");
    sale.subtotal = numberField(line, "subtotal");
    sale.cashierId = r.cashierId;
    // The same id as in the write options, so stock records and sale rows can be traced to one
    // sale.
    sale.correlationId = r.saleId;
    // Spot-sourced goods are bought for this sale and do not come off the shelf, so a shortfall is
    // never owed for them. For other products it depends on the store allowing sales without
    // stock.
    sale.recordShortfallAsOwed = !sale.isSpotSourced && r.settings.allowSaleWithoutStock;
    inventory::recordSaleItemStock(db, r.storeId, sale);
  }
}

// The customer's balance and points after the sale, and the ledger rows.
void recordCustomer(store::Database& db, const CartState& state, Recording& r, const store::WriteOptions& options) {
  if (r.customer.is_null()) return;
  const std::string customerId = r.customer["id"].get<std::string>();
  // Balance and points are read again here, inside the transaction. The customer row in the
  // Recording was fetched before it began, and adding to an old figure could undo a change made in
  // between.
  Json stored = db.query("SELECT outstanding_balance, loyalty_points FROM customers WHERE id = ?",
                         Json::array({customerId}));
  if (stored.empty()) throw Error(ErrorCode::NotFound, "Customer not found");
  Json changes = Json::object();
  // A balance of 2,000 and 1,500 charged as credit give 3,500. A sale without credit leaves the
  // column out of the update altogether.
  if (r.outcome.creditCharged > 0)
    changes["outstanding_balance"] =
        roundMoney(numberField(stored[0], "outstanding_balance") + r.outcome.creditCharged);
  bool reward = !state.redeemedOption.is_null();
  // Runs for points earned or spent. A sale that only redeems still needs the step, and one that
  // only earns passes no cost at all, which differs from a cost of 0.
  if (r.settings.loyaltyEnabled && (r.pointsEarned > 0 || reward)) {
    LoyaltyStep step = loyaltyStep(db, customerId, numberField(stored[0], "loyalty_points"), r.pointsEarned,
                                   reward ? std::optional<double>(numberField(state.redeemedOption, "pointsCost"))
                                          : std::nullopt);
    changes["loyalty_points"] = step.newBalance;
    for (const LedgerEntry& entry : step.entries)
      store::insert(db, "loyalty_transactions",
                    Json{{"customer_id", customerId},
                         {"points", entry.points},
                         {"type", entry.type},
                         {"transaction_id", r.saleId},
                         {"created_at", r.now}},
                    options);
  }
  // Balance and points go out in one update. A cash sale that earns and redeems nothing has no
  // changes and leaves the customer row untouched.
  if (!changes.empty()) store::update(db, "customers", customerId, changes, options);
}

}  // namespace

// Throws for values of the wrong shape, such as splits that are no list. Whether the method is
// known and the amounts cover the sale is not judged here; validatePayment and completeSale do
// that against the cart and the settings.
PaymentInput paymentInputFromJson(const Json& args) {
  PaymentInput payment;
  payment.method = textField(args, "paymentMethod");
  payment.tendered = tenderedAmount(args.value("amountTendered", Json(nullptr)));
  std::string account = textField(args, "accountId");
  if (!account.empty()) payment.accountId = account;
  payment.splits = splitsFrom(args.value("splits", Json(nullptr)));
  payment.notes = platform::trim(textField(args, "notes"));
  return payment;
}

// A trial run for the payment screen that records nothing. A refusal is returned in "error" and
// not thrown, and the figures are filled in either way so the screen can keep showing them while
// the cashier corrects the input. A pass here is no promise: completeSale repeats the checks.
Json validatePayment(CartSession& session, const PaymentInput& payment, const std::optional<std::string>& customerId) {
  store::Database& db = session.db();
  Basket basket = readBasket(session);
  double total = basket.totals.total;
  CheckoutSettings settings = readCheckoutSettings(db, session.storeId());
  PaymentContext context{total, customerId.has_value(), session.state().isResellerSale,
                         !session.state().markupType.is_null()};
  Json error = nullptr;
  try {
    if (session.state().cart.empty()) throw FieldError(ErrorCode::InvalidArgument, "cart", "Cart is empty");
    refuseGoneLines(basket.view, session.environment());
    if (customerId) requireStoreCustomer(db, session.storeId(), *customerId);
    if (auto problem = firstPaymentProblem(db, session.storeId(), settings, payment, context))
      error = {{"message", problem->message}, {"field", problem->field}};
  } catch (const Error& e) {
    error = {{"message", e.what()}, {"field", nullptr}};
  }
  // Worked out outside the try block so that an invalid payment still shows its shortage and
  // change.
  SplitShortage shortage = calculateSplitShortage(payment.splits, total);
  PaymentOutcome outcome = paymentOutcome(payment, total);
  // Braced values are evaluated from left to right, so "valid" has to stay ahead of "error", which
  // moves the object away. With nothing tendered, the cash shortfall is the whole total.
  return Json{{"valid", error.is_null()},
              {"error", std::move(error)},
              {"total", total},
              {"amountPaid", outcome.amountPaid},
              {"changeDue", outcome.changeGiven},
              {"cashShortfall", payment.tendered ? calculateCashShortfall(*payment.tendered, total) : total},
              {"paymentStatus", outcome.status},
              {"split",
               {{"totalSplitAmount", shortage.totalSplitAmount},
                {"shortageAmount", shortage.shortageAmount},
                {"changeDueAmount", shortage.changeDueAmount},
                {"isFullyCovered", shortage.isFullyCovered},
                {"maxAllowedCredit", calculateMaxAllowedCreditSplit(payment.splits, total)},
                {"creditOverAllocated", isCreditSplitOverAllocated(payment.splits, total)}}}};
}

// Gathers what the payment dialog needs to open. The total comes from the same cart view as in
// completeSale, so the quick cash buttons are worked out for the amount that will be charged.
Json paymentOptions(CartSession& session) {
  store::Database& db = session.db();
  CheckoutSettings settings = readCheckoutSettings(db, session.storeId());
  double total = readBasket(session).totals.total;
  Json quick = Json::array();
  for (double v : getQuickCashOptions(total)) quick.push_back(v);
  return Json{{"total", total},
              {"enabledMethods", settings.enabledMethods},
              {"requirePaymentAccount", settings.requirePaymentAccount},
              {"requireSaleNotes", settings.requireSaleNotes},
              {"accounts",
               {{"card", paymentAccountsFor(db, session.storeId(), "card")},
                {"transfer", paymentAccountsFor(db, session.storeId(), "transfer")}}},
              {"defaultAccounts", defaultPaymentAccounts(db, session.storeId())},
              {"quickCashOptions", std::move(quick)},
              {"loyaltyEnabled", settings.loyaltyEnabled}};
}

// The order matters: refuse a read-only database, answer a repeated request, check cart, customer
// and payment, write in one transaction, then empty the cart. Nothing is written to the sales
// tables before the checks have passed, and the cart is not cleared until the sale is recorded.
Json completeSale(CartSession& session, const CheckoutRequest& request) {
  store::Database& db = session.db();
  store::assertWritable(db);
  // The id is the key for recognising a retry, so an empty one, which unrelated sales could share,
  // is refused before the lookup.
  if (request.requestId.empty() || request.requestId.size() > kMaxRequestIdLength)
    throw FieldError(ErrorCode::InvalidArgument, "requestId", "A checkout needs a request id of 1 to 100 characters");
  // Has to come before the empty-cart check. The first, successful request emptied the cart, so
  // its retry would otherwise be told "Cart is empty" although the sale exists.
  if (Json prior = storedAnswer(db, request.requestId); !prior.is_null())
    return finishAnswer(session, prior["answer"], true, prior["fingerprint"].get<std::string>());

  // A copy, so the rows, the receipt and the fingerprint describe the same lines even if the
  // session's state changes later.
  const CartState state = session.state();
  if (state.cart.empty()) throw FieldError(ErrorCode::InvalidArgument, "cart", "Cart is empty");
  Basket basket = readBasket(session);
  refuseGoneLines(basket.view, session.environment());

  Recording r;
  r.storeId = session.storeId();
  r.settings = readCheckoutSettings(db, r.storeId);
  r.totals = basket.totals;
  if (request.customerId) {
    r.customer = requireStoreCustomer(db, r.storeId, *request.customerId);
    // requireStoreCustomer returns names and points but no phone, which the receipt prints.
    Json phone = db.query("SELECT phone FROM customers WHERE id = ?", Json::array({*request.customerId}));
    r.customer["phone"] = phone.empty() ? Json(nullptr) : phone[0]["phone"];
  }
  PaymentContext context{r.totals.total, !r.customer.is_null(), state.isResellerSale, !state.markupType.is_null()};
  // Run again even if the screen has just validated, because settings, customer or cart may have
  // changed since then.
  if (auto problem = firstPaymentProblem(db, r.storeId, r.settings, request.payment, context))
    throw FieldError(ErrorCode::InvalidArgument, problem->field, problem->message);
  bool reward = !state.redeemedOption.is_null();
  // recordCustomer does nothing without a customer, so the reward's discount would be given with
  // no points taken for it.
  if (reward && r.customer.is_null())
    throw FieldError(ErrorCode::InvalidArgument, "customerId",
                     "Select the customer whose points pay for the reward, or remove the reward");

  r.outcome = paymentOutcome(request.payment, r.totals.total);
  // Credit needs a customer's balance to be added to; without one there is nothing to charge.
  if (r.customer.is_null()) r.outcome.creditCharged = 0;
  r.cashierId = db.getCurrentUserId();
  // Taken from the copied cart before the write, then both stored and compared afterwards, so a
  // later retry is judged against what was sold.
  const std::string soldFingerprint = fingerprint(state);

  Json answer;
  try {
    // The lambda captures by reference and fills the second stage of the Recording. Header, lines,
    // customer changes, prescription and stored answer share this transaction, so they are
    // committed together.
    answer = db.transaction([&] {
      r.saleId = store::generateId(db.ports().random);
      r.transactionNumber = newTransactionNumber(db);
      r.now = store::isoNow(db);
      // Points must be known before the header is inserted, because the header stores them. With
      // no customer, or loyalty off, both figures stay 0.
      if (!r.customer.is_null() && r.settings.loyaltyEnabled) {
        r.pointsEarned = pointsEarned(db, r.storeId, r.customer["id"].get<std::string>(), r.totals.total,
                                      r.settings.loyaltyPointsPerCurrency);
        if (reward) r.pointsRedeemed = numberField(state.redeemedOption, "pointsCost");
      }
      store::WriteOptions options;
      options.storeId = r.storeId;
      options.correlationId = r.saleId;
      // The sale row goes first, since the rows that follow refer to its id.
      store::insert(db, "sales", saleHeader(request, state, r), options);
      recordLines(db, state, r, options);
      recordCustomer(db, state, r, options);
      // Dispensing takes part in the same transaction, so if it throws, the sale is not completed
      // either.
      if (request.prescriptionId)
        prescriptionPort().dispense(db, {r.storeId, *request.prescriptionId, r.saleId, request.isRefill, r.saleId});
      Json result{{"saleId", r.saleId},
                  {"transactionNumber", r.transactionNumber},
                  {"total", r.totals.total},
                  {"amountPaid", r.outcome.amountPaid},
                  {"changeGiven", r.outcome.changeGiven},
                  {"paymentStatus", r.outcome.status},
                  {"pointsEarned", r.pointsEarned},
                  {"pointsRedeemed", r.pointsRedeemed},
                  {"receipt", receiptOf(db, request, state, r)}};
      // Saving the answer together with the sale means a stored answer stands for a committed
      // sale. The cart view, the notices and "replayed" are missing from it on purpose:
      // finishAnswer adds them afresh for each caller.
      db.execute(
          "INSERT INTO _checkout_requests (request_id, store_id, sale_id, cart_fingerprint, answer, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          Json::array({request.requestId, r.storeId, r.saleId, soldFingerprint, result.dump(), r.now}));
      return result;
    });
  } catch (const LoyaltyRefusal& e) {
    // The reward is taken off so that the next try does not fail on it again. If that change
    // cannot be saved it is only logged, because the cashier must still hear why the sale was
    // refused.
    session.editor().clearRedemption();
    try {
      session.finish();
    } catch (const Error& saveFailure) {
      log::warn(std::string("Checkout: the refused reward could not be removed from the cart: ") + saveFailure.what());
    }
    throw Error(ErrorCode::Conflict, std::string(e.what()) + ". The reward has been removed - please try the sale again.");
  } catch (const std::exception& e) {
    // A request recorded meanwhile by another process is that sale.
    if (Json prior = storedAnswer(db, request.requestId); !prior.is_null())
      return finishAnswer(session, prior["answer"], true, prior["fingerprint"].get<std::string>());
    // A read-only error keeps its own code so the caller can tell it apart. Other failures are
    // logged in detail and reached by the cashier as one general message.
    if (const auto* error = dynamic_cast<const Error*>(&e); error && error->code() == ErrorCode::ReadOnly) throw;
    log::warn(std::string("Payment failed: ") + e.what());
    throw Error(ErrorCode::Internal, kPaymentFailedMessage);
  }
  // Outside the try block, so trouble while emptying the cart cannot be reported as a failed
  // payment after the sale has been recorded.
  return finishAnswer(session, std::move(answer), false, soldFingerprint);
}

}  // namespace kelvane::pos
