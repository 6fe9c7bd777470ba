// The fixed choices the settings screens offer, as data the page renders:
// currencies, payment methods, store types, colour presets, payment account
// types, the bank-name suggestions and the online-payment countries.
#pragma once

#include <nlohmann/json.hpp>

namespace kelvane::settings {

using Json = nlohmann::json;

// {currencies [{code, name, symbol}], paymentMethods [{key, label}],
//  storeTypes [{value, label}], themes [{id, name, primary, accent}],
//  accountTypes [{value, label, formLabel}], bankSuggestions [names],
//  countries [{label, value}]}
Json settingsOptions();

// The 51 bank names the account form suggests, in their listed order.
const Json& bankSuggestions();

}  // namespace kelvane::settings
