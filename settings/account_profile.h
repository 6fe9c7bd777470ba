// The signed-in owner's own account at the cloud: the personal information
// card (GET /user, POST /profile/update) and the account's contact
// specialist (GET /account-manager) with the links the card offers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "settings/cloud_access.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kProfileLoadFailedMessage =
    "Failed to load your account details. Check your connection and try again.";

// {first_name, last_name, username, email, phone} of the cloud account.
// Any failure: kProfileLoadFailedMessage.
Json getPersonalInfo(const CloudAccess& cloud);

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
