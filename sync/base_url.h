// Where the cloud lives: the device's override (`vossil_api_url`) when one is
// stored, otherwise the API URL fixed at build time (the CMake setting
// KELVANE_CLOUD_API_URL, the production service by default). Read afresh on
// every call, so a change takes effect at once.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::sync {

// The build's API base URL, ending in "/api/v1".
std::string buildApiBaseUrl();

// The override when stored and not blank, else buildApiBaseUrl().
std::string getBaseURL(platform::KeyValueStorage& local);

// Stores `url` as the override (surrounding blanks and trailing "/" dropped,
// so paths join cleanly); a blank value removes the override.
void setBaseURL(platform::KeyValueStorage& local, const std::string& url);

}  // namespace kelvane::sync
