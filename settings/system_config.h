// Service-wide configuration values kept on the device in `system_configs`
// (key, JSON text value, updated_at). Device-local: written with plain
// statements, never through the change queue.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

// The JSON-decoded value of `key`; null when the row is missing or its value
// is not valid JSON.
Json getSystemConfig(store::Database& db, const std::string& key);

// Stores `value` as JSON text with updated_at now, replacing the row of an
// existing key. Refuses a blank key (invalid_argument).
void setSystemConfig(store::Database& db, const std::string& key, const Json& value);

}  // namespace kelvane::settings
