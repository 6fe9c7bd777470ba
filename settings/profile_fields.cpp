// The store profile's settings: defaults, owners and change rules; see
// profile_fields.h.
#include "settings/profile_fields.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/time_text.h"
#include "settings/terminology.h"
#include "platform/text.h"
#include "settings/image_header.h"
#include "store/field_error.h"

namespace kelvane::settings {
namespace {

// The kind picks the check and the stored form in validateProfileChanges. Its switch has no
// default branch, so a new kind needs a case there; otherwise the setting would be accepted and
// left out of the result.
enum class Kind {
  Text,           // text or null
  Name,           // text with something besides blanks, stored trimmed
  Email,          // "" or an e-mail address, stored trimmed
  Phone,          // "" or a phone number, stored trimmed
  Flag,           // 0/1 (booleans accepted)
  StoreType,      // one of storeTypes()
  Logo,           // "" or an image data URL of at most kMaxLogoBytes
  Slug,           // storefront address part
  Currency,       // one of currencyCodes()
  Percent,        // number from 0 to 100
  NonNegative,    // number of 0 or more
  Days,           // whole number of 0 or more
  Minutes,        // whole number of 1 or more
  Theme,          // one of themeIds()
  Methods,        // list of payment method keys
  LogoPosition,   // "above" or "beside"
};

// One row of the settings table. maxChars counts characters, not bytes, and is applied by
// limitedText, so it has an effect for the Text, Name, Email and Phone kinds and for no others.
struct Field {
  const char* key;
  Kind kind;
  SettingsArea area;
  const char* label;    // how messages name it
  size_t maxChars = 0;  // texts: the most characters stored (0: no limit)
};

// Text limits: long enough for any real business, short enough that a
// receipt line or a settings row stays readable.
constexpr size_t kShortText = 120;
constexpr size_t kAddressText = 300;
constexpr size_t kNumberText = 60;
constexpr size_t kReceiptText = 500;

using A = SettingsArea;

// The list of settings that may be changed: a key missing here is refused as unknown and has no
// area. Keys must be unique, because the lookup stops at the first match. The area decides what
// settingsAreaOf answers, so moving a row to another area changes that answer for its callers.
constexpr Field kFields[] = {
    {"name", Kind::Name, A::StoreSettings, "Business Name", kShortText},
    {"address", Kind::Text, A::StoreSettings, "Address", kAddressText},
    {"phone", Kind::Phone, A::StoreSettings, "Phone Number", 30},
    {"email", Kind::Email, A::StoreSettings, "Email", 254},
    {"location", Kind::Text, A::StoreSettings, "Location", kAddressText},
    {"store_type", Kind::StoreType, A::StoreSettings, "Store Type"},
    {"logo_url", Kind::Logo, A::StoreSettings, "Business Logo"},
    {"store_slug", Kind::Slug, A::StoreSettings, "Store URL Slug"},
    {"pcn_license", Kind::Text, A::StoreSettings, "PCN License Number", kNumberText},
    {"registration_number", Kind::Text, A::StoreSettings, "Business Registration / CAC Number", kNumberText},
    {"tax_number", Kind::Text, A::StoreSettings, "Tax / VAT Number", kNumberText},
    {"currency", Kind::Currency, A::StoreSettings, "Currency"},
    {"vat_percentage", Kind::Percent, A::StoreSettings, "VAT Percentage"},
    {"reseller_commission_percentage", Kind::Percent, A::StoreSettings, "Reseller Commission"},
    {"require_sale_notes", Kind::Flag, A::StoreSettings, "Require Sale Notes"},
    {"display_stock_levels", Kind::Flag, A::StoreSettings, "Display Item Stock Levels"},
    {"uppercase_display_enabled", Kind::Flag, A::StoreSettings, "Display Names in Uppercase"},
    {"markup_sales_enabled", Kind::Flag, A::StoreSettings, "Enable Markup Sales"},
    {"allow_sale_without_stock", Kind::Flag, A::StoreSettings, "Allow sales beyond recorded stock"},
    {"online_store_enabled", Kind::Flag, A::StoreSettings, "Enable Online Store"},
    {"show_retail_suggestions", Kind::Flag, A::StoreSettings, "Include Retail Items in Suggestions"},
    {"staff_can_request_transfers", Kind::Flag, A::StoreSettings, "Allow staff to request stock transfers"},
    {"loyalty_program_enabled", Kind::Flag, A::StoreSettings, "Enable Loyalty Program"},
    {"loyalty_points_per_currency", Kind::NonNegative, A::StoreSettings, "Loyalty points per currency unit"},
    {"is_initialized", Kind::Flag, A::StoreSettings, "Store set-up finished"},
    {"auto_sync_enabled", Kind::Flag, A::StoreSettings, "Auto sync"},
    {"auto_sync_interval", Kind::Minutes, A::StoreSettings, "Auto sync interval"},
    {"receipt_header", Kind::Text, A::StoreSettings, "Receipt header", kReceiptText},
    {"receipt_footer", Kind::Text, A::StoreSettings, "Receipt footer", kReceiptText},
    {"receipt_tagline", Kind::Text, A::StoreSettings, "Receipt tagline", kShortText},
    {"show_logo_on_receipt", Kind::Flag, A::StoreSettings, "Show logo on receipt"},
    {"receipt_logo_position", Kind::LogoPosition, A::StoreSettings, "Logo Position"},
    {"show_contact_on_receipt", Kind::Flag, A::StoreSettings, "Show contact on receipt"},
    {"show_phone_on_receipt", Kind::Flag, A::StoreSettings, "Show phone on receipt"},
    {"show_address_on_receipt", Kind::Flag, A::StoreSettings, "Show address on receipt"},
    {"show_barcode_on_receipt", Kind::Flag, A::StoreSettings, "Show Barcode"},
    {"hide_powered_by", Kind::Flag, A::StoreSettings, "Hide the branding line"},
    {"enabled_payment_methods", Kind::Methods, A::PaymentMethods, "Payment Methods"},
    {"require_payment_account", Kind::Flag, A::PaymentMethods, "Require Payment Destination Account"},
    {"low_stock_warning", Kind::Flag, A::Alerts, "Low Stock Warning"},
    {"expiry_warning", Kind::Flag, A::Alerts, "Expiry Warning"},
    {"expiry_warning_days", Kind::Days, A::Alerts, "Days before expiry to warn"},
    {"theme", Kind::Theme, A::Theme, "Theme"},
};

// The pointer leads into the constant table, so it stays valid and is never freed. Null means the
// key is not a known setting.
const Field* findField(const std::string& key) {
  for (const Field& f : kFields)
    if (key == f.key) return &f;
  return nullptr;
}

// For refusals that belong to no known setting, such as an unknown key or input that isn't an
// object. Where the setting is known, the overload below carries its key along.
[[noreturn]] void refuse(const std::string& message) { throw Error(ErrorCode::InvalidArgument, message); }

// A refusal of one setting: the screen shows it beside that setting's input.
[[noreturn]] void refuse(const Field& f, const std::string& message) {
  throw FieldError(ErrorCode::InvalidArgument, f.key, message);
}

// For values of the wrong type or shape. The message gives both label and key, as in "Invalid
// value for Currency (currency)".
[[noreturn]] void refuseValue(const Field& f) {
  refuse(f, std::string("Invalid value for ") + f.label + " (" + f.key + ")");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" takes
// two bytes and counts as one, so a limit of 120 means the same for accented and plain text.
size_t characterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// A text setting as stored: null kept, anything but text refused, the length
// limit applied (to the trimmed text for the kinds stored trimmed).
Json limitedText(const Field& f, const Json& v, bool trimmed) {
  if (v.is_null()) return v;
  if (!v.is_string()) refuseValue(f);
  std::string text = trimmed ? platform::trim(v.get_ref<const std::string&>()) : v.get<std::string>();
  // The length is measured on the text that will be stored: blanks at the ends count for plain
  // Text settings but not for those trimmed first.
  if (f.maxChars > 0 && characterCount(text) > f.maxChars)
    refuse(f, std::string(f.label) + " can be at most " + std::to_string(f.maxChars) + " characters");
  return text;
}

bool isEmailAddress(const std::string& text) {
  size_t at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F || c == ',' || c == ';' || c == '<' || c == '>' || c == '"') return false;
  std::string domain = text.substr(at + 1);
  size_t dot = domain.rfind('.');
  // For "b.co" the last dot is at 1 and the size is 4, so 4 - 1 - 1 = 2 characters follow it,
  // which is just enough.
  if (dot == std::string::npos || dot == 0 || domain.size() - dot - 1 < 2) return false;
  if (domain.find("..") != std::string::npos || domain.front() == '-' || domain.front() == '.') return false;
  return true;
}

// Digits with the separators people write between them; a "+" only first.
bool isPhoneNumber(const std::string& text) {
  // Digits alone are counted, so separators don't affect the limits: "+234 801 234 5678" has 13
  // digits and passes. A string of separators has 0 and fails.
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '+' && i == 0) continue;
    else if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.') return false;
  }
  return digits >= 7 && digits <= 15;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Stores flags as 0 or 1 whichever way they arrive. The comparison is numeric, so 1.0 counts as 1,
// while 2 and the text "1" are refused. No return follows refuseValue because it always throws.
Json flagValue(const Field& f, const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number() && (v == 0 || v == 1)) return v == 1 ? 1 : 0;
  refuseValue(f);
}

double numberValue(const Field& f, const Json& v) {
  if (!v.is_number()) refuseValue(f);
  double d = v.get<double>();
  // A JSON value built in memory can hold NaN or infinity. NaN compares false with everything, so
  // it would slip through the range checks made by the callers.
  if (!std::isfinite(d)) refuseValue(f);
  return d;
}

// Accepts a number without a fraction even when it arrives as a floating value: 30.0 becomes 30,
// and 30.5 is refused.
int64_t wholeValue(const Field& f, const Json& v) {
  double d = numberValue(f, v);
  if (d != std::floor(d)) refuseValue(f);
  return static_cast<int64_t>(d);
}

// Returns a reference into v, so it is usable just as long as the caller's JSON value lives and
// stays unchanged.
const std::string& textValue(const Field& f, const Json& v) {
  if (!v.is_string()) refuseValue(f);
  return v.get_ref<const std::string&>();
}

// Missing, null and non-text values all read as "", which is also what an empty new slug
// normalises to. Clearing a slug that isn't set therefore doesn't count as a change.
std::string storedSlug(const Json& current) {
  if (!current.is_object()) return "";
  auto it = current.find("store_slug");
  return it != current.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::optional<SettingsArea> settingsAreaOf(const std::string& key) {
  const Field* f = findField(key);
  if (!f) return std::nullopt;
  return f->area;
}

const std::vector<std::string>& paymentMethodKeys() {
  static const std::vector<std::string> keys = {"cash", "card", "transfer", "credit", "mixed"};
  return keys;
}

const std::vector<std::string>& currencyCodes() {
  static const std::vector<std::string> codes = {"NGN", "USD", "GBP", "EUR", "GHS", "KES", "ZAR", "XOF", "XAF"};
  return codes;
}

const std::vector<std::string>& themeIds() {
  static const std::vector<std::string> ids = {"default", "ocean", "emerald", "ruby", "midnight", "slate"};
  return ids;
}

// Accepts the list as an array or as JSON text, the form validateProfileChanges stores. Unknown
// keys and repeats are dropped and the stored order is kept: ["card","x","card","cash"] gives
// card, cash. Anything that isn't a list, including null, gives every method.
std::vector<std::string> parseEnabledPaymentMethods(const Json& stored) {
  Json list = stored;
  // With exceptions switched off, broken text parses to a discarded value. That is not an array,
  // so it falls through to the full list.
  if (stored.is_string()) list = Json::parse(stored.get<std::string>(), nullptr, false);
  std::vector<std::string> out;
  if (list.is_array()) {
    for (const Json& item : list)
      if (item.is_string() && contains(paymentMethodKeys(), item.get<std::string>()) &&
          !contains(out, item.get<std::string>()))
        out.push_back(item.get<std::string>());
    // An empty stored list is a choice (every method switched off), kept as is.
    return out;
  }
  return paymentMethodKeys();
}

// Fills in a value for each setting it returns, so a reader needs no defaults of its own. It never
// fails on a bad profile: a missing key, a null or a value of the wrong type gets the fallback,
// and a profile that isn't an object yields the fallbacks throughout.
Json effectiveSettings(const Json& profile) {
  auto get = [&](const char* key) -> Json {
    if (!profile.is_object()) return nullptr;
    auto it = profile.find(key);
    return it == profile.end() ? Json(nullptr) : *it;
  };
  // An empty string counts as missing, so an emptied currency or theme falls back to "NGN" or
  // "default".
  auto text = [&](const char* key, const char* fallback) {
    Json v = get(key);
    return v.is_string() && !v.get_ref<const std::string&>().empty() ? v : Json(fallback);
  };
  // Only the type is checked, not the range: a stored number comes back as it is. A stored 0 is
  // kept, so a flag switched off stays off even where its fallback is 1.
  auto number = [&](const char* key, Json fallback) {
    Json v = get(key);
    return v.is_number() ? v : fallback;
  };

  Json out = Json::object();
  // The logo (up to a megabyte of text) stays in the profile row only.
  for (const char* key : {"name", "address", "phone", "email", "location", "store_slug", "pcn_license",
                          "registration_number", "tax_number"})
    out[key] = text(key, "");
  out["store_type"] = effectiveStoreType(get("store_type"));
  out["currency"] = text("currency", "NGN");
  out["vat_percentage"] = number("vat_percentage", 0);
  out["reseller_commission_percentage"] = number("reseller_commission_percentage", 0);
  out["enabled_payment_methods"] = get("enabled_payment_methods").is_null()
                                       ? Json(paymentMethodKeys())
                                       : Json(parseEnabledPaymentMethods(get("enabled_payment_methods")));
  // The fallback for each flag while the store has not saved one: 1 means on until switched off, 0
  // means off until switched on.
  const std::pair<const char*, int> flags[] = {
      {"require_payment_account", 0}, {"require_sale_notes", 0},       {"display_stock_levels", 1},
      {"uppercase_display_enabled", 1}, {"markup_sales_enabled", 0},   {"allow_sale_without_stock", 0},
      {"low_stock_warning", 1},       {"expiry_warning", 1},           {"auto_sync_enabled", 1},
      {"loyalty_program_enabled", 1}, {"online_store_enabled", 0},     {"show_retail_suggestions", 0},
      {"staff_can_request_transfers", 0}, {"is_initialized", 0},
  };
  for (const auto& [key, fallback] : flags) out[key] = number(key, fallback);
  out["expiry_warning_days"] = number("expiry_warning_days", 90);
  out["auto_sync_interval"] = number("auto_sync_interval", 30);
  out["loyalty_points_per_currency"] = number("loyalty_points_per_currency", 0.01);
  out["theme"] = text("theme", "default");
  Json units = get("custom_units");
  // Custom units are stored as JSON text. A value that isn't text, doesn't parse or isn't a list
  // gives an empty list.
  Json parsedUnits = units.is_string() ? Json::parse(units.get<std::string>(), nullptr, false) : Json();
  out["custom_units"] = parsedUnits.is_array() ? parsedUnits : Json::array();
  return out;
}

// Works out the decoded size from the text length alone, so an oversized logo can be turned away
// before it is decoded. Nothing is returned when the text isn't a base64 image data URL; whether
// the bytes really are an image is checked separately by the caller.
std::optional<int64_t> dataUrlImageBytes(const std::string& url) {
  static const std::string prefix = "data:image/";
  if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  size_t marker = url.find(";base64,", prefix.size());
  // A marker straight after "data:image/" means the type name is empty, which is refused.
  if (marker == std::string::npos || marker == prefix.size()) return std::nullopt;
  // Limits the type name to letters, digits, "+", "-" and ".", so "svg+xml" passes here, while
  // extra parameters, which need a ";", do not.
  for (size_t i = prefix.size(); i < marker; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    if (!ok) return std::nullopt;
  }
  // 8 is the length of ";base64,", so the payload starts right after the comma.
  size_t start = marker + 8;
  size_t length = url.size() - start;
  size_t padding = 0;
  for (size_t i = start; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
      continue;
    }
    if (!letter || padding > 0) return std::nullopt;  // "=" only at the very end
  }
  if (padding > 2) return std::nullopt;
  // Four characters carry three bytes, and each "=" stands for one byte that isn't there. A
  // payload of 8 characters ending in "==" gives 8 * 3 / 4 - 2 = 4 bytes.
  return static_cast<int64_t>(length * 3 / 4) - static_cast<int64_t>(padding);
}

// Keeps a-z and 0-9, lowercases A-Z and turns each run of other characters into one dash. "  Ada's
// Shop!" becomes "ada-s-shop". Letters outside ASCII count as separators, so text without ASCII
// letters or digits gives "".
std::string normaliseSlug(const std::string& text) {
  std::string out;
  bool pendingDash = false;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      pendingDash = true;
      continue;
    }
    // The dash is written when the next kept character arrives, not when the separator is seen.
    // That is why no slug starts or ends with a dash and no two dashes stand together.
    if (pendingDash && !out.empty()) out.push_back('-');
    pendingDash = false;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Returns the first moment at which the slug may change again, counted in calendar months: a
// change on 15 January opens again on 15 July. A missing, empty or unreadable time means there is
// no waiting period.
std::optional<int64_t> nextSlugChangeAllowedAt(const Json& changedAt) {
  if (!changedAt.is_string() || changedAt.get_ref<const std::string&>().empty()) return std::nullopt;
  auto ms = platform::parseIsoUtc(changedAt.get<std::string>());
  if (!ms) return std::nullopt;
  return platform::addCalendarMonths(*ms, 6);
}

// Writes the UTC date without a leading zero, such as "5 Mar 2025". Months count from 1, hence the
// - 1 into the table.
std::string formatDayMonthYear(int64_t epochMs) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  platform::CivilDate date = platform::utcCivilDate(epochMs);
  return std::to_string(date.day) + " " + months[date.month - 1] + " " + std::to_string(date.year);
}

// Turns requested changes into the values to store, and writes nothing itself. The first refused
// setting throws, so the caller gets either the whole set or none of it. Settings not mentioned in
// changes are not in the result. current is read just for the slug rules and nowMs is the time
// those rules go by.
Json validateProfileChanges(const Json& changes, const Json& current, int64_t nowMs) {
  if (!changes.is_object()) refuse("Store settings must be given as an object of setting -> value");
  Json out = Json::object();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const Field* f = findField(it.key());
    // The slug's change time is not in the table, so a caller can't set it directly; it is written
    // further down when the slug changes.
    if (!f) refuse("Unknown store setting \"" + it.key() + "\"");
    const Json& v = it.value();
    switch (f->kind) {
      case Kind::Text:
        out[f->key] = limitedText(*f, v, false);
        break;
      case Kind::Name: {
        // Null passes through limitedText, so the test for a string below is what refuses a null
        // name.
        Json name = limitedText(*f, v, true);
        if (!name.is_string() || name.get_ref<const std::string&>().empty())
          refuse(*f, std::string(f->label) + " cannot be empty");
        out[f->key] = name;
        break;
      }
      case Kind::Email:
      case Kind::Phone: {
        // Blank contact details mean "not given"; anything else must read as one.
        Json contact = limitedText(*f, v, true);
        bool email = f->kind == Kind::Email;
        if (contact.is_string() && !contact.get_ref<const std::string&>().empty() &&
            !(email ? isEmailAddress(contact.get<std::string>()) : isPhoneNumber(contact.get<std::string>())))
          refuse(*f, email ? "Enter a valid email address, like name@example.com"
                           : "Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them");
        out[f->key] = contact;
        break;
      }
      case Kind::Flag:
        out[f->key] = flagValue(*f, v);
        break;
      case Kind::StoreType: {
        // The check runs on the converted type and that is also what gets stored, so a value
        // effectiveStoreType maps to a listed type is saved under the listed name.
        std::string type = effectiveStoreType(Json(textValue(*f, v)));
        if (!isStoreType(type))
          refuse(*f, "Store type must be one of: pharmacy, grocery, supermarket, general, retail");
        out[f->key] = type;
        break;
      }
      case Kind::Logo: {
        // The two branches yield a temporary string, which the reference keeps alive to the end of
        // this case. payload below is a view into it and depends on that.
        const std::string& url = v.is_null() ? std::string() : textValue(*f, v);
        if (url.empty()) {
          out[f->key] = url;
          break;
        }
        // The checks run from cheap to costly: the form of the URL, the size worked out from its
        // length, then decoding and reading the header.
        auto bytes = dataUrlImageBytes(url);
        if (!bytes) refuse(*f, kLogoNotAnImageMessage);
        if (*bytes > kMaxLogoBytes) refuse(*f, kLogoTooLargeMessage);
        // The file's own bytes decide, not the type its name claimed.
        std::string_view payload = std::string_view(url).substr(url.find(";base64,") + 8);
        auto file = platform::decodeBase64(payload);
        auto header = file ? readImageHeader(*file) : std::nullopt;
        if (!header) refuse(*f, kLogoNotAnImageMessage);
        // Width and height are limited separately from the file size, because a strongly
        // compressed image can be small in bytes and still huge in pixels.
        if (header->width > kMaxLogoSide || header->height > kMaxLogoSide)
          refuse(*f, "The logo can be at most " + std::to_string(kMaxLogoSide) + " pixels wide and high");
        // The URL is rebuilt with the type found in the header. A JPEG sent as "data:image/png" is
        // therefore stored under the JPEG type, with its payload unchanged.
        out[f->key] = std::string("data:") + imageMimeType(header->format) + ";base64," + std::string(payload);
        break;
      }
      case Kind::Slug: {
        std::string raw = v.is_null() ? std::string() : textValue(*f, v);
        std::string slug = normaliseSlug(raw);
        // Blank input is a request to clear the slug, but text such as "!!!" that normalises to
        // nothing is refused, so it can't clear the address by accident.
        if (slug.empty() && raw.find_first_not_of(" \t") != std::string::npos)
          refuse(*f, "The Store URL Slug must contain letters or numbers.");
        // The waiting period applies to real changes. Saving the same slug again, or a spelling
        // that normalises to it, passes at any time and leaves the change time alone. Clearing a
        // slug is a change too and must wait like any other.
        if (slug != storedSlug(current)) {
          auto allowedAt = nextSlugChangeAllowedAt(current.is_object() ? current.value("store_slug_changed_at", Json())
                                                                       : Json());
          if (allowedAt && nowMs < *allowedAt)
            refuse(*f, "You can change your storefront URL once every 6 months. You'll be able to change it again on " +
                   formatDayMonthYear(*allowedAt) + " \xE2\x80\x94 contact support if you need it sooner.");
          // Clearing the slug also clears the change time, so the next address can be chosen
          // without a wait. Setting one starts a new period from nowMs.
          out["store_slug_changed_at"] = slug.empty() ? Json() : Json(platform::toIsoUtc(nowMs));
        }
        // Stored as null when empty: the column is unique, and two stores
        // without a storefront address must not clash.
        out[f->key] = slug.empty() ? Json() : Json(slug);
        break;
      }
      case Kind::Currency: {
        const std::string& code = textValue(*f, v);
        // The code must match exactly; "ngn" is refused, not converted.
        if (!contains(currencyCodes(), code)) refuse(*f, "Unknown currency \"" + code + "\"");
        out[f->key] = code;
        break;
      }
      case Kind::Percent: {
        double d = numberValue(*f, v);
        if (d < 0 || d > 100) refuse(*f, std::string(f->label) + " must be between 0 and 100");
        // Stores the caller's own number, so 7 stays a whole number and 7.5 keeps its fraction.
        // Both ends are allowed: 0 and 100 pass.
        out[f->key] = v;
        break;
      }
      case Kind::NonNegative:
        if (numberValue(*f, v) < 0) refuse(*f, std::string(f->label) + " cannot be negative");
        out[f->key] = v;
        break;
      case Kind::Days: {
        int64_t days = wholeValue(*f, v);
        if (days < 0) refuse(*f, std::string(f->label) + " must be 0 or more");
        out[f->key] = days;
        break;
      }
      case Kind::Minutes: {
        int64_t minutes = wholeValue(*f, v);
        if (minutes < 1) refuse(*f, std::string(f->label) + " must be at least 1 minute");
        out[f->key] = minutes;
        break;
      }
      case Kind::Theme: {
        const std::string& id = textValue(*f, v);
        if (!contains(themeIds(), id)) refuse(*f, "Unknown theme \"" + id + "\"");
        out[f->key] = id;
        break;
      }
      case Kind::Methods: {
        // Unlike parseEnabledPaymentMethods, which skips what it doesn't know, saving refuses
        // unknown keys and accepts a list alone, not its JSON text.
        if (!v.is_array()) refuseValue(*f);
        std::vector<std::string> methods;
        for (const Json& m : v) {
          if (!m.is_string()) refuseValue(*f);
          const std::string& key = m.get_ref<const std::string&>();
          if (!contains(paymentMethodKeys(), key)) refuse(*f, "Unknown payment method \"" + key + "\"");
          // Repeats are dropped quietly, and the order of first appearance is what gets stored.
          if (!contains(methods, key)) methods.push_back(key);
        }
        // A till with every method off could take no sale at all.
        if (methods.empty()) refuse(*f, kNoPaymentMethodMessage);
        // Stored as JSON text, for example ["cash","card"], which parseEnabledPaymentMethods reads
        // back.
        out[f->key] = Json(methods).dump();
        break;
      }
      case Kind::LogoPosition: {
        const std::string& position = textValue(*f, v);
        if (position != "above" && position != "beside") refuse(*f, "Logo Position must be \"above\" or \"beside\"");
        out[f->key] = position;
        break;
      }
    }
  }
  return out;
}

}  // namespace kelvane::settings
