// The permission test, grant scope and guards; see permissions.h.
#include "identity/permissions.h"

#include <algorithm>

#include "identity/permission_catalog.h"
#include "identity/roles.h"

namespace kelvane::identity {
namespace {

// Only two present ids that differ reject a group: `userId` "u2" against `id` "u1" fails, while a
// missing or null id on either side counts as a match. The comparison is between JSON values, so
// the number 1 and the text "1" differ.
bool groupBelongsToUser(const Json& user, const Json& group) {
  if (!group.is_object()) return false;
  auto owner = group.find("userId");
  auto id = user.find("id");
  if (owner == group.end() || owner->is_null() || id == user.end() || id->is_null()) return true;
  return *owner == *id;
}

// The role's defaults apply only when the group is no object, belongs to another user or has no
// `permissions` entry. A list that is present but empty is taken as it stands and grants nothing.
std::vector<std::string> grantedKeys(const Json& user, const Json& group) {
  // A group whose list cannot be read grants nothing; it does not fall back
  // to the role, or corrupting a group would widen what its members may do.
  if (groupBelongsToUser(user, group) && group.contains("permissions")) return groupPermissionList(group["permissions"]);
  // `value` throws on anything but an object, so `user` must be one; the HeldPermissions
  // constructor checks that before it calls here.
  return defaultGroupPermissions(normaliseRole(user.value("role", Json(nullptr))));
}

// `permission` is tested first, and `admin` matters only when it is null. So {"staff", nullptr,
// true} asks for manage_staff, while {"security", nullptr, false} opens for everyone.
struct TabRule {
  const char* tab;
  const char* permission;  // nullptr: see `admin`
  bool admin;              // needs isAdmin
};

// The order shows: settingsTabRules and settingsTabNames both list the tabs as they stand here.
// "diagnostics" has no row because it depends on the session's mode, not on a key; those two
// functions add it themselves.
const std::vector<TabRule> kTabRules = {
    {"business-info", "manage_store_settings", false},
    {"branches", "manage_store_settings", false},
    {"receipt-settings", "manage_store_settings", false},
    {"register-configs", "manage_store_settings", false},
    {"payment-methods", "manage_payment_accounts", false},
    {"data", "backup_restore_data", false},
    {"system", "manage_device_settings", false},
    {"personal-info", nullptr, true},
    {"staff", nullptr, true},
    {"product-units", nullptr, true},
    {"categories", nullptr, true},
    {"roles", nullptr, true},
    {"danger-zone", nullptr, true},
    {"appearance", nullptr, false},
    {"security", nullptr, false},
    {"notifications", nullptr, false},
};

// Each target has to be a tab of kTabRules, or the alias would end at the fallback tab.
const std::vector<std::pair<const char*, const char*>> kTabAliases = {
    {"account", "personal-info"}, {"store", "business-info"}, {"general", "appearance"},
    {"alerts", "notifications"},  {"cloud", "data"},
};

}  // namespace

std::vector<std::string> groupPermissionList(const Json& permissions) {
  Json list = permissions;
  // With exceptions turned off, bad text parses to a discarded value, which is not an array, so
  // the check below returns an empty list instead of throwing.
  if (permissions.is_string()) list = Json::parse(permissions.get_ref<const std::string&>(), nullptr, false);
  std::vector<std::string> keys;
  if (!list.is_array()) return keys;
  // Entries that are not texts are skipped without rejecting the rest: ["process_sales", 5] yields
  // one key.
  for (const Json& key : list)
    if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

// Each early return leaves the members at their defaults, so a missing user or an unusable role is
// not signed in and holds nothing.
HeldPermissions::HeldPermissions(const Json& user, const Json& group) {
  if (!user.is_object()) return;
  auto role = user.find("role");
  if (role == user.end() || !role->is_string() || role->get_ref<const std::string&>().empty()) return;
  // Set before the role is looked up, so an unknown role such as "cashier" counts as signed in and
  // is then judged by its keys alone.
  signedIn_ = true;
  all_ = isUnrestrictedRole(*role);
  // Returning before the group is read means that no group, not even an empty one, can narrow an
  // unrestricted role.
  if (all_) return;
  std::vector<std::string> granted = grantedKeys(user, group);
  keys_.insert(granted.begin(), granted.end());
}

bool HeldPermissions::has(const std::string& key) const { return all_ || keys_.count(key) > 0; }

bool hasPermission(const Json& user, const Json& group, const std::vector<std::string>& keys, PermissionMode mode) {
  HeldPermissions held(user, group);
  // Needed for `All` with an empty key list: all_of over nothing is true, so without this check a
  // request with no user would pass.
  if (!held.signedIn()) return false;
  auto holds = [&](const std::string& key) { return held.has(key); };
  if (mode == PermissionMode::All) return std::all_of(keys.begin(), keys.end(), holds);
  return std::any_of(keys.begin(), keys.end(), holds);
}

bool hasPermission(const Json& user, const Json& group, const std::string& key) {
  return hasPermission(user, group, std::vector<std::string>{key}, PermissionMode::Any);
}

GrantScope buildGrantScope(const Json& role, const std::vector<std::string>& ownPermissions) {
  GrantScope scope;
  scope.unrestricted = hasUnrestrictedGrantScope(role);
  scope.ownPermissions.insert(ownPermissions.begin(), ownPermissions.end());
  return scope;
}

bool canGrantPermission(const GrantScope& scope, const std::string& key) {
  return scope.unrestricted || scope.ownPermissions.count(key) > 0;
}

// A group without keys is editable in any scope, since all_of over nothing is true. With own keys
// {a, b}, a group {a} is editable and {a, c} is not.
bool isGroupEditable(const GrantScope& scope, const std::vector<std::string>& groupPermissions) {
  if (scope.unrestricted) return true;
  return std::all_of(groupPermissions.begin(), groupPermissions.end(),
                     [&](const std::string& key) { return scope.ownPermissions.count(key) > 0; });
}

// The flags follow held keys, not role names: a manager whose keys include manage_staff gets
// isAdmin, and an admin whose group lacks it does not.
Json authFlags(const Json& user, const Json& group) {
  return Json{{"isAdmin", hasPermission(user, group, "manage_staff")},
              {"canManageStockBatch", hasPermission(user, group, "manage_products")},
              {"canProcessSales", hasPermission(user, group, "process_sales")},
              {"canViewAllActivity", hasPermission(user, group, "view_activity_log")}};
}

Json routeGuards() {
  return Json::array({
      Json{{"path", "/procurement/new"}, {"permission", "manage_purchase_orders"}, {"allowSalesStaff", false}},
      Json{{"path", "/procurement/edit"}, {"permission", "manage_purchase_orders"}, {"allowSalesStaff", false}},
      Json{{"path", "/expenses"}, {"permission", nullptr}, {"allowSalesStaff", true}},
  });
}

// Both halves must pass. `allowSalesStaff` replaces only the staff or product key in the first
// half; a non-empty `permission` is still tested. The is_object check keeps `value` from throwing
// when there is no user.
bool routeAllowed(const Json& user, const Json& group, const std::string& permission, bool allowSalesStaff) {
  bool staffOk = hasPermission(user, group, "manage_staff") || hasPermission(user, group, "manage_products") ||
                 (allowSalesStaff && user.is_object() && normaliseRole(user.value("role", Json(nullptr))) == "sales_staff");
  return staffOk && (permission.empty() || hasPermission(user, group, permission));
}

Json settingsTabRules() {
  Json tabs = Json::array();
  tabs.push_back(Json{{"tab", "diagnostics"}, {"requires", "inspection_or_impersonation"}});
  for (const auto& rule : kTabRules) {
    // An entry carries either `permission` or `requires`, so a reader can tell a key from a
    // condition: "data" names its key, "roles" requires "isAdmin" and "security" requires "none".
    Json entry = {{"tab", rule.tab}};
    if (rule.permission)
      entry["permission"] = rule.permission;
    else
      entry["requires"] = rule.admin ? "isAdmin" : "none";
    tabs.push_back(std::move(entry));
  }
  Json aliases = Json::object();
  for (const auto& [alias, tab] : kTabAliases) aliases[alias] = tab;
  // "fallback" repeats the tab name that resolveSettingsTab returns on refusal; change both
  // together.
  return Json{{"tabs", tabs}, {"aliases", aliases}, {"fallback", "appearance"}};
}

std::string resolveSettingsTab(const std::string& requested, const Json& user, const Json& group, bool inspecting,
                               bool impersonating) {
  return resolveSettingsTab(requested, HeldPermissions(user, group), inspecting, impersonating);
}

std::string resolveSettingsTab(const std::string& requested, const HeldPermissions& held, bool inspecting,
                               bool impersonating) {
  std::string tab = requested;
  // The loop does not stop at a match, so a target that was also a later alias would be followed
  // again; at present no target is an alias.
  for (const auto& [alias, target] : kTabAliases)
    if (tab == alias) tab = target;
  if (inspecting) return "diagnostics";
  // Answered before the table search, where "diagnostics" would not be found and impersonation
  // would lose the tab.
  if (tab == "diagnostics") return impersonating ? tab : "appearance";
  for (const auto& rule : kTabRules) {
    if (tab != rule.tab) continue;
    // For "staff" the permission is null and `admin` is true, so manage_staff decides; for
    // "security" both are unset and the result is true. The fallback "appearance" has no
    // requirement either, so it can never be refused itself.
    bool allowed = rule.permission ? held.has(rule.permission) : (!rule.admin || held.has("manage_staff"));
    return allowed ? tab : "appearance";
  }
  return "appearance";
}

const std::vector<std::string>& settingsTabNames() {
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"diagnostics"};
    for (const auto& rule : kTabRules) out.emplace_back(rule.tab);
    return out;
  }();
  return names;
}

// The first matching reason wins, so the order decides which text is shown when several apply.
std::optional<std::string> editorLockReason(const GrantScope& scope, const std::optional<std::string>& ownGroupId,
                                            const Json& group, const std::string& key) {
  std::vector<std::string> held = groupPermissionList(group.value("permissions", Json::array()));
  bool holdsKey = std::find(held.begin(), held.end(), key) != held.end();
  bool ownGroup = ownGroupId && group.value("id", Json()) == *ownGroupId;
  // The scope is not consulted here, so this binds owners too. It applies only while the group
  // holds the key; adding a missing one is left to the checks below.
  if (key == kOwnAccessKey && ownGroup && holdsKey) return std::string(kOwnAccessMessage);
  if (!isGroupEditable(scope, held)) return std::string(kGroupNotEditableMessage);
  if (!canGrantPermission(scope, key)) return std::string(kCannotGrantMessage);
  return std::nullopt;
}

const std::vector<std::string>& stockScreenPermissions() {
  static const std::vector<std::string> keys = {"perform_stock_audit", "adjust_stock_counts", "receive_purchase_orders",
                                                "view_stock_adjustment_history", "view_reports"};
  return keys;
}

// An unreadable or missing list counts as no keys, so there is no stock screen to warn about and
// the result is false.
bool seesStockElsewhere(const Json& group) {
  std::vector<std::string> held = groupPermissionList(group.value("permissions", Json::array()));
  auto holds = [&](const std::string& key) { return std::find(held.begin(), held.end(), key) != held.end(); };
  return !holds("view_stock_quantities") && std::any_of(stockScreenPermissions().begin(), stockScreenPermissions().end(), holds);
}

Json navigationFor(const Json& user, const Json& group, bool pharmacy) {
  Json items = Json::array({Json{{"label", "Dashboard"}, {"path", "/dashboard"}},
                            Json{{"label", "Inventory"}, {"path", "/inventory"}},
                            Json{{"label", "Point of Sale"}, {"path", "/pos"}}});
  if (pharmacy) items.push_back(Json{{"label", "Prescriptions"}, {"path", "/prescriptions"}});
  items.push_back(Json{{"label", "Customers"}, {"path", "/customers"}});
  // The same two keys open the first half of routeAllowed. Anyone without them, including a
  // missing user, gets the shorter list below.
  if (hasPermission(user, group, "manage_staff") || hasPermission(user, group, "manage_products")) {
    items.push_back(Json{{"label", "Procurement"}, {"path", "/procurement"}});
    items.push_back(Json{{"label", "Expenses"}, {"path", "/expenses"}});
    items.push_back(Json{{"label", "Reports"}, {"path", "/reports"}});
    items.push_back(Json{{"label", "Activity Log"}, {"path", "/activity-log"}});
    items.push_back(Json{{"label", "Settings"}, {"path", "/settings"}});
  } else {
    items.push_back(Json{{"label", "Expenses"}, {"path", "/expenses"}});
    items.push_back(Json{{"label", "Daily Close"}, {"path", "/reports?tab=daily_close"}});
  }
  return items;
}

}  // namespace kelvane::identity
