// Client-error reports: failures the devices saw (API errors, crashes) sent
// for the operators to read. Reports arrive with or without a token (a
// device reports failures of its sign-in too); a valid token attributes the
// report to its account, an invalid one is ignored rather than refused.
#pragma once

#include "cloud/service.h"

namespace kelvane::cloud::sys {

// POST /logs/client-error: method, url, status (null when the call never got
// an answer), message, details (any JSON), deviceId. Stored as sent (the
// device has already masked secrets in `details`); answers 201
// {"success": true}.
http::Response postClientError(Call& call, Services& services);

}  // namespace kelvane::cloud::sys
