// Payload sanitising for the call log and client-error reports.
#include "sync/sanitize.h"

#include <algorithm>
#include <cctype>

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;

constexpr size_t kMaxListLength = 10;
constexpr size_t kListHead = 3;

// "newpassword" and "oldpassword" contain "password"; they are listed so the
// list reads as the set of names that must never be logged.
const char* const kSensitiveFragments[] = {"password", "token", "pin", "newpassword", "oldpassword", "credentials",
                                           "code"};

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
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] = isSensitiveKey(it.key()) ? Json(kMaskedValue) : sanitizeValue(it.value());
    return out;
  }
  return value;
}

}  // namespace

bool isSensitiveKey(const std::string& key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* fragment : kSensitiveFragments)
    if (lower.find(fragment) != std::string::npos) return true;
  return false;
}

Json sanitizePayload(const Json& value) {
  if (value.is_string()) {
    Json parsed = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) return value;
    return sanitizeValue(parsed);
  }
  return sanitizeValue(value);
}

}  // namespace kelvane::sync
