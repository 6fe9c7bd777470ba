// The application frame as data: for a route and the signed-in user, the
// page header (title, description, greeting), the header's actions with
// their rules applied, the sidebar, bottom navigation and "More" drawer
// items, the layout, the store switcher and where a user who may not see
// the route goes instead. The page draws what this answers and decides
// nothing about who may do what.
//
// Page table lookup: the first row whose path is the route or a parent of it
// (rows are tried in table order, so "/procurement/vendors/x" takes the
// vendors row before the procurement row); a route no row matches is titled
// "Kelvane" without a description. "/" and "/dashboard" carry a greeting.
//
// Action rules (each one named once here):
//   admin-only      the user can manage stock batches (manage_products)
//   permission k    hasPermission(k) for the signed-in user and group
//   audit-only      hasPermission(perform_stock_audit)
//   administrator   the isAdmin flag (manage_staff)
// A primary action whose rules fail is replaced by the row's fallback, which
// must pass its own rules, else no primary action is shown.
//
// Route guard, in order: a till inspection sends every route but /inspect
// to /inspect; nobody signed in goes to /login; a guarded route
// (identity routeGuards) refused goes to /dashboard with a notice; a
// settings tab the user may not open goes to the tab the settings screen
// falls back to (identity resolveSettingsTab).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kNoPermissionNotice = "You don't have permission to access this page";

// What the frame needs to know besides the route; FrameFacts::read fills it
// from the database and device storage.
struct FrameFacts {
  Json user = nullptr;   // the signed-in user (role and group as stored now), or null
  Json group = nullptr;  // the user's permission group, or null
  bool inspecting = false;
  bool impersonating = false;
  std::string storeType = "pharmacy";
  Json activeStoreId = nullptr;
  Json storeName = nullptr;        // the active store's name, or null without a profile
  Json localStores = Json::array();  // every store on the device, {id, name}
  bool auditDraft = false;         // an unfinished stock count for the active store
  bool adjustmentDraft = false;    // an unfinished stock adjustment for the active store
  bool countInProgress = false;    // a stock count draft of any store on this device
  int64_t pendingChanges = 0;      // rows waiting in the sync queue
  bool sidebarCollapsed = true;
  Json inventoryBadge = nullptr;    // products needing attention; null when none or the item is not shown

  static FrameFacts read(store::Database& db);
};

// The frame for `route` (path with an optional query or fragment):
// {route, layout ("pos"|"settings"|"default"), hideHeaderOnNarrow, title,
// description (null when none), greeting ({firstName}) or null,
// primaryAction / secondaryAction ({label, to, opens?}) or null,
// sidebarItems / bottomItems / moreItems ([{label, path, icon, tooltip?,
// raised?, active}]), moreActive, inventoryBadge (null), sidebarCollapsed,
// redirect ({to, notice?}) or null, storeSwitcher {canSwitch, storeName,
// stores [{id, name, active}], switchQuestion ({title, text}) or null},
// exitQuestions {switch, logout}: each {title, text, confirmLabel,
// destructive, cancelLabel} to ask before switching account or logging out,
// or null when the action goes ahead without asking.
// Reads no clock: the greeting's wording follows the page's own hour.
Json pageFrame(const FrameFacts& facts, const std::string& route);

// Stores the `sidebar_collapsed` device preference ("true" / "false").
void setSidebarCollapsed(store::Database& db, bool collapsed);

// Locks the screen (the auto-lock state every window shares); with
// `accountSelection` the lock screen opens on the user tiles. Signing in
// again unlocks (identity completeSession). Returns {isLocked,
// forceAccountSelection}.
Json lockScreen(store::Database& db, bool accountSelection);
// The auto-lock state as {isLocked, forceAccountSelection}.
Json lockState(store::Database& db);

}  // namespace kelvane::settings
