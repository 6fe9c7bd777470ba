// The endpoints, grouped as the device uses them.
#include "cloud/routes.h"

#include "cloud/accounts/accounts.h"
#include "cloud/auth/codes.h"
#include "cloud/auth/sessions.h"
#include "cloud/stores/stores.h"
#include "cloud/sync/sync_routes.h"
#include "cloud/system/client_errors.h"
#include "cloud/system/system_configs.h"

namespace kelvane::cloud {
namespace {

// Answers from constants and uses neither the database nor any other service, so a 200 shows that
// requests are being served and says nothing about the state of the database.
http::Response getHealth(Call&, Services&) { return http::jsonResponse(200, Json{{"status", "ok"}}); }

}  // namespace

// The table is built on the first call and then shared by every request thread, which is sound
// because it never changes. findRoute() hands out pointers to its entries, so they must keep their
// addresses for the life of the process.
const std::vector<Route>& routeTable() {
  // Order matters where two patterns fit one path: a GET "/stores/{id}" placed above
  // "/stores/check-slug" would take "check-slug" for an id. A row without a fifth value gets
  // kDefaultBodyLimit. A new Public row must also join the `open` list in service_test.cpp, or the
  // token test fails.
  static const std::vector<Route> routes = {
      {"GET", "/health", Access::Public, getHealth},
      // Accounts and sign-in.
      {"POST", "/register", Access::Public, accounts::postRegister},
      {"POST", "/login", Access::Public, accounts::postLogin},
      // A refresh resent with the token it replaced is recognised by the handler.
      {"POST", "/refresh", Access::OptionalToken, auth::postRefresh},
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
      // Sync.
      {"POST", "/app/sync/push", Access::Token, sync::postSyncPush, sync::kPushBodyLimit},
      {"POST", "/app/sync/pull", Access::Token, sync::postSyncPull},
      {"GET", "/app/sync/counts", Access::Token, sync::getSyncCounts},
  };
  return routes;
}

}  // namespace kelvane::cloud
