// Business information save with the slug check, and online payments; see
// storefront.h.
#include "settings/storefront.h"

#include <algorithm>

#include "settings/profile_fields.h"
#include "settings/store_profile.h"
#include "store/error.h"
#include "sync/endpoints.h"

namespace kelvane::settings {
namespace {

// The match is exact and case-sensitive against the value, not the label: "ghana" passes while
// "Ghana" does not. Reading the list from paymentCountries means a country added there is accepted
// here without a second edit.
bool isCountryValue(const std::string& value) {
  for (const Json& c : paymentCountries())
    if (c["value"] == value) return true;
  return false;
}

// The payment calls below run this before callCloud, so an unknown country fails locally and sends
// no request.
void requireCountry(const std::string& country) {
  if (!isCountryValue(country)) throw Error(ErrorCode::InvalidArgument, "Unknown country \"" + country + "\"");
}

}  // namespace

const std::vector<std::string>& businessInfoKeys() {
  static const std::vector<std::string> keys = {
      "name",        "address",  "phone", "email", "store_slug", "pcn_license", "registration_number", "tax_number",
      "show_retail_suggestions", "online_store_enabled", "loyalty_program_enabled", "logo_url"};
  return keys;
}

std::string checkSlugAvailable(const CloudAccess& cloud, const std::string& slug, const std::string& storeId) {
  Json answer;
  try {
    // An Error thrown by the call becomes Unavailable with one text, so callers see just two slug
    // outcomes besides success: unverified, or taken as decided below.
    answer = callCloud(cloud, {kSlugUnverifiedMessage, kSlugUnverifiedMessage},
                       [&](sync::ApiClient& api) { return sync::checkSlug(api, slug, storeId); });
  } catch (const Error&) {
    // Any failure to get a verdict leaves the slug unverified.
    throw Error(ErrorCode::Unavailable, kSlugUnverifiedMessage);
  }
  // Only an explicit true counts as free. A reply that is no object, or an object without
  // "available", is treated as taken rather than saved on a guess.
  if (!answer.is_object() || !answer.value("available", false)) throw Error(ErrorCode::Conflict, kSlugTakenMessage);
  // Fetching the field as Json first lets a null or numeric slug be tested instead of failing in a
  // string conversion; the local normaliseSlug result then stands in for it.
  Json normalised = answer.value("slug", Json());
  return normalised.is_string() && !normalised.get<std::string>().empty() ? normalised.get<std::string>()
                                                                           : normaliseSlug(slug);
}

void saveBusinessInfo(store::Database& db, const CloudAccess& cloud, const Json& changes) {
  if (!changes.is_object()) throw Error(ErrorCode::InvalidArgument, "Business information must be an object");
  const auto& keys = businessInfoKeys();
  // Every key is checked before the cloud is asked or the database written, so one unknown key
  // rejects the whole save.
  for (auto it = changes.begin(); it != changes.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
      throw Error(ErrorCode::InvalidArgument, "Unknown business information field \"" + it.key() + "\"");

  auto active = db.getActiveStoreId();
  // Without an active store, current stays null and the slug check is skipped; the changes then go
  // to updateActiveStore as given.
  Json current = active ? getStoreById(db, *active) : Json();
  Json update = changes;
  auto slug = changes.find("store_slug");
  if (!current.is_null() && slug != changes.end() && slug->is_string()) {
    std::string wanted = slug->get<std::string>();
    // A stored slug that is null or missing reads as empty, so a first slug counts as changed and
    // gets checked.
    std::string stored = current.value("store_slug", Json()).is_string() ? current["store_slug"].get<std::string>() : "";
    // The comparison uses the normalised form, so retyping the stored slug in a form that
    // normalises to it needs no network. checkSlugAvailable throws before updateActiveStore is
    // reached, which keeps a refused slug from saving the other fields.
    if (!normaliseSlug(wanted).empty() && normaliseSlug(wanted) != stored)
      update["store_slug"] = checkSlugAvailable(cloud, wanted, *active);
  }
  updateActiveStore(db, update);
}

// The labels are for display and the values are what requireCountry compares. The \xC3\xB4 escapes
// are the UTF-8 bytes of the accented o; the "t" after them is no hex digit, so it ends the
// escape.
Json paymentCountries() {
  return Json::array({Json{{"label", "Nigeria"}, {"value", "nigeria"}}, Json{{"label", "Ghana"}, {"value", "ghana"}},
                      Json{{"label", "Kenya"}, {"value", "kenya"}},
                      Json{{"label", "South Africa"}, {"value", "south africa"}},
                      Json{{"label", "Rwanda"}, {"value", "rwanda"}},
                      Json{{"label", "C\xC3\xB4te d'Ivoire"}, {"value", "cote d'ivoire"}}});
}

Json listPaymentBanks(const CloudAccess& cloud, const std::string& storeId, const std::string& country) {
  requireCountry(country);
  Json answer = callCloud(cloud, {"Failed to load banks"},
                          [&](sync::ApiClient& api) { return sync::getPaymentBanks(api, storeId, country); });
  // A missing or wrongly typed list becomes an empty array, so callers can iterate over the result
  // without checking it.
  Json banks = answer.is_object() ? answer.value("banks", Json::array()) : Json::array();
  return banks.is_array() ? banks : Json::array();
}

Json verifyPaymentAccount(const CloudAccess& cloud, const std::string& storeId, const std::string& accountNumber,
                          const std::string& bankCode, const std::string& country) {
  requireCountry(country);
  const std::string failure = "Could not verify this account. Please double-check the details.";
  Json answer = callCloud(cloud, {failure}, [&](sync::ApiClient& api) {
    return sync::resolvePaymentAccount(api, storeId, accountNumber, bankCode, country);
  });
  Json name = answer.is_object() ? answer.value("account_name", Json()) : Json();
  // An answer that does not mention "verifiable" counts as verifiable; an empty or non-text name
  // is returned as null.
  bool verifiable = answer.is_object() ? answer.value("verifiable", true) : true;
  return Json{{"account_name", name.is_string() && !name.get<std::string>().empty() ? name : Json()},
              {"verifiable", verifiable}};
}

Json connectPaymentAccount(const CloudAccess& cloud, const std::string& storeId, const std::string& accountNumber,
                           const std::string& bankCode, const std::string& country, bool confirmedUnverifiable) {
  requireCountry(country);
  // The cloud's reply is returned as it came, and confirmedUnverifiable is passed on without being
  // compared to an earlier verifyPaymentAccount result.
  return callCloud(cloud, {"Could not connect this bank account."}, [&](sync::ApiClient& api) {
    return sync::savePaymentAccount(api, storeId, accountNumber, bankCode, country, confirmedUnverifiable);
  });
}

}  // namespace kelvane::settings
