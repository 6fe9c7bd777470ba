// The permission test every screen and every data-changing command relies
// on, the grant scope that limits what an editor of groups (or of staff) may
// hand out, and the guards of routes and settings tabs as data the UI reads.
//
// Store owners and super administrators pass every test without a group. An
// admin is not unrestricted here (its group decides), but its grant scope
// is (the meanings are in roles.h).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::identity {

using Json = nlohmann::json;

enum class PermissionMode { Any, All };

// The keys a group grants: its `permissions` as a list of texts (a JSON
// array, or JSON text of one); anything unparseable grants nothing.
std::vector<std::string> groupPermissionList(const Json& permissions);

// hasPermission: false without a user or role; true for store_owner and
// super_admin; otherwise the keys of `group` (when it belongs to the user:
// its `userId` equals the user's `id`, or either is missing), else the
// defaults of the user's role. `Any` needs one key, `All` every key; an
// empty key list needs nothing in `All` mode and fails in `Any` mode.
bool hasPermission(const Json& user, const Json& group, const std::vector<std::string>& keys,
                   PermissionMode mode = PermissionMode::Any);
bool hasPermission(const Json& user, const Json& group, const std::string& key);

// The same test answered for many keys of one user: the granted keys are
// worked out once (hasPermission would read them again for every key).
class HeldPermissions {
 public:
  HeldPermissions(const Json& user, const Json& group);
  bool has(const std::string& key) const;
  bool signedIn() const { return signedIn_; }

 private:
  bool signedIn_ = false;
  bool all_ = false;
  std::set<std::string> keys_;
};

// What a signed-in user may grant: everything when unrestricted (role
// store_owner, admin or super_admin), else the keys of the user's own group.
struct GrantScope {
  bool unrestricted = false;
  std::set<std::string> ownPermissions;
};
GrantScope buildGrantScope(const Json& role, const std::vector<std::string>& ownPermissions);
bool canGrantPermission(const GrantScope& scope, const std::string& key);
// Unrestricted, or every key the group holds is the scope's own.
bool isGroupEditable(const GrantScope& scope, const std::vector<std::string>& groupPermissions);

// The key that opens the group editor: nobody removes it from their own group.
inline constexpr const char* kOwnAccessKey = "manage_roles_permissions";
// The texts a refused change of a group shows.
inline constexpr const char* kOwnAccessMessage =
    "You can't remove your own access to Roles & Permissions - ask the store owner or another admin to change this.";
inline constexpr const char* kCannotGrantMessage =
    "You can't grant a permission you don't hold yourself - ask the store owner to change this.";
inline constexpr const char* kGroupNotEditableMessage =
    "This group already has permissions you don't hold yourself, so you can't change it - ask the store owner to "
    "make this change.";

// --- guards ---
// The authentication flags: isAdmin (manage_staff), canManageStockBatch
// (manage_products), canProcessSales (process_sales), canViewAllActivity
// (view_activity_log).
Json authFlags(const Json& user, const Json& group);

// The guarded routes: [{path, permission?, allowSalesStaff}]. A route not
// listed needs only a signed-in user.
Json routeGuards();
// RequireRole: (isAdmin or canManageStockBatch or (allowSalesStaff and role
// sales_staff)) and (no permission, or hasPermission of it).
bool routeAllowed(const Json& user, const Json& group, const std::string& permission, bool allowSalesStaff);

// Settings tabs: each tab's requirement and the URL aliases, as data.
Json settingsTabRules();
// The tab a request opens: aliases resolved; "diagnostics" only while
// inspecting or impersonating; while inspecting nothing else; a tab the user
// may not open falls back to "appearance".
std::string resolveSettingsTab(const std::string& requested, const Json& user, const Json& group, bool inspecting,
                               bool impersonating);
std::string resolveSettingsTab(const std::string& requested, const HeldPermissions& held, bool inspecting,
                               bool impersonating);
// Every settings tab's name, in the order settingsTabRules lists them.
const std::vector<std::string>& settingsTabNames();

// --- the group editor's cells ---
// Why the editor may not change `key` in `group` (a row with id and
// permissions), or nothing when it may: its own access to this editor, a
// group holding keys outside the scope, a key outside the scope; the
// message texts above.
std::optional<std::string> editorLockReason(const GrantScope& scope, const std::optional<std::string>& ownGroupId,
                                            const Json& group, const std::string& key);
// The keys that still show stock numbers on the screens they open, although
// view_stock_quantities hides them on selling screens.
const std::vector<std::string>& stockScreenPermissions();
// The group hides stock quantities yet holds a key whose screens show them.
bool seesStockElsewhere(const Json& group);

// The main navigation entries the user sees, in order, as
// [{label, path}] (the frame's sidebar, settings/page_frame.h, adds icons).
// Prescriptions only for pharmacy stores.
Json navigationFor(const Json& user, const Json& group, bool pharmacy);

}  // namespace kelvane::identity
