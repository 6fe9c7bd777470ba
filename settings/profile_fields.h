// The store profile's settings as the rest of the system reads them and as
// screens may change them: the value each setting takes when its column is
// empty, which screen area owns it, and the rules a change must pass before
// it is written (allowed values, ranges, the logo's size, the storefront
// address's format and its six-month change limit).
//
// Columns outside this table (sync metadata, the connected online-payment
// account written by the cloud, the seeding stamps of other modules) are
// never changed through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::settings {

using Json = nlohmann::json;

// Who may change a setting: the command that writes it checks the matching
// permission (see api/settings_commands.cpp).
enum class SettingsArea {
  StoreSettings,   // manage_store_settings: business, regional, register, receipt, branch, sync settings
  PaymentMethods,  // manage_payment_accounts (also StoreSettings): accepted methods, destination rule
  Alerts,          // every signed-in user: stock and expiry warnings
  Theme,           // every signed-in user: the colour preset
};

// The area of a profile key, or nothing for a key no screen may change.
std::optional<SettingsArea> settingsAreaOf(const std::string& key);

inline constexpr const char* kNoPaymentMethodMessage =
    "Keep at least one payment method on: the till needs one to take a sale.";

// The payment method keys, in their default order.
const std::vector<std::string>& paymentMethodKeys();
// The currency codes offered, the fallback "NGN" first.
const std::vector<std::string>& currencyCodes();
// The colour presets' ids.
const std::vector<std::string>& themeIds();

// The largest logo accepted, in bytes of the image file.
inline constexpr int64_t kMaxLogoBytes = 1048576;
inline constexpr const char* kLogoTooLargeMessage = "Logo file too large. Max 1MB.";
// A logo is checked by its own bytes (settings/image_header.h): the format
// it really has, stored under that format's type, and a sane pixel size.
inline constexpr const char* kLogoNotAnImageMessage =
    "This file is not an image. Choose a PNG, JPG, GIF, WebP or SVG file.";
inline constexpr uint32_t kMaxLogoSide = 10000;

// The settings of `profile` (a stores row, or null) with the value each takes
// when its column is empty (the logo excepted: it is read from the row itself):
// texts "", store_type "pharmacy", currency "NGN",
// numbers and flags their defaults, enabled_payment_methods the parsed list
// (all five methods when empty or unreadable), custom_units the parsed list.
Json effectiveSettings(const Json& profile);

// The enabled methods of a stored value (JSON text or a list): known keys
// only, each once, in stored order; all five when empty or unreadable.
std::vector<std::string> parseEnabledPaymentMethods(const Json& stored);

// Bytes of the image a "data:image/...;base64,..." URL carries, or nothing
// when `url` is not such a URL.
std::optional<int64_t> dataUrlImageBytes(const std::string& url);

// The storefront address part as the cloud keeps it: lower-case letters and
// digits, every other run of characters one "-", none at either end.
std::string normaliseSlug(const std::string& text);

// When a slug changed at `changedAt` (stored time text) may change again:
// six calendar months later (the day clamped to the month's length), as
// epoch ms; nothing when `changedAt` is empty or unreadable.
std::optional<int64_t> nextSlugChangeAllowedAt(const Json& changedAt);
// "d MMM yyyy" of the UTC day holding epochMs ("5 Jul 2026").
std::string formatDayMonthYear(int64_t epochMs);

// Checks `changes` (key -> value) against the rules and returns the columns
// to write with their stored values (flags as 0/1, lists as JSON text, an
// empty slug as null, store_slug_changed_at stamped when the slug changes).
// `current` is the stored row (its slug and slug time), `nowMs` the time.
// Texts are held to their length limits; the business name may not be
// blank, the e-mail and phone must read as such (all three stored trimmed);
// a logo must be an image by its own bytes; at least one payment method
// stays on.
// Throws FieldError(invalid_argument, key) for the first offending key; a
// key outside the table is refused as "Unknown store setting "<key>"".
Json validateProfileChanges(const Json& changes, const Json& current, int64_t nowMs);

}  // namespace kelvane::settings
