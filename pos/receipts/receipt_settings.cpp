/*
 * Turns a store profile into the values of the receipt settings form and passes edits back to the
 * active store. Reading goes through small helpers that treat an absent key and a JSON null alike
 * and replace a value of the wrong type with a default, so a partly filled profile still yields a
 * full set. Saving checks only the shape and the key names, then leaves the values to
 * settings::updateActiveStore.
 */
#include "pos/receipts/receipt_settings.h"

#include <algorithm>

#include "pos/receipts/receipt_layout.h"
#include "settings/store_profile.h"
#include "store/error.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// The result points into `profile` and must not outlive it.
const Json* stored(const Json& profile, const char* key) {
  if (!profile.is_object()) return nullptr;
  auto it = profile.find(key);
  return it == profile.end() || it->is_null() ? nullptr : &*it;
}

Json text(const Json& profile, const char* key, const char* fallback) {
  const Json* v = stored(profile, key);
  return v && v->is_string() ? *v : Json(fallback);
}

// True, a nonzero number and the text "1" give 1; false, 0 and "0" give 0. Other text, such as
// "yes" or "", gives the fallback instead of counting as on.
int flag(const Json& profile, const char* key, int fallback) {
  const Json* v = stored(profile, key);
  if (v && v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v && v->is_number()) return v->get<double>() == 0 ? 0 : 1;
  if (v && v->is_string()) return *v == "0" ? 0 : *v == "1" ? 1 : fallback;
  return fallback;
}

}  // namespace

const std::vector<std::string>& receiptSettingKeys() {
  static const std::vector<std::string> keys = {
      "receipt_tagline",       "receipt_header",          "receipt_footer",          "show_logo_on_receipt",
      "receipt_logo_position", "show_phone_on_receipt",   "show_address_on_receipt", "show_barcode_on_receipt",
      "hide_powered_by"};
  return keys;
}

Json receiptSettingsValues(const Json& profile) {
  // Read apart from text() because a missing or empty logo has to come out as null, not as "".
  const Json* logo = stored(profile, "logo_url");
  return Json{{"receipt_tagline", text(profile, "receipt_tagline", "")},
              {"receipt_header", text(profile, "receipt_header", "")},
              {"receipt_footer", text(profile, "receipt_footer", kDefaultReceiptFooter)},
              {"show_logo_on_receipt", flag(profile, "show_logo_on_receipt", 1)},
              {"receipt_logo_position", text(profile, "receipt_logo_position", "") == "beside" ? "beside" : "above"},
              {"show_phone_on_receipt", flag(profile, "show_phone_on_receipt", 1)},
              {"show_address_on_receipt", flag(profile, "show_address_on_receipt", 1)},
              {"show_barcode_on_receipt", flag(profile, "show_barcode_on_receipt", 1)},
              {"hide_powered_by", flag(profile, "hide_powered_by", 0)},
              {"logo_url", logo && logo->is_string() && !logo->get_ref<const std::string&>().empty() ? *logo
                                                                                                 : Json(nullptr)}};
}

void saveReceiptSettings(store::Database& db, const Json& changes) {
  if (!changes.is_object() || changes.empty())
    throw Error(ErrorCode::InvalidArgument, "There are no receipt settings to save.");
  const std::vector<std::string>& keys = receiptSettingKeys();
  // Every key is checked before the write, so one unknown key refuses the whole change set.
  for (auto it = changes.begin(); it != changes.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
      throw Error(ErrorCode::InvalidArgument, it.key() + " is not a receipt setting");
  settings::updateActiveStore(db, changes);
}

}  // namespace kelvane::pos::receipts
