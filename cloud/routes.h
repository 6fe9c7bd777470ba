// The route table of the service: every endpoint under /api/v1 with its
// method, whether it needs a bearer token, and its handler. Routes are tried
// in order; the first whose method and pattern match answers.
#pragma once

#include <vector>

#include "cloud/service.h"

namespace kelvane::cloud {

const std::vector<Route>& routeTable();

}  // namespace kelvane::cloud
