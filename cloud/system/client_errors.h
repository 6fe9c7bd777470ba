// Client-error reports: failures the devices saw (API errors, crashes) sent
// for the operators to read. Reports arrive with or without a token (a
// device reports failures of its sign-in too); a valid token attributes the
// report to its account, an invalid one is ignored rather than refused.
#pragma once

#include <cstddef>

#include "cloud/service.h"

namespace kelvane::cloud::sys {

// What one report keeps of each field, in bytes; longer text is cut (at a
// character boundary), since a cut report still helps and a refused one
// does not.
inline constexpr size_t kMaxShortField = 256;       // method, deviceId, user agent
inline constexpr size_t kMaxUrlBytes = 2048;
inline constexpr size_t kMaxMessageBytes = 4096;
// The JSON text of `details`; a longer one is stored as {"truncated": true,
// "text": its first part}, so the column always holds valid JSON.
inline constexpr size_t kMaxDetailsBytes = 16 * 1024;

// POST /logs/client-error: method, url, status (null when the call never got
// an answer), message, details (any JSON), deviceId. Stored as sent within
// the sizes above (the device has already masked secrets in `details`);
// answers 201 {"success": true}, or 429 once the address has sent 20
// reports in quick succession or reports without a valid token from all
// addresses together pass 120 at once.
http::Response postClientError(Call& call, Services& services);

}  // namespace kelvane::cloud::sys
