// Service-wide configuration: named JSON values (for example
// "global_suggestions", the product-name suggestions every till refreshes
// after a sync). Operators set them with `kelvane-cloud --db FILE set-config
// KEY JSON`; devices read them.
#pragma once

#include <string>

#include "cloud/service.h"

namespace kelvane::cloud::sys {

// The stored value of `key`, or null when the key is unset or its stored
// text is not valid JSON.
Json readSystemConfig(db::Database& db, const std::string& key);

// Stores `value` as JSON text under `key`, replacing any earlier value.
void writeSystemConfig(db::Database& db, platform::Clock& clock, const std::string& key, const Json& value);

// GET /system-configs/{key}: {"data": value} (null when unset).
http::Response getSystemConfig(Call& call, Services& services);

}  // namespace kelvane::cloud::sys
