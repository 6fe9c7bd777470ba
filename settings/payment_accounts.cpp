// Payment accounts and this device's defaults; see payment_accounts.h.
#include "settings/payment_accounts.h"

#include <algorithm>

#include "platform/text.h"
#include "store/error.h"
#include "store/preferences.h"
#include "store/write_path.h"

namespace kelvane::settings {
namespace prefs = store::preferences;
namespace {


// Blank input becomes JSON null and anything else is stored trimmed, so "  " gives null and " 0801
// " gives "0801". Create and update both pass the number and bank name through here, which keeps
// empty strings out of those columns.
Json textOrNull(const std::string& text) {
  std::string trimmed = platform::trim(text);
  return trimmed.empty() ? Json() : Json(trimmed);
}

// An absent key and an explicit null both read as "". A value of another type is refused instead
// of converted, so a number sent as 801 never turns into the text "801".
std::string optionalText(const Json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(ErrorCode::InvalidArgument, std::string("Invalid value for ") + key);
  return it->get<std::string>();
}

// Create and update call this before they open a transaction, so a refused form touches no row.
// The name is judged after trimming, while the type must match a listed one exactly: "Bank" is
// refused.
void checkForm(const PaymentAccountForm& form) {
  if (platform::trim(form.name).empty()) throw Error(ErrorCode::InvalidArgument, "Account name is required");
  const auto& types = paymentAccountTypes();
  if (std::find(types.begin(), types.end(), form.accountType) == types.end())
    throw Error(ErrorCode::InvalidArgument, "Unknown account type \"" + form.accountType + "\"");
}

// A deleted account counts as gone; whose store it is, the write path decides.
void requireAccount(store::Database& db, const std::string& id) {
  // COALESCE lets a row whose _deleted is NULL count as live. The store is left out of the
  // condition on purpose of order: a missing id gives NotFound here, and another store's id goes
  // on to be refused by the write.
  if (db.query("SELECT 1 FROM payment_accounts WHERE id = ? AND COALESCE(_deleted, 0) = 0", Json::array({id})).empty())
    throw Error(ErrorCode::NotFound, "Payment account not found");
}

bool isDefaultMethod(const std::string& method) { return method == "card" || method == "transfer"; }

// Callers can index or erase on the result without checks, because it is an object whatever was
// stored. A record that isn't an object, or whose "defaults" isn't one, reads as an empty map.
Json readDefaults(platform::KeyValueStorage& local) {
  Json record = prefs::readJson(local, kDefaultPaymentAccountsKey, Json::object());
  Json defaults = record.is_object() ? record.value("defaults", Json::object()) : Json::object();
  return defaults.is_object() ? defaults : Json::object();
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// A type added here also needs a branch in the functions below; without one its label is the raw
// type, it accepts no method, and it counts as a default for transfers.
const std::vector<std::string>& paymentAccountTypes() {
  static const std::vector<std::string> types = {"bank", "pos_terminal", "mobile_money"};
  return types;
}

std::string paymentAccountTypeLabel(const std::string& accountType) {
  if (accountType == "bank") return "Bank Account";
  if (accountType == "pos_terminal") return "POS Terminal";
  if (accountType == "mobile_money") return "Mobile Money";
  return accountType;
}

// Must agree with defaultMethodForAccountType: for each listed type, the method returned there is
// one accepted here.
bool accountAcceptsMethod(const std::string& accountType, const std::string& method) {
  if (method == "card") return accountType == "pos_terminal";
  if (method == "transfer") return accountType == "bank" || accountType == "mobile_money";
  return false;
}

std::string defaultMethodForAccountType(const std::string& accountType) {
  return accountType == "pos_terminal" ? "card" : "transfer";
}

// An explicit storeId wins over the active store. Without either, the query drops its store
// condition and returns the live accounts of every store. rowid settles the order of rows that
// share a created_at, the later insert first.
Json getPaymentAccounts(store::Database& db, const std::optional<std::string>& storeId) {
  std::optional<std::string> store = storeId ? storeId : db.getActiveStoreId();
  const char* order = " ORDER BY created_at DESC, rowid DESC";
  if (!store)
    return db.query(std::string("SELECT * FROM payment_accounts WHERE COALESCE(_deleted, 0) = 0") + order);
  return db.query(std::string("SELECT * FROM payment_accounts WHERE COALESCE(_deleted, 0) = 0 AND store_id = ?") + order,
                  Json::array({*store}));
}

// Checks the kinds of the values and nothing more; a blank name or unknown type passes through and
// is refused later by checkForm.
PaymentAccountForm paymentAccountFormFrom(const Json& fields) {
  if (!fields.is_object()) throw Error(ErrorCode::InvalidArgument, "The account's fields must be an object");
  PaymentAccountForm form;
  form.name = optionalText(fields, "name");
  std::string type = optionalText(fields, "account_type");
  // An absent, null or empty account_type leaves the struct's own default, "bank", in place.
  if (!type.empty()) form.accountType = type;
  form.accountNumber = optionalText(fields, "account_number");
  form.bankName = optionalText(fields, "bank_name");
  return form;
}

std::string createPaymentAccount(store::Database& db, const PaymentAccountForm& form) {
  checkForm(form);
  // The id search and the insert share one transaction, so the id found free is the one written.
  return db.withinTransaction([&] {
    int64_t ms = db.ports().clock.nowMs();
    std::string id;
    for (;; ++ms) {
      id = "pa_" + std::to_string(ms);
      // Deleted rows and other stores' rows are searched too, since their ids are still taken. If
      // pa_1000 and pa_1001 exist at time 1000, the loop stops at pa_1002.
      if (db.query("SELECT 1 FROM payment_accounts WHERE id = ?", Json::array({id})).empty()) break;
    }
    auto store = db.getActiveStoreId();
    auto user = db.getCurrentUserId();
    // With no active store or no current user, that column is stored as null and the account is
    // still created.
    Json row = {{"id", id},
                {"user_id", user ? Json(*user) : Json()},
                {"store_id", store ? Json(*store) : Json()},
                {"name", platform::trim(form.name)},
                {"account_type", form.accountType},
                {"account_number", textOrNull(form.accountNumber)},
                {"bank_name", textOrNull(form.bankName)}};
    return store::insert(db, "payment_accounts", row);
  });
}

// Writes all four fields each time, so a form with a blank number or bank name clears what was
// stored. A caller changing one field must fill in the others from the current row.
void updatePaymentAccount(store::Database& db, const std::string& id, const PaymentAccountForm& form) {
  checkForm(form);
  db.withinTransaction([&] {
    requireAccount(db, id);
    store::update(db, "payment_accounts", id,
                  Json{{"name", platform::trim(form.name)},
                       {"account_type", form.accountType},
                       {"account_number", textOrNull(form.accountNumber)},
                       {"bank_name", textOrNull(form.bankName)}});
  });
}

void deletePaymentAccount(store::Database& db, const std::string& id) {
  db.withinTransaction([&] {
    requireAccount(db, id);
    store::remove(db, "payment_accounts", id);
  });
}

// Saving, clearing and looking up a default all build their key here, for example "store-a_card".
// Another format would leave defaults already stored on devices unfound.
std::string defaultAccountKey(const std::string& storeId, const std::string& method) {
  return storeId + "_" + method;
}

// The method comes from the account's type, so a terminal is looked up under "<store>_card" and a
// bank account under "<store>_transfer". A missing key, or a value that isn't a string, answers
// false.
bool isDeviceDefaultAccount(const Json& defaults, const std::string& storeId, const std::string& accountId,
                            const std::string& accountType) {
  if (!defaults.is_object()) return false;
  auto it = defaults.find(defaultAccountKey(storeId, defaultMethodForAccountType(accountType)));
  return it != defaults.end() && *it == accountId;
}

std::string defaultMethodLabel(const std::string& method) { return method == "card" ? "Card" : "Transfer"; }

Json getDefaultPaymentAccounts(platform::KeyValueStorage& local) { return Json{{"defaults", readDefaults(local)}}; }

void setDefaultPaymentAccount(platform::KeyValueStorage& local, const std::string& storeId, const std::string& method,
                              const std::string& accountId) {
  if (!isDefaultMethod(method))
    throw Error(ErrorCode::InvalidArgument, "A default account is kept only for card and transfer payments");
  // The whole map is read, changed in one entry and written back, which keeps the defaults of
  // other stores and methods.
  Json defaults = readDefaults(local);
  defaults[defaultAccountKey(storeId, method)] = accountId;
  prefs::writeJson(local, kDefaultPaymentAccountsKey, Json{{"defaults", defaults}});
}

void clearDefaultPaymentAccount(platform::KeyValueStorage& local, const std::string& storeId,
                                const std::string& method) {
  Json defaults = readDefaults(local);
  // Erasing a key that isn't there changes nothing, so clearing twice, or clearing an unknown
  // method, is no error.
  defaults.erase(defaultAccountKey(storeId, method));
  prefs::writeJson(local, kDefaultPaymentAccountsKey, Json{{"defaults", defaults}});
}

}  // namespace kelvane::settings
