// The core's access decisions for commands; see access.h.
#include "identity/access.h"

#include "identity/permission_catalog.h"
#include "identity/session.h"
#include "identity/users.h"
#include "store/preferences.h"

namespace kelvane::identity {
namespace {

constexpr const char* kStaffNotEditable =
    "You can't change a staff member who holds permissions you don't hold yourself - ask the store owner to make "
    "this change.";

bool deleted(const Json& row) { return row.is_object() && row["_deleted"].is_number() && row["_deleted"].get<double>() != 0; }

bool grantsBeyond(const GroupEditor& editor, const std::vector<std::string>& keys) {
  return !isGroupEditable(editor.scope, keys);
}

// A role that grants without limits: only an editor who is unrestricted
// itself hands one out or changes its holder.
bool privilegedRole(const Json& role) { return hasUnrestrictedGrantScope(role); }

// What the user with `role` and `groupId` may do: the group's keys, or the
// role's defaults without a group.
std::vector<std::string> effectivePermissions(store::Database& db, const Json& role, const Json& groupId) {
  if (groupId.is_string() && !groupId.get<std::string>().empty()) {
    Json group = getPermissionGroup(db, groupId.get<std::string>());
    if (group.is_null()) throw Error(ErrorCode::NotFound, "That group no longer exists.");
    return group["permissions"].get<std::vector<std::string>>();
  }
  return defaultGroupPermissions(normaliseRole(role));
}

}  // namespace

Json signedInUser(store::Database& db) {
  Json user = currentSessionUser(db);
  if (user.is_null()) return nullptr;
  Json row = getUserRow(db, user["id"].get<std::string>());
  if (row.is_object() && !deleted(row)) {
    user["role"] = row["role"];
    user["permission_group_id"] = row["permission_group_id"];
  }
  return user;
}

Json signedInGroup(store::Database& db, const Json& user) {
  if (!user.is_object() || !user["id"].is_string()) return nullptr;
  return getUserPermissionGroup(db, user["id"].get<std::string>());
}

bool currentUserHasPermission(store::Database& db, const std::vector<std::string>& keys, PermissionMode mode) {
  Json user = signedInUser(db);
  return hasPermission(user, signedInGroup(db, user), keys, mode);
}

GroupEditor currentGroupEditor(store::Database& db) {
  GroupEditor editor;
  Json user = signedInUser(db);
  if (user.is_null()) return editor;
  Json group = signedInGroup(db, user);
  std::vector<std::string> own =
      group.is_object() ? group["permissions"].get<std::vector<std::string>>() : std::vector<std::string>{};
  editor.scope = buildGrantScope(user["role"], own);
  if (group.is_object() && group["id"].is_string()) editor.ownGroupId = group["id"].get<std::string>();
  return editor;
}

void checkStaffChange(store::Database& db, const GroupEditor& editor, const Json& target, const Json& changes) {
  if (editor.scope.unrestricted) return;
  if (target.is_object()) {
    if (privilegedRole(target["role"]) ||
        grantsBeyond(editor, effectivePermissions(db, target["role"], target["permission_group_id"])))
      throw Error(ErrorCode::PermissionDenied, kStaffNotEditable);
  }
  bool changesAccess = !target.is_object() || changes.contains("role") || changes.contains("permission_group_id");
  if (!changesAccess) return;
  Json role = changes.contains("role") ? changes["role"] : (target.is_object() ? target["role"] : Json(nullptr));
  Json groupId = changes.contains("permission_group_id")
                     ? changes["permission_group_id"]
                     : (target.is_object() ? target["permission_group_id"] : Json(nullptr));
  if (privilegedRole(role) || grantsBeyond(editor, effectivePermissions(db, role, groupId)))
    throw Error(ErrorCode::PermissionDenied, kCannotGrantMessage);
}

Json settingsAccess(store::Database& db, const std::optional<std::string>& requestedTab) {
  Json user = signedInUser(db);
  HeldPermissions held(user, signedInGroup(db, user));
  bool inspecting =
      store::preferences::readString(db.ports().sessionStorage, store::preferences::StorageKeys::tillInspection)
          .has_value();
  bool impersonating = isImpersonating(db);
  Json granted = Json::array();
  for (const auto& entry : permissionCatalog())
    if (held.has(entry.key)) granted.push_back(entry.key);
  Json tabs = Json::array();
  for (const std::string& tab : settingsTabNames())
    tabs.push_back(Json{{"tab", tab},
                        {"allowed", held.signedIn() && resolveSettingsTab(tab, held, inspecting, impersonating) == tab}});
  Json out = {{"signedIn", !user.is_null()},
              {"permissions", std::move(granted)},
              {"isAdmin", held.has("manage_staff")},
              {"owner", user.is_object() && isUnrestrictedRole(user.value("role", Json()))},
              {"inspecting", inspecting},
              {"impersonating", impersonating},
              {"settingsTabs", std::move(tabs)}};
  if (requestedTab) out["resolvedTab"] = resolveSettingsTab(*requestedTab, held, inspecting, impersonating);
  return out;
}

Json editorGroups(store::Database& db) {
  GroupEditor editor = currentGroupEditor(db);
  Json groups = getStorePermissionGroups(db);
  for (Json& group : groups) {
    Json cells = Json::object();
    for (const auto& entry : permissionCatalog()) {
      auto reason = editorLockReason(editor.scope, editor.ownGroupId, group, entry.key);
      cells[entry.key] = Json{{"editable", !reason}, {"lockReason", reason ? Json(*reason) : Json(nullptr)}};
    }
    group["cells"] = std::move(cells);
    group["stockWarning"] = seesStockElsewhere(group);
  }
  return groups;
}

void checkDefaultAdminRule(const Json& target, const std::string& action) {
  if (!target.is_object()) return;
  bool bootstrap = target["id"] == kDefaultAdminId ||
                   (target["username"].is_string() && normaliseUsername(target["username"].get<std::string>()) == "admin");
  if (!bootstrap) return;
  std::string word = action == "deactivate" ? "deactivated" : action == "delete" ? "deleted" : "edited";
  throw Error(ErrorCode::PermissionDenied, "Default admin cannot be " + word);
}

}  // namespace kelvane::identity
