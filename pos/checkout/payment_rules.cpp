/*
 * Reads a store's checkout settings and payment accounts, decides whether a payment may be taken,
 * and computes what the sale records for it. Account checks go through one query: the list offered
 * for a method is also the test for a split's account, a single payment's account and a stored
 * default. Defaults live in the device's local storage, keyed by store and method, while settings
 * and accounts come from the database. paymentOutcome does no checking of its own, so
 * firstPaymentProblem has to have returned nothing for the same payment and total first.
 */
#include "pos/checkout/payment_rules.h"

#include <algorithm>
#include <cstdio>

#include "pos/money.h"
#include "store/error.h"
#include "store/field_error.h"
#include "store/preferences.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// Only the number 1 is true; 0, 2 and other numbers are false. Null, text or a missing column
// gives the fallback instead.
bool flag(const Json& row, const char* key, bool fallback) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return fallback;
  return it->get<double>() == 1;
}

double number(const Json& row, const char* key, double fallback) {
  auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

// A stored list that is absent, unreadable or not a list offers every
// method; unknown keys in it are ignored and the dialog's order is kept.
std::vector<std::string> enabledMethods(const Json& stored) {
  if (!stored.is_string()) return kPaymentMethods;
  // The false argument turns parse exceptions off, so broken text becomes a discarded value that
  // fails the array test below. An empty list is still an array: it enables no method, and
  // firstPaymentProblem then refuses every payment.
  Json list = Json::parse(stored.get<std::string>(), nullptr, false);
  if (!list.is_array()) return kPaymentMethods;
  std::vector<std::string> out;
  for (const std::string& method : kPaymentMethods)
    if (std::find(list.begin(), list.end(), Json(method)) != list.end()) out.push_back(method);
  return out;
}

bool isAccountMethod(const std::string& method) { return method == "card" || method == "transfer"; }

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string defaultsKey(const std::string& storeId, const std::string& method) { return storeId + "_" + method; }

}  // namespace

CheckoutSettings readCheckoutSettings(store::Database& db, const std::string& storeId) {
  CheckoutSettings s;
  Json rows = db.query(
      "SELECT enabled_payment_methods, require_payment_account, require_sale_notes, reseller_commission_percentage, "
      "loyalty_points_per_currency, loyalty_program_enabled, allow_sale_without_stock FROM stores WHERE id = ?",
      Json::array({storeId}));
  // An unknown store gets the defaults of CheckoutSettings rather than an error.
  if (rows.empty()) return s;
  const Json& row = rows[0];
  // The const operator[] requires the key to exist, so this column must stay in the SELECT. The
  // helpers used for the other columns tolerate a missing one.
  s.enabledMethods = enabledMethods(row["enabled_payment_methods"]);
  s.requirePaymentAccount = flag(row, "require_payment_account", false);
  s.requireSaleNotes = flag(row, "require_sale_notes", false);
  s.resellerCommissionPercentage = number(row, "reseller_commission_percentage", 0);
  s.loyaltyPointsPerCurrency = number(row, "loyalty_points_per_currency", 0.01);
  // Read differently from the flags: any number except 0 turns loyalty on, and so does a null,
  // because the fallback is 1.
  s.loyaltyEnabled = number(row, "loyalty_program_enabled", 1) != 0;
  s.allowSaleWithoutStock = flag(row, "allow_sale_without_stock", false);
  return s;
}

Json paymentAccountsFor(store::Database& db, const std::string& storeId, const std::string& method) {
  Json out = Json::array();
  // Other methods get an empty list without a query, which also makes isValidPaymentAccount false
  // for them.
  if (!isAccountMethod(method)) return out;
  // The comparison with kPosTerminalAccount yields 1 or 0 and is matched to the last parameter:
  // card takes the terminal accounts, transfer takes the rest. A null account_type compares as
  // null and appears in neither list.
  Json rows = db.query(
      "SELECT id, name, bank_name FROM payment_accounts WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 "
      "AND COALESCE(is_active, 1) = 1 AND (account_type = ?) = ? ORDER BY sort_order, name, id",
      Json::array({storeId, kPosTerminalAccount, method == "card" ? 1 : 0}));
  for (const Json& row : rows) {
    std::string name = row["name"].is_string() ? row["name"].get<std::string>() : "";
    std::string bank = row["bank_name"].is_string() ? row["bank_name"].get<std::string>() : "";
    out.push_back(Json{{"id", row["id"]},
                       {"name", name},
                       {"bankName", bank.empty() ? Json(nullptr) : Json(bank)},
                       {"label", bank.empty() ? name : name + " (" + bank + ")"}});
  }
  return out;
}

// Searching the offered list means an account that is deleted, inactive, of another store or of
// the wrong type for the method is refused without separate checks.
bool isValidPaymentAccount(store::Database& db, const std::string& storeId, const std::string& method,
                           const std::string& accountId) {
  for (const Json& account : paymentAccountsFor(db, storeId, method))
    if (account["id"] == accountId) return true;
  return false;
}

namespace {
// The device record is {"defaults": {"<store>_<method>": id}}, the form the
// payment-account settings write, so a default set there is the dialog's.
Json storedDefaults(platform::KeyValueStorage& local) {
  Json record = store::preferences::readJson(local, store::preferences::StorageKeys::defaultPaymentAccounts, Json::object());
  Json defaults = record.is_object() ? record.value("defaults", Json::object()) : Json::object();
  return defaults.is_object() ? defaults : Json::object();
}
}  // namespace

// Both keys are present in the answer, null where there is no usable default. Each stored id is
// checked again on reading, since the account may have been deactivated or deleted after it was
// saved; the stored record itself is left as it is.
Json defaultPaymentAccounts(store::Database& db, const std::string& storeId) {
  Json stored = storedDefaults(db.ports().localStorage);
  Json out = Json::object();
  for (const char* method : {"card", "transfer"}) {
    out[method] = nullptr;
    if (!stored.is_object()) continue;
    auto it = stored.find(defaultsKey(storeId, method));
    if (it != stored.end() && it->is_string() && isValidPaymentAccount(db, storeId, method, it->get<std::string>()))
      out[method] = *it;
  }
  return out;
}

void setDefaultPaymentAccount(store::Database& db, const std::string& storeId, const std::string& method,
                              const std::optional<std::string>& accountId) {
  if (!isAccountMethod(method))
    throw FieldError(ErrorCode::InvalidArgument, "method", "Only card and transfer payments have a default account");
  if (accountId && !isValidPaymentAccount(db, storeId, method, *accountId))
    throw FieldError(ErrorCode::InvalidArgument, "accountId", "This account cannot receive " + method + " payments");
  auto& local = db.ports().localStorage;
  const char* key = store::preferences::StorageKeys::defaultPaymentAccounts;
  // The whole record is read, changed and written back, so its other keys and the defaults of
  // other stores and methods survive. A record that is not an object is replaced by an empty one.
  Json record = store::preferences::readJson(local, key, Json::object());
  if (!record.is_object()) record = Json::object();
  Json stored = storedDefaults(local);
  // No account means the default is cleared; erasing a key that is not there changes nothing.
  if (accountId)
    stored[defaultsKey(storeId, method)] = *accountId;
  else
    stored.erase(defaultsKey(storeId, method));
  record["defaults"] = std::move(stored);
  store::preferences::writeJsonStrict(local, key, record);
}

// Returns the first problem found, so the order of the checks decides which message and field the
// user sees. Problems are returned as values, not thrown.
std::optional<PaymentProblem> firstPaymentProblem(store::Database& db, const std::string& storeId,
                                                  const CheckoutSettings& settings, const PaymentInput& payment,
                                                  const PaymentContext& context) {
  const std::string& method = payment.method;
  const auto& enabled = settings.enabledMethods;
  if (std::find(enabled.begin(), enabled.end(), method) == enabled.end())
    return PaymentProblem{"Please select a payment method", "paymentMethod"};
  bool creditSplit = std::any_of(payment.splits.begin(), payment.splits.end(),
                                 [](const PaymentSplit& s) { return s.method == "credit"; });
  if ((method == "credit" || (method == "mixed" && creditSplit)) && !context.hasCustomer)
    return PaymentProblem{"Please select a customer for credit sales", "customerId"};
  if (settings.requireSaleNotes && payment.notes.empty())
    return PaymentProblem{"Please add a note for this sale", "notes"};
  if (context.isResellerSale && !context.hasMarkupType)
    return PaymentProblem{"Please choose whether this is for a reseller agent or a store markup", "markupType"};
  // The negated comparison also refuses NaN, which would pass a plain `<= 0` test.
  if (method == "cash" && (!payment.tendered || !(*payment.tendered > 0) || *payment.tendered < context.total))
    return PaymentProblem{"Insufficient payment amount", "amountTendered"};
  if (method == "mixed") {
    const auto& splits = payment.splits;
    // Has to come before the sums below, because they count negatives as 0: cash 100 with card -20
    // would otherwise cover a total of 100.
    if (std::any_of(splits.begin(), splits.end(), [](const PaymentSplit& s) { return s.amount < 0; }))
      return PaymentProblem{"Payment splits cannot have a negative amount", "splits"};
    if (!calculateSplitShortage(splits, context.total).isFullyCovered)
      return PaymentProblem{"Mixed payment splits do not cover the total amount", "splits"};
    // Splits can cover the total and still fail here. With a total of 100, cash 60 and credit 45
    // add up to 105, but only 40.00 is left for credit.
    if (isCreditSplitOverAllocated(splits, context.total))
      return PaymentProblem{"The credit portion cannot exceed the " +
                                twoDecimals(calculateMaxAllowedCreditSplit(splits, context.total)) +
                                " still unpaid on this sale",
                            "splits"};
    for (const PaymentSplit& s : splits) {
      if (!isAccountMethod(s.method)) continue;
      // A missing account is a problem only if the store requires one, but an account that is
      // given is checked either way.
      if (!s.accountId) {
        if (settings.requirePaymentAccount)
          return PaymentProblem{"Please select a destination account for all Card/Transfer splits", "splits"};
      } else if (!isValidPaymentAccount(db, storeId, s.method, *s.accountId)) {
        return PaymentProblem{"This account cannot receive " + s.method + " payments", "splits"};
      }
    }
  }
  if (isAccountMethod(method)) {
    if (!payment.accountId) {
      if (settings.requirePaymentAccount)
        return PaymentProblem{"Please select a destination account for this " + method, "accountId"};
    } else if (!isValidPaymentAccount(db, storeId, method, *payment.accountId)) {
      return PaymentProblem{"This account cannot receive " + method + " payments", "accountId"};
    }
  }
  return std::nullopt;
}

// amountPaid includes the money handed back as change: 120 in cash for a total of 100 records 120
// paid and 20 change. Cash without a tendered amount counts as paid exactly.
PaymentOutcome paymentOutcome(const PaymentInput& payment, double total) {
  PaymentOutcome out;
  out.status = calculateSalePaymentStatus(payment.method, payment.splits);
  if (payment.method == "cash") {
    out.amountPaid = payment.tendered ? roundMoney(*payment.tendered) : total;
    out.changeGiven = roundMoney(std::max(0.0, out.amountPaid - total));
  } else if (payment.method == "mixed") {
    out.amountPaid = calculateMixedAmountPaid(payment.splits);
    out.changeGiven = calculateMixedChangeDue(payment.splits, total);
    // The smaller figure is charged because the over-allocation check leaves a cent of slack; the
    // customer's account is never charged more than the other splits leave unpaid.
    out.creditCharged =
        std::min(creditSplitTotal(payment.splits), calculateMaxAllowedCreditSplit(payment.splits, total));
  } else if (payment.method == "credit") {
    // Nothing is received now: the whole total goes on the customer's account and the status is
    // "pending".
    out.amountPaid = 0;
    out.creditCharged = total;
  } else {
    // Card and transfer are taken for the exact total, so this branch sets no change or credit.
    out.amountPaid = total;
  }
  return out;
}

}  // namespace kelvane::pos
