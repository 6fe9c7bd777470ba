// The settings screens' fixed choices; see settings_options.h.
#include "settings/settings_options.h"

#include "settings/payment_accounts.h"
#include "settings/storefront.h"

namespace kelvane::settings {

// Builds the fixed choice lists the settings page renders as JSON. The bank names sit in one
// constant, built on the first call and handed out by reference, so later calls cost nothing and
// callers share the same list. settingsOptions assembles the other lists afresh on each call, asks
// the payment account helpers for the default method of each account type, and copies everything,
// bank names included, into one object that the caller owns.
const Json& bankSuggestions() {
  static const Json banks = Json::array({
      "Access Bank", "ALAT by WEMA", "Baobab Microfinance Bank", "Carbon", "Citibank Nigeria",
      "Coronation Merchant Bank", "Ecobank Nigeria", "Eyowo", "FairMoney", "Fidelity Bank",
      "Fina Trust Microfinance Bank", "First Bank of Nigeria", "First City Monument Bank (FCMB)",
      "FSDH Merchant Bank", "Globus Bank", "Guaranty Trust Bank (GTB)", "Jaiz Bank", "Keystone Bank", "Kuda Bank",
      "LAPO Microfinance Bank", "Lotus Bank", "Mint (formerly Mint-FSDH)", "Moniepoint", "Nova Merchant Bank", "Opay",
      "Optimus Bank", "Palmpay", "Parallex Bank", "Paga", "Pocket App", "Polaris Bank", "PremiumTrust Bank",
      "Providus Bank", "PiggyVest", "Rand Merchant Bank", "Renmoney", "Rubies Bank", "Signature Bank", "Sparkle",
      "Stanbic IBTC Bank", "Standard Chartered Bank", "Sterling Bank", "SunTrust Bank", "TAJBank",
      "Titan Trust Bank", "Union Bank of Nigeria", "United Bank for Africa (UBA)", "Unity Bank",
      "VFD Microfinance Bank", "Wema Bank", "Zenith Bank",
  });
  return banks;
}

Json settingsOptions() {
  // Symbols outside ASCII are spelled as their UTF-8 bytes, so they come out the same whatever
  // encoding the compiler assumes for the source. By default nlohmann::json throws when it dumps a
  // string that is not valid UTF-8, so one incomplete sequence here would stop the whole result
  // from being serialised.
  Json currencies = Json::array({
      Json{{"code", "NGN"}, {"name", "Nigerian Naira"}, {"symbol", "\xE2\x82\xA6"}},
      Json{{"code", "USD"}, {"name", "US Dollar"}, {"symbol", "$"}},
      Json{{"code", "GBP"}, {"name", "British Pound"}, {"symbol", "\xC2\xA3"}},
      Json{{"code", "EUR"}, {"name", "Euro"}, {"symbol", "\xE2\x82\xAC"}},
      Json{{"code", "GHS"}, {"name", "Ghanaian Cedi"}, {"symbol", "\xE2\x82\xB5"}},
      Json{{"code", "KES"}, {"name", "Kenyan Shilling"}, {"symbol", "KSh"}},
      Json{{"code", "ZAR"}, {"name", "South African Rand"}, {"symbol", "R"}},
      Json{{"code", "XOF"}, {"name", "West African CFA Franc"}, {"symbol", "CFA"}},
      Json{{"code", "XAF"}, {"name", "Central African CFA Franc"}, {"symbol", "FCFA"}},
  });
  Json methods = Json::array({
      Json{{"key", "cash"}, {"label", "Cash"}},
      Json{{"key", "card"}, {"label", "Card / POS"}},
      Json{{"key", "transfer"}, {"label", "Transfer"}},
      Json{{"key", "credit"}, {"label", "Credit (Debt)"}},
      Json{{"key", "mixed"}, {"label", "Mixed Payment"}},
  });
  Json types = Json::array({
      Json{{"value", "pharmacy"}, {"label", "Pharmacy"}},
      Json{{"value", "grocery"}, {"label", "Grocery"}},
      Json{{"value", "supermarket"}, {"label", "Supermarket"}},
      Json{{"value", "general"}, {"label", "General"}},
      Json{{"value", "retail"}, {"label", "Retail"}},
  });
  Json themes = Json::array({
      Json{{"id", "default"}, {"name", "Vossil Blue"}, {"primary", "#2563eb"}, {"accent", "#3b82f6"}},
      Json{{"id", "ocean"}, {"name", "Ocean Breeze"}, {"primary", "#0891b2"}, {"accent", "#06b6d4"}},
      Json{{"id", "emerald"}, {"name", "Emerald Health"}, {"primary", "#10b981"}, {"accent", "#34d399"}},
      Json{{"id", "ruby"}, {"name", "Ruby Retail"}, {"primary", "#e11d48"}, {"accent", "#fb7185"}},
      Json{{"id", "midnight"}, {"name", "Midnight Gold"}, {"primary", "#1e293b"}, {"accent", "#f59e0b"}},
      Json{{"id", "slate"}, {"name", "Professional Slate"}, {"primary", "#475569"}, {"accent", "#94a3b8"}},
  });
  // The two texts differ for mobile money alone, where formLabel adds example providers. The value
  // is also the input to the method lookup below, so a new type needs a value that
  // defaultMethodForAccountType can handle.
  Json accountTypes = Json::array({
      Json{{"value", "bank"}, {"label", "Bank Account"}, {"formLabel", "Bank Account"}},
      Json{{"value", "pos_terminal"}, {"label", "POS Terminal"}, {"formLabel", "POS Terminal"}},
      Json{{"value", "mobile_money"}, {"label", "Mobile Money"}, {"formLabel", "Mobile Money (OPay, Palmpay)"}},
  });
  // The form names the method it makes the account a default for before the
  // account is saved, so each type carries its method.
  for (Json& type : accountTypes) {
    // The loop variable is a reference, so the two keys added here land in accountTypes itself.
    // The loop has to finish before the return, which copies the list.
    std::string method = defaultMethodForAccountType(type["value"].get<std::string>());
    type["defaultMethod"] = method;
    type["defaultMethodLabel"] = defaultMethodLabel(method);
  }
  // Every inner pair starts with a string, which is what makes nlohmann::json read the braces as
  // an object and not as an array of arrays.
  return Json{{"currencies", currencies},        {"paymentMethods", methods},
              {"storeTypes", types},             {"themes", themes},
              {"accountTypes", accountTypes},    {"bankSuggestions", bankSuggestions()},
              {"countries", paymentCountries()}};
}

}  // namespace kelvane::settings
