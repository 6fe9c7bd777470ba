// The endpoints, grouped as the device uses them. Sync push and pull,
// versions and conflicts join this table as their modules arrive.
#include "cloud/routes.h"

#include "cloud/accounts/accounts.h"
#include "cloud/auth/codes.h"
#include "cloud/auth/sessions.h"
#include "cloud/stores/stores.h"
#include "cloud/system/client_errors.h"
#include "cloud/system/system_configs.h"

namespace kelvane::cloud {
namespace {

http::Response getHealth(Call&, Services&) { return http::jsonResponse(200, Json{{"status", "ok"}}); }

}  // namespace

const std::vector<Route>& routeTable() {
  static const std::vector<Route> routes = {
      {"GET", "/health", Access::Public, getHealth},
      // Accounts and sign-in.
      {"POST", "/register", Access::Public, accounts::postRegister},
      {"POST", "/login", Access::Public, accounts::postLogin},
      {"POST", "/refresh", Access::Token, auth::postRefresh},
      {"GET", "/user", Access::Token, accounts::getUser},
      {"POST", "/profile/update", Access::Token, accounts::postProfileUpdate},
      // Sessions.
      {"GET", "/sessions", Access::Token, auth::getSessions},
      {"POST", "/sessions/revoke-all", Access::Token, auth::postRevokeAllSessions},
      {"DELETE", "/sessions/{id}", Access::Token, auth::deleteSession},
      // Re-link and hand-off codes.
      {"POST", "/app/relink-code", Access::Token, auth::postRelinkCode},
      {"POST", "/app/relink-code/consume", Access::Public, auth::postRelinkCodeConsume},
      {"POST", "/auth/handoff", Access::Token, auth::postHandoffCode},
      {"POST", "/auth/handoff/consume", Access::Public, auth::postHandoffCodeConsume},
      // Stores.
      {"GET", "/stores", Access::Token, stores::getStores},
      {"POST", "/stores", Access::Token, stores::postStore},
      {"GET", "/stores/check-slug", Access::Token, stores::getCheckSlug},
      {"PUT", "/stores/{id}", Access::Token, stores::putStore},
      {"DELETE", "/stores/{id}", Access::Token, stores::deleteStore},
      // Service-wide configuration and client telemetry.
      {"GET", "/system-configs/{key}", Access::Token, sys::getSystemConfig},
      {"POST", "/logs/client-error", Access::OptionalToken, sys::postClientError},
  };
  return routes;
}

}  // namespace kelvane::cloud
