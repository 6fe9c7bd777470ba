// The storefront side of the store profile: the business information save,
// which checks a changed storefront address (slug) with the cloud before
// writing, and the online-payment account connected through the cloud.
//
// An unchanged (or empty) slug needs no cloud call, so the business
// information saves offline.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/cloud_access.h"
#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kSlugTakenMessage = "That Store URL Slug is already taken. Please choose another.";
inline constexpr const char* kSlugUnverifiedMessage =
    "Failed to verify store URL. Please check your internet connection.";

// The keys the business information card saves.
const std::vector<std::string>& businessInfoKeys();

// GET /stores/check-slug for `slug` ignoring `storeId`: the normalised slug
// the cloud answers. Throws Error(conflict, kSlugTakenMessage) when it is
// taken and Error(unavailable, kSlugUnverifiedMessage) when the cloud could
// not say.
std::string checkSlugAvailable(const CloudAccess& cloud, const std::string& slug, const std::string& storeId);

// Saves the business information of the active store. `changes` holds keys
// of businessInfoKeys(); when its store_slug is not empty and differs from
// the stored one, the cloud must confirm it is free first (nothing is saved
// otherwise) and its normalised form is stored. Then one update through
// updateActiveStore.
void saveBusinessInfo(store::Database& db, const CloudAccess& cloud, const Json& changes);

// --- online payments ---
// The countries offered, as {label, value}: Nigeria, Ghana, Kenya, South
// Africa, Rwanda, Côte d'Ivoire with the values the cloud expects.
Json paymentCountries();
// GET /stores/<id>/payment-banks?country=..: the `banks` list ({code, name}).
Json listPaymentBanks(const CloudAccess& cloud, const std::string& storeId, const std::string& country);
// POST /stores/<id>/payment-account/resolve: {account_name, verifiable}.
// Failure text "Could not verify this account. Please double-check the details."
Json verifyPaymentAccount(const CloudAccess& cloud, const std::string& storeId, const std::string& accountNumber,
                          const std::string& bankCode, const std::string& country);
// POST /stores/<id>/payment-account. Failure text "Could not connect this
// bank account.". The connected account reaches the profile with the next
// sync.
Json connectPaymentAccount(const CloudAccess& cloud, const std::string& storeId, const std::string& accountNumber,
                           const std::string& bankCode, const std::string& country, bool confirmedUnverifiable);

}  // namespace kelvane::settings
