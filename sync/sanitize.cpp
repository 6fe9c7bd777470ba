// Payload sanitising for the call log and client-error reports.
#include "sync/sanitize.h"

#include <string_view>

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

// Longest list kept whole: 10 elements stay, 11 are cut.
constexpr size_t kMaxListLength = 10;
// Must not exceed kMaxListLength, because the loop that copies the head does not check the list's
// size.
constexpr size_t kListHead = 3;

// "newpassword" and "oldpassword" are covered by "password".
constexpr std::string_view kSensitiveFragments[] = {"password", "token", "pin", "credentials", "code"};

// Changes ASCII letters only and does not depend on the locale; other bytes pass through.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive substring test without building a lower-cased copy.
bool containsIgnoringCase(std::string_view text, std::string_view fragment) {
  if (fragment.size() > text.size()) return false;
  for (size_t i = 0; i + fragment.size() <= text.size(); ++i) {
    // Only the text is lower-cased, so fragments must be written in lower case. "resetCode"
    // matches "code" at i = 5.
    size_t j = 0;
    while (j < fragment.size() && lower(text[i + j]) == fragment[j]) ++j;
    if (j == fragment.size()) return true;
  }
  return false;
}

Json sanitizeValue(const Json& value) {
  if (value.is_array()) {
    if (value.size() > kMaxListLength) {
      Json out = Json::array({"Array(" + std::to_string(value.size()) + ")"});
      for (size_t i = 0; i < kListHead; ++i) out.push_back(sanitizeValue(value[i]));
      out.push_back("...truncated");
      return out;
    }
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sanitizeValue(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    // Source fields arrive in key order, so each belongs at the end and the hint spares a search.
    // A sensitive key's value is replaced whole, without descending into it.
    auto& fields = out.get_ref<Json::object_t&>();
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>())
      fields.emplace_hint(fields.end(), key, isSensitiveKey(key) ? Json(kMaskedValue) : sanitizeValue(item));
    return out;
  }
  return value;
}

}  // namespace

bool isSensitiveKey(const std::string& key) {
  for (std::string_view fragment : kSensitiveFragments)
    if (containsIgnoringCase(key, fragment)) return true;
  return false;
}

Json sanitizePayload(const Json& value) {
  if (value.is_string()) {
    // The last argument turns parse exceptions off: text that is not JSON yields a discarded
    // value. Text that parses changes type, so the string "42" comes back as the number 42.
    Json parsed = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) return value;
    return sanitizeValue(parsed);
  }
  return sanitizeValue(value);
}

}  // namespace kelvane::sync
