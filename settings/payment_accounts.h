// Payment accounts: where card and transfer payments land (a bank account, a
// POS terminal, a mobile-money wallet), kept per store in `payment_accounts`,
// and this device's default account per store and method, kept in device
// storage under "vossil-default-payment-accounts" as
// {"defaults": {"<store id>_<method>": "<account id>"}}.
//
// Card payments go only to "pos_terminal" accounts, transfers only to the
// others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ports.h"
#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kDefaultPaymentAccountsKey = "vossil-default-payment-accounts";

// "bank", "pos_terminal", "mobile_money".
const std::vector<std::string>& paymentAccountTypes();
// "Bank Account", "POS Terminal", "Mobile Money"; the type itself when unknown.
std::string paymentAccountTypeLabel(const std::string& accountType);
// Whether a payment by `method` ("card" or "transfer") may go to an account
// of `accountType`.
bool accountAcceptsMethod(const std::string& accountType, const std::string& method);
// The method an account of `accountType` is a default for: "card" for a
// terminal, "transfer" otherwise.
std::string defaultMethodForAccountType(const std::string& accountType);

// --- accounts ---
// Non-deleted accounts of `storeId` (default: the active store), newest
// first; every store's when no store is known.
Json getPaymentAccounts(store::Database& db, const std::optional<std::string>& storeId = std::nullopt);

// The fields of the account form: name (required), account_type, and the
// optional account_number and bank_name.
struct PaymentAccountForm {
  std::string name;
  std::string accountType = "bank";
  std::string accountNumber;
  std::string bankName;
};
// Reads a form from {name, account_type, account_number, bank_name}.
// Throws invalid_argument for a value of the wrong type.
PaymentAccountForm paymentAccountFormFrom(const Json& fields);

// Inserts an account of the active store for the current user, id "pa_"
// followed by the creation time in ms (the next free millisecond when that
// id exists). Refuses a blank name ("Account name is required") and an
// unknown type. Returns the id.
std::string createPaymentAccount(store::Database& db, const PaymentAccountForm& form);

// Updates name, type, number and bank. Refuses what create refuses, an
// unknown account (not_found, "Payment account not found") and another
// store's account (conflict).
void updatePaymentAccount(store::Database& db, const std::string& id, const PaymentAccountForm& form);

// Deletes the account for good (past sales keep their own record of where
// the money went). Same refusals as update.
void deletePaymentAccount(store::Database& db, const std::string& id);

// --- this device's defaults ---
// "<storeId>_<method>".
std::string defaultAccountKey(const std::string& storeId, const std::string& method);
// Whether the account is this device's default for its own method
// (defaultMethodForAccountType) in `storeId`; `defaults` is the map
// getDefaultPaymentAccounts answers under "defaults".
bool isDeviceDefaultAccount(const Json& defaults, const std::string& storeId, const std::string& accountId,
                            const std::string& accountType);
// The method's word in "Set as default for {Card|Transfer} on this device".
std::string defaultMethodLabel(const std::string& method);
// {"defaults": {...}}; an empty map when nothing (or nothing readable) is stored.
Json getDefaultPaymentAccounts(platform::KeyValueStorage& local);
// Refuses a method other than "card" and "transfer" (invalid_argument).
void setDefaultPaymentAccount(platform::KeyValueStorage& local, const std::string& storeId, const std::string& method,
                              const std::string& accountId);
void clearDefaultPaymentAccount(platform::KeyValueStorage& local, const std::string& storeId,
                                const std::string& method);

}  // namespace kelvane::settings
