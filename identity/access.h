// What the signed-in user may do, as the core decides it for commands: the
// permission test against the user's stored role and group, the limits of
// the group editor, and the limits on managing staff. These back the
// command table's permission check, so a page cannot do what its user may
// not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/permission_groups.h"
#include "identity/permissions.h"
#include "store/database.h"

namespace kelvane::identity {

// The signed-in user as the checks see it: the session user with the role
// and group its users row holds now (the session's own role when the row is
// absent, as for an account built from a cloud sign-in); null when nobody is
// signed in.
Json signedInUser(store::Database& db);
// The signed-in user's group (getUserPermissionGroup), or null.
Json signedInGroup(store::Database& db, const Json& user);

bool currentUserHasPermission(store::Database& db, const std::vector<std::string>& keys,
                              PermissionMode mode = PermissionMode::Any);

// The signed-in user's grant scope and own group (an empty scope when nobody
// is signed in).
GroupEditor currentGroupEditor(store::Database& db);

// What a staff manager without an unrestricted scope may not do to a user
// (`target` is the stored row, null for a new user; `changes` the fields
// given): touch a user who holds keys outside the manager's scope, or whose
// role is admin, store_owner or super_admin; hand out such a role; assign a
// group, or leave a role's defaults in force, that holds keys outside the
// scope. Throws Error(permission_denied) with the grant message.
void checkStaffChange(store::Database& db, const GroupEditor& editor, const Json& target, const Json& changes);

// What the signed-in user may open and do, for screens that draw controls by
// permission: {signedIn, permissions (every catalogue key the checks
// grant), isAdmin (manage_staff), owner (an unrestricted role: the store
// owner's own controls, such as registering a store from an empty list),
// inspecting, impersonating, settingsTabs [{tab, allowed}], resolvedTab
// (only for a requested tab: the tab it opens)}.
Json settingsAccess(store::Database& db, const std::optional<std::string>& requestedTab);

// The active store's groups (getStorePermissionGroups) as the signed-in
// user's group editor draws them: each group gains `cells`, {key: {editable,
// lockReason}} for every catalogue key (lockReason null when editable), and
// `stockWarning` (seesStockElsewhere).
Json editorGroups(store::Database& db);

// The bootstrap administrator (id default-admin, or username admin) cannot
// be edited, deactivated or deleted: throws Error(permission_denied) with
// "Default admin cannot be {edited|deactivated|deleted}" for `action`
// "edit", "deactivate" or "delete".
void checkDefaultAdminRule(const Json& target, const std::string& action);
// A main account (no store, or role admin) works in every store and cannot
// be deleted: checkMainAccountRule throws Error(permission_denied, "The main
// account cannot be deleted") for one.
bool isMainAccount(const Json& user);
void checkMainAccountRule(const Json& target);

}  // namespace kelvane::identity
