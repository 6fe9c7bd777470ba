// The signed-in owner's own account: the personal information card (GET
// /user, POST /profile/update, or the local account when the cloud has none
// to give) and the account's contact
// specialist (GET /account-manager) with the links the card offers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "settings/cloud_access.h"
#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kProfileLoadFailedMessage =
    "Failed to load your account details. Check your connection and try again.";
inline constexpr const char* kLocalAccountNotice =
    "Showing the account saved on this device. The phone number and editing need this device linked to Kelvane "
    "Cloud and online.";

// {first_name, last_name, username, email, phone, source, editable,
// cloudOnly, notice}. From the cloud account when it answers (source
// "cloud", editable, no cloud-only fields, notice null). When it cannot be
// reached or the device is not linked, the signed-in user's row on this
// device instead (source "local", not editable, phone null and listed in
// cloudOnly, notice kLocalAccountNotice), so a local user sees their own
// account. Without either: kProfileLoadFailedMessage.
Json getPersonalInfo(store::Database& db, const CloudAccess& cloud);

// Posts the trimmed names and the phone (null when blank). Failure text
// "Failed to update profile". Returns the answer.
Json updatePersonalInfo(const CloudAccess& cloud, const std::string& firstName, const std::string& lastName,
                        const std::string& phone);

// The contact specialist as {name, email, phone, initials, callLink,
// whatsappLink, emailLink}, or null when the cloud names none (or cannot be
// reached: the card is simply not shown).
Json getContactSpecialist(const CloudAccess& cloud);

// The digits of `phone` for a messaging-app link, a leading 0 replaced by
// the country code 234; empty when the phone has no digits.
std::string whatsappNumber(const std::string& phone);
// Up to two upper-case initials of a name ("Ada Obi" -> "AO").
std::string initialsOf(const std::string& name);

}  // namespace kelvane::settings
