// Masks secrets and shortens long lists in anything the cloud client keeps
// for diagnostics (the call log, client-error reports).
//
// sanitizePayload: a string is read as JSON when it parses (otherwise it is
// returned as given); a list longer than 10 becomes ["Array(<n>)", its first
// 3 elements sanitised, "...truncated"]; shorter lists keep every element,
// sanitised; in objects every key whose lower-cased name contains
// "password", "token", "pin", "credentials" or "code" has its value
// replaced by "********", and other values are sanitised recursively.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::sync {

inline constexpr const char* kMaskedValue = "********";

nlohmann::json sanitizePayload(const nlohmann::json& value);

// True when a key of that name holds a secret.
bool isSensitiveKey(const std::string& key);

}  // namespace kelvane::sync
