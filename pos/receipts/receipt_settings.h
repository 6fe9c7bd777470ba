// The receipt fields of the store profile as the receipt settings screen
// reads and saves them. The values are checked and written by the store
// profile code (settings/store_profile.h), so a receipt setting obeys the
// same limits whichever screen saves it; the logo is managed with the
// business information and only read here.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos::receipts {

// The keys saveReceiptSettings takes, in the screen's order.
const std::vector<std::string>& receiptSettingKeys();

// {receipt_tagline, receipt_header, receipt_footer, show_logo_on_receipt,
// receipt_logo_position, show_phone_on_receipt, show_address_on_receipt,
// show_barcode_on_receipt, hide_powered_by, logo_url} of `profile`: texts
// "" when unset except receipt_footer, which is the default footer until one
// was saved (a saved "" stays ""); switches 1/0 with the schema's defaults;
// the position "above" unless "beside"; logo_url null when none.
nlohmann::json receiptSettingsValues(const nlohmann::json& profile);

// Writes `changes` to the active store in one store-profile update. Refuses
// (invalid_argument, nothing written) a change set that is not an object, is
// empty, or names a key outside receiptSettingKeys ("logo_url is not a
// receipt setting"); the profile code refuses bad values with its messages.
void saveReceiptSettings(store::Database& db, const nlohmann::json& changes);

inline constexpr const char* kReceiptSettingsSaved = "Receipt settings updated";

}  // namespace kelvane::pos::receipts
