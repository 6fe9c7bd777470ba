/*
 * Checks the profile rules as plain functions: changes, a stored row and a fixed time go in, and
 * the columns returned or the error thrown are compared with literals, so results do not depend on
 * the machine's clock. The helpers build the inputs: raw bytes become base64, then a data URL,
 * which lets the logo tests choose both an image's content and its declared type. Refusals go
 * through one shared check of code, message and field. Messages are compared word for word, so
 * rewording one in the validator means changing it here too.
 */
#include "settings/profile_fields.h"

#include <gtest/gtest.h>

#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::settings {
namespace {

// The text must parse, because the result is dereferenced without a check; pass only well-formed
// UTC literals.
int64_t at(const char* iso) { return *platform::parseIsoUtc(iso); }

// Packs three bytes at a time into 24 bits and emits them as four 6-bit indexes into the alphabet.
// A single byte "A" (0x41) gives n = 0x410000, indexes 16 and 16, then two pads: "QQ==".
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    // Where char is signed, a byte of 0x80 or more would be sign-extended without the cast, and
    // the OR would then overwrite the bits of the byte before it.
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    // A byte missing from the last group shows as "=" here, so the padding alone tells a decoder
    // whether one or two bytes were left over.
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// The header of a 2 x 3 PNG.
const std::string kPngHeader("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x02\0\0\0\x03\x08\x06\0\0\0", 29);

std::string dataUrl(const std::string& type, const std::string& bytes) { return "data:" + type + ";base64," + base64(bytes); }

// A PNG data URL whose image is exactly `bytes` long.
std::string logoOfBytes(int64_t bytes) {
  // The header is 29 bytes, so a smaller `bytes` would cut it short. The zeros added after it
  // leave the 2 x 3 pixel size readable, which makes the file's length the only thing that varies.
  std::string file = kPngHeader;
  file.resize(static_cast<size_t>(bytes), '\0');
  return dataUrl("image/png", file);
}

// Passes when the change is refused with exactly this message. The defaults stand for a store with
// nothing saved yet, so only the slug limit test needs to give its own row and time.
void expectRefused(const Json& changes, const std::string& message, const Json& current = Json::object(),
                   int64_t nowMs = at("2026-01-15T10:00:00Z")) {
  try {
    validateProfileChanges(changes, current, nowMs);
    // The cut at 200 characters keeps a logo of over a million characters out of the test output.
    // The failure is not fatal, so the remaining cases of a table still run.
    ADD_FAILURE() << "accepted " << changes.dump().substr(0, 200);
  } catch (const FieldError& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), message);
    // A Json object iterates in sorted key order, so begin() is the alphabetically first key
    // rather than the first one written. Callers pass a single key, which leaves no doubt about
    // the field meant.
    EXPECT_EQ(e.field(), changes.begin().key()) << message;
  } catch (const Error& e) {
    // A refusal that carries no field is accepted as well, on its code and message alone.
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(ProfileFieldsTest, EmptyColumnsReadAsTheirDefaults) {
  // The row mixes the three ways a value can be missing: null, an empty string (currency) and no
  // column at all (display_stock_levels). The loop adds a fourth, no row.
  Json row = {{"id", "s1"}, {"name", nullptr}, {"store_type", nullptr}, {"currency", ""}, {"vat_percentage", nullptr},
              {"enabled_payment_methods", nullptr}, {"expiry_warning_days", nullptr}, {"theme", nullptr}};
  for (const Json& profile : {Json(nullptr), row}) {
    Json s = effectiveSettings(profile);
    EXPECT_EQ(s["name"], "");
    EXPECT_EQ(s["store_type"], "pharmacy");
    EXPECT_EQ(s["currency"], "NGN");
    EXPECT_EQ(s["vat_percentage"], 0);
    EXPECT_EQ(s["enabled_payment_methods"], Json({"cash", "card", "transfer", "credit", "mixed"}));
    // Flags must come back as the numbers 0 and 1: a Json true does not equal 1, so returning
    // booleans would fail here.
    EXPECT_EQ(s["display_stock_levels"], 1);
    EXPECT_EQ(s["uppercase_display_enabled"], 1);
    EXPECT_EQ(s["allow_sale_without_stock"], 0);
    EXPECT_EQ(s["low_stock_warning"], 1);
    EXPECT_EQ(s["expiry_warning_days"], 90);
    EXPECT_EQ(s["auto_sync_interval"], 30);
    EXPECT_EQ(s["loyalty_points_per_currency"], 0.01);
    EXPECT_EQ(s["theme"], "default");
    EXPECT_EQ(s["is_initialized"], 0);
    EXPECT_EQ(s["custom_units"], Json::array());
  }
  // The schema's own default type "store" stays what it is: unknown, not a pharmacy.
  EXPECT_EQ(effectiveSettings(Json{{"store_type", "store"}})["store_type"], "store");
}

// Well-formed JSON that is not a list, such as {"cash":true}, falls back to all five methods just
// as broken text does. In a real list the unknown and repeated entries are dropped one by one:
// cash, bitcoin, cash, card leaves cash, card.
TEST(ProfileFieldsTest, StoredPaymentMethodsAreReadInOrderWithoutUnknownsOrRepeats) {
  struct Case {
    Json stored;
    std::vector<std::string> methods;
  };
  const Case cases[] = {
      {R"(["transfer","cash"])", {"transfer", "cash"}},
      {R"(["cash","bitcoin","cash","card"])", {"cash", "card"}},
      {"[]", {}},  // every method switched off is a choice, not an absence
      {"not json", {"cash", "card", "transfer", "credit", "mixed"}},
      {R"({"cash":true})", {"cash", "card", "transfer", "credit", "mixed"}},
      {Json::array({"mixed"}), {"mixed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseEnabledPaymentMethods(c.stored), c.methods) << c.stored.dump();
}

TEST(ProfileFieldsTest, ValuesAreStoredInTheirColumnForm) {
  Json out = validateProfileChanges(
      Json{{"require_sale_notes", true}, {"display_stock_levels", 0}, {"enabled_payment_methods", {"card", "cash", "card"}},
           {"store_type", "Grocery"}, {"vat_percentage", 7.5}, {"expiry_warning_days", 30.0}, {"address", nullptr},
           {"logo_url", ""}, {"theme", "ocean"}, {"currency", "GHS"}},
      Json::object(), at("2026-01-15T10:00:00Z"));
  // Comparing the whole object also shows that no column is added beyond those asked for.
  // "Grocery" is lower-cased, the second "card" is dropped, and 30.0 passes as a whole number of
  // days where 2.5 is refused. A null address and an empty logo are kept as given.
  EXPECT_EQ(out, (Json{{"require_sale_notes", 1}, {"display_stock_levels", 0}, {"enabled_payment_methods", R"(["card","cash"])"},
                       {"store_type", "grocery"}, {"vat_percentage", 7.5}, {"expiry_warning_days", 30},
                       {"address", nullptr}, {"logo_url", ""}, {"theme", "ocean"}, {"currency", "GHS"}}));
}

// Two kinds of refusal meet here. A value of the wrong kind, such as the text "7.5" or a flag of
// 2, is an "Invalid value"; a number of the right kind outside its range, such as -1, gets the
// message stating the range.
TEST(ProfileFieldsTest, RefusedValuesNameTheirSetting) {
  const std::pair<Json, std::string> cases[] = {
      {{{"paystack_subaccount_code", "ACCT_1"}}, "Unknown store setting \"paystack_subaccount_code\""},
      {{{"_version", 9}}, "Unknown store setting \"_version\""},
      {{{"permission_catalog_version", 1}}, "Unknown store setting \"permission_catalog_version\""},
      {{{"store_type", "bakery"}}, "Store type must be one of: pharmacy, grocery, supermarket, general, retail"},
      {{{"currency", "JPY"}}, "Unknown currency \"JPY\""},
      {{{"vat_percentage", -1}}, "VAT Percentage must be between 0 and 100"},
      {{{"vat_percentage", "7.5"}}, "Invalid value for VAT Percentage (vat_percentage)"},
      {{{"reseller_commission_percentage", 100.5}}, "Reseller Commission must be between 0 and 100"},
      {{{"expiry_warning_days", -3}}, "Days before expiry to warn must be 0 or more"},
      {{{"expiry_warning_days", 2.5}}, "Invalid value for Days before expiry to warn (expiry_warning_days)"},
      {{{"low_stock_warning", 2}}, "Invalid value for Low Stock Warning (low_stock_warning)"},
      {{{"enabled_payment_methods", {"cash", "cheque"}}}, "Unknown payment method \"cheque\""},
      {{{"enabled_payment_methods", "cash"}}, "Invalid value for Payment Methods (enabled_payment_methods)"},
      // All five methods could once be switched off without a word.
      {{{"enabled_payment_methods", Json::array()}}, kNoPaymentMethodMessage},
      {{{"theme", "neon"}}, "Unknown theme \"neon\""},
      {{{"receipt_logo_position", "below"}}, "Logo Position must be \"above\" or \"beside\""},
      {{{"name", 42}}, "Invalid value for Business Name (name)"},
      {{{"logo_url", "https://tracker.example/logo.png"}}, kLogoNotAnImageMessage},
      {{{"logo_url", "data:text/html;base64,PHNjcmlwdD4="}}, kLogoNotAnImageMessage},
      {{{"store_slug", "!!!"}}, "The Store URL Slug must contain letters or numbers."},
      {{{"auto_sync_interval", 0}}, "Auto sync interval must be at least 1 minute"},
  };
  for (const auto& [changes, message] : cases) expectRefused(changes, message);
}

TEST(ProfileFieldsTest, ALogoOfExactlyOneMebibyteIsAcceptedAndOneByteMoreIsRefused) {
  EXPECT_EQ(dataUrlImageBytes(logoOfBytes(kMaxLogoBytes)), kMaxLogoBytes);
  // The limit counts decoded bytes, not the URL's length. Both sizes encode to 1398104 characters,
  // since 1048576 leaves one byte over and 1048577 leaves two, so only the count of "=" at the end
  // tells them apart.
  EXPECT_EQ(dataUrlImageBytes(logoOfBytes(kMaxLogoBytes + 1)), kMaxLogoBytes + 1);
  EXPECT_EQ(dataUrlImageBytes("data:image/svg+xml;base64,PHN2Zy8+"), 6);  // "<svg/>"
  EXPECT_EQ(dataUrlImageBytes("data:image/png;base64,AA=A"), std::nullopt);  // padding only at the end
  Json accepted = validateProfileChanges(Json{{"logo_url", logoOfBytes(kMaxLogoBytes)}}, Json::object(), 0);
  // Comparing lengths keeps a failure from printing two whole logos.
  EXPECT_EQ(accepted["logo_url"].get<std::string>().size(), logoOfBytes(kMaxLogoBytes).size());
  expectRefused(Json{{"logo_url", logoOfBytes(kMaxLogoBytes + 1)}}, kLogoTooLargeMessage);
}

// A text file renamed .png was once stored as the logo with "Logo updated successfully".
TEST(ProfileFieldsTest, ALogoIsJudgedByItsOwnBytesAndStoredUnderItsRealType) {
  // The XML declaration comes before the root element, so recognising an SVG has to look past it.
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"/>";
  const std::pair<std::string, std::string> accepted[] = {
      {dataUrl("image/png", kPngHeader), dataUrl("image/png", kPngHeader)},
      {dataUrl("image/jpeg", kPngHeader), dataUrl("image/png", kPngHeader)},  // named .jpg, really a PNG
      {dataUrl("image/svg+xml", svg), dataUrl("image/svg+xml", svg)},
  };
  for (const auto& [given, stored] : accepted)
    EXPECT_EQ(validateProfileChanges(Json{{"logo_url", given}}, Json::object(), 0)["logo_url"], stored);

  std::string huge = kPngHeader;
  // A PNG's width is the big-endian number at offset 16, after the 8-byte signature, a 4-byte
  // chunk length and the "IHDR" tag. 0x2711 is one more than kMaxLogoSide.
  huge.replace(16, 4, std::string("\0\0\x27\x11", 4));  // 10 001 pixels wide
  // Twenty bytes keep the PNG's width but lose its height, so the size cannot be read. The last
  // entry is an SVG by its markup, yet its script element gets it refused with the same message.
  const std::string refused[] = {
      dataUrl("image/png", "Shopping list: milk, bread\n"),
      dataUrl("image/png", kPngHeader.substr(0, 20)),  // cut short before the size
      dataUrl("image/svg+xml", "<svg><script>alert(1)</script></svg>"),
  };
  for (const std::string& url : refused) expectRefused(Json{{"logo_url", url}}, kLogoNotAnImageMessage);
  expectRefused(Json{{"logo_url", dataUrl("image/png", huge)}}, "The logo can be at most 10000 pixels wide and high");
}

// Lengths are tried one past the limit (121 for 120, 61 for 60). "0803+1234567" has 11 digits, a
// count within range, so it is the plus sign in the middle that refuses it.
TEST(ProfileFieldsTest, BusinessDetailsMustReadAsWhatTheyAre) {
  const std::pair<Json, std::string> refused[] = {
      {{{"name", "   "}}, "Business Name cannot be empty"},
      {{{"name", nullptr}}, "Business Name cannot be empty"},
      {{{"name", std::string(121, 'A')}}, "Business Name can be at most 120 characters"},
      {{{"email", "not-an-email"}}, "Enter a valid email address, like name@example.com"},
      {{{"email", "ada@pharmacy"}}, "Enter a valid email address, like name@example.com"},
      {{{"email", "ada obi@pharmacy.ng"}}, "Enter a valid email address, like name@example.com"},
      {{{"phone", "call me maybe"}}, "Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them"},
      {{{"phone", "0803"}}, "Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them"},
      {{{"phone", "0803+1234567"}}, "Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them"},
      {{{"address", std::string(2000, 'x')}}, "Address can be at most 300 characters"},
      {{{"tax_number", std::string(61, '9')}}, "Tax / VAT Number can be at most 60 characters"},
  };
  for (const auto& [changes, message] : refused) expectRefused(changes, message);

  // Limits count characters, not bytes: 300 letters "é" are two bytes each.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  // The phone has 13 digits and is stored with its punctuation; only the outer spaces of a text
  // are removed.
  Json out = validateProfileChanges(Json{{"name", "  Ada Pharmacy "}, {"email", " ada@pharmacy.ng "}, {"phone", "+234 (803) 123-4567"},
                                         {"address", accents}},
                                    Json::object(), 0);
  EXPECT_EQ(out, (Json{{"name", "Ada Pharmacy"}, {"email", "ada@pharmacy.ng"}, {"phone", "+234 (803) 123-4567"},
                       {"address", accents}}));
  // Blank contact details mean "not given".
  EXPECT_EQ(validateProfileChanges(Json{{"email", " "}, {"phone", ""}}, Json::object(), 0),
            (Json{{"email", ""}, {"phone", ""}}));
}

TEST(ProfileFieldsTest, TheSlugIsNormalisedAndAnEmptyOneIsStoredAsNull) {
  // The apostrophe and the space each become "-", and the trailing "!! " leaves nothing. With no
  // earlier change time in the row, nothing holds the change back and the given time is stamped.
  Json out = validateProfileChanges(Json{{"store_slug", "  Ada's Pharmacy!! "}}, Json::object(), at("2026-01-15T10:00:00Z"));
  EXPECT_EQ(out["store_slug"], "ada-s-pharmacy");
  EXPECT_EQ(out["store_slug_changed_at"], "2026-01-15T10:00:00.000Z");

  // Two stores without a storefront address must not clash on the unique column.
  out = validateProfileChanges(Json{{"store_slug", ""}}, Json{{"store_slug", "old"}}, at("2026-01-15T10:00:00Z"));
  EXPECT_TRUE(out["store_slug"].is_null());
  // Clearing the slug stamps no time. On a non-const Json, operator[] gives null for an absent
  // key, so this holds whether the column is written as null or left out.
  EXPECT_TRUE(out["store_slug_changed_at"].is_null());

  // Saving the same slug again is no change: the change time stays.
  out = validateProfileChanges(Json{{"store_slug", "ada"}},
                               Json{{"store_slug", "ada"}, {"store_slug_changed_at", "2026-01-10T00:00:00.000Z"}},
                               at("2026-01-15T10:00:00Z"));
  // The last change is only five days old, so counting this save as a change would have thrown.
  EXPECT_EQ(out, (Json{{"store_slug", "ada"}}));
}

TEST(ProfileFieldsTest, TheSlugChangesAtMostOnceEverySixMonths) {
  Json current = {{"store_slug", "ada"}, {"store_slug_changed_at", "2025-08-31T09:00:00.000Z"}};
  // Six months after 31 August is the last day of February.
  EXPECT_EQ(nextSlugChangeAllowedAt(current["store_slug_changed_at"]), at("2026-02-28T09:00:00Z"));
  // The limit is a moment, not a day: one second before 09:00 is still refused, although the
  // message already names that date. The change at exactly 09:00 below goes through.
  expectRefused(Json{{"store_slug", "ada-two"}},
                "You can change your storefront URL once every 6 months. You'll be able to change it again on 28 Feb "
                "2026 \xE2\x80\x94 contact support if you need it sooner.",
                current, at("2026-02-28T08:59:59Z"));
  Json out = validateProfileChanges(Json{{"store_slug", "ada-two"}}, current, at("2026-02-28T09:00:00Z"));
  EXPECT_EQ(out["store_slug"], "ada-two");
  EXPECT_EQ(out["store_slug_changed_at"], "2026-02-28T09:00:00.000Z");
  // Leap years keep the 29th.
  EXPECT_EQ(nextSlugChangeAllowedAt(Json("2027-08-29T00:00:00.000Z")), at("2028-02-29T00:00:00Z"));
  EXPECT_EQ(nextSlugChangeAllowedAt(Json("garbage")), std::nullopt);
  // One second before midnight UTC catches a conversion to local time, which would give 6 Jul
  // anywhere east of UTC.
  EXPECT_EQ(formatDayMonthYear(at("2026-07-05T23:59:59Z")), "5 Jul 2026");
}

}  // namespace
}  // namespace kelvane::settings
