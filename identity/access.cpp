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

// The keys a user holds are put to the same test as a group's keys, so the limits on staff and on
// groups follow one rule. The answer is for the list as a whole, and it is the negation of
// isGroupEditable.
bool grantsBeyond(const GroupEditor& editor, const std::vector<std::string>& keys) {
  return !isGroupEditable(editor.scope, keys);
}

// A role that grants without limits: only an editor who is unrestricted
// itself hands one out or changes its holder.
bool privilegedRole(const Json& role) { return hasUnrestrictedGrantScope(role); }

// What the user with `role` and `groupId` may do: the group's keys, or the
// role's defaults without a group.
std::vector<std::string> effectivePermissions(store::Database& db, const Json& role, const Json& groupId) {
  // An empty string counts as no group, exactly as null does.
  if (groupId.is_string() && !groupId.get<std::string>().empty()) {
    Json group = getPermissionGroup(db, groupId.get<std::string>());
    // Falling back to the role's defaults here would let a check pass on keys that have nothing to
    // do with the group that was named.
    if (group.is_null()) throw Error(ErrorCode::NotFound, "That group no longer exists.");
    return group["permissions"].get<std::vector<std::string>>();
  }
  // Reached only without a group: a group's keys replace the role's defaults and are not added to
  // them.
  return defaultGroupPermissions(normaliseRole(role));
}

// The signed-in user and its group from one read of the user's row joined
// to its group. The checks run for every command; reading the whole row
// (PIN hash included) and then the row again for its group took two
// statements and a full row copy for three fields.
struct SignedIn {
  Json user;   // null when nobody is signed in
  Json group;  // {userId, id, permissions}, or null
};

SignedIn loadSignedIn(store::Database& db) {
  // The session user is the starting point, and the row read below overrides its role and group.
  // The group stays null unless the join finds one.
  SignedIn out{currentSessionUser(db), nullptr};
  if (out.user.is_null()) return out;
  const std::string id = out.user["id"].get<std::string>();
  // The LEFT JOIN keeps the user's row when its group is missing or deleted. No rows therefore
  // means there is no such user, while a null group_id means a user without a live group. With an
  // inner join both would look like a missing user, and the stored role would be lost.
  Json rows = db.query(
      "SELECT u.role AS role, u.permission_group_id AS permission_group_id, COALESCE(u._deleted, 0) AS deleted, "
      "pg.id AS group_id, pg.permissions AS permissions FROM users u "
      "LEFT JOIN permission_groups pg ON pg.id = u.permission_group_id AND COALESCE(pg._deleted, 0) = 0 "
      "WHERE u.id = ?",
      Json::array({id}));
  if (rows.empty()) return out;
  Json& row = rows[0];
  // A null _deleted was turned into 0 by the query, so it counts as not deleted. For a deleted row
  // the role and group id of the session stay in force.
  bool rowDeleted = row["deleted"].is_number() && row["deleted"].get<double>() != 0;
  if (!rowDeleted) {
    out.user["role"] = row["role"];
    out.user["permission_group_id"] = row["permission_group_id"];
  }
  // As getUserPermissionGroup: the row's group counts whether or not the
  // row itself is deleted.
  if (!row["group_id"].is_null())
    out.group = Json{{"userId", id}, {"id", row["group_id"]}, {"permissions", groupPermissionList(row["permissions"])}};
  return out;
}

}  // namespace

Json signedInUser(store::Database& db) { return loadSignedIn(db).user; }

Json signedInGroup(store::Database& db, const Json& user) {
  if (!user.is_object() || !user["id"].is_string()) return nullptr;
  return getUserPermissionGroup(db, user["id"].get<std::string>());
}

bool currentUserHasPermission(store::Database& db, const std::vector<std::string>& keys, PermissionMode mode) {
  // User and group come from the same read, so the role and the keys being tested belong together.
  SignedIn who = loadSignedIn(db);
  return hasPermission(who.user, who.group, keys, mode);
}

GroupEditor currentGroupEditor(store::Database& db) {
  GroupEditor editor;
  SignedIn who = loadSignedIn(db);
  if (who.user.is_null()) return editor;
  // Without a group the list is empty, which leaves the role as the only thing buildGrantScope can
  // draw on.
  std::vector<std::string> own =
      who.group.is_object() ? who.group["permissions"].get<std::vector<std::string>>() : std::vector<std::string>{};
  editor.scope = buildGrantScope(who.user["role"], own);
  if (who.group.is_object()) editor.ownGroupId = who.group["id"].get<std::string>();
  return editor;
}

// Two questions are asked in turn: may the editor touch what the user holds now, and may the
// editor hand out what the user would hold afterwards. If the editor's scope covers key A and the
// target's group holds A and B, the first refuses even a change of name.
void checkStaffChange(store::Database& db, const GroupEditor& editor, const Json& target, const Json& changes) {
  if (editor.scope.unrestricted) return;
  if (target.is_object()) {
    // The role is tested first, and a privileged one ends the test there. The group is then not
    // looked up, so a group that no longer exists cannot turn this refusal into NotFound.
    if (privilegedRole(target["role"]) ||
        grantsBeyond(editor, effectivePermissions(db, target["role"], target["permission_group_id"])))
      throw Error(ErrorCode::PermissionDenied, kStaffNotEditable);
  }
  // A new user goes on to the second question even when neither field is given, because the
  // defaults of a role would then apply. A change to other fields of an existing user ends here.
  bool changesAccess = !target.is_object() || changes.contains("role") || changes.contains("permission_group_id");
  if (!changesAccess) return;
  // The state after the change is built from the given fields, with the stored ones filling the
  // gaps. Presence decides, not the value: a permission_group_id given as null takes the user out
  // of the group, so the role's defaults are what gets tested.
  Json role = changes.contains("role") ? changes["role"] : (target.is_object() ? target["role"] : Json(nullptr));
  Json groupId = changes.contains("permission_group_id")
                     ? changes["permission_group_id"]
                     : (target.is_object() ? target["permission_group_id"] : Json(nullptr));
  if (privilegedRole(role) || grantsBeyond(editor, effectivePermissions(db, role, groupId)))
    throw Error(ErrorCode::PermissionDenied, kCannotGrantMessage);
}

Json settingsAccess(store::Database& db, const std::optional<std::string>& requestedTab) {
  SignedIn who = loadSignedIn(db);
  const Json& user = who.user;
  HeldPermissions held(user, who.group);
  // Only the presence of the stored value counts; its text is not looked at.
  bool inspecting =
      store::preferences::readString(db.ports().sessionStorage, store::preferences::StorageKeys::tillInspection)
          .has_value();
  bool impersonating = isImpersonating(db);
  Json granted = Json::array();
  for (const auto& entry : permissionCatalog())
    if (held.has(entry.key)) granted.push_back(entry.key);
  Json tabs = Json::array();
  // A tab is allowed when asking for it leads to that same tab. If the resolver sends "a" to "b",
  // then "a" is listed as not allowed, and a request for "a" reports "b" as resolvedTab. With
  // nobody signed in, no tab is allowed.
  for (const std::string& tab : settingsTabNames())
    tabs.push_back(Json{{"tab", tab},
                        {"allowed", !user.is_null() && resolveSettingsTab(tab, held, inspecting, impersonating) == tab}});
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
      // Editable is derived from the absence of a reason, so the two fields of a cell cannot
      // contradict each other. The cells are attached after the loop, so each test sees the group
      // without them.
      auto reason = editorLockReason(editor.scope, editor.ownGroupId, group, entry.key);
      cells[entry.key] = Json{{"editable", !reason}, {"lockReason", reason ? Json(*reason) : Json(nullptr)}};
    }
    group["cells"] = std::move(cells);
    group["stockWarning"] = seesStockElsewhere(group);
  }
  return groups;
}

void checkDefaultAdminRule(const Json& target, const std::string& action) {
  // A target that is not an object passes without an error, so finding out that the user does not
  // exist is left to the caller.
  if (!target.is_object()) return;
  bool bootstrap = target["id"] == kDefaultAdminId ||
                   (target["username"].is_string() && normaliseUsername(target["username"].get<std::string>()) == "admin");
  if (!bootstrap) return;
  // The action only picks the word in the message. The bootstrap account is refused for every
  // action, and one not named here reads as "edited".
  std::string word = action == "deactivate" ? "deactivated" : action == "delete" ? "deleted" : "edited";
  throw Error(ErrorCode::PermissionDenied, "Default admin cannot be " + word);
}

bool isMainAccount(const Json& user) {
  if (!user.is_object()) return false;
  // A store_id that is not a string or is empty counts as no store. With store_id "s1" the role
  // decides: admin is a main account, store_owner is not.
  bool noStore = !user["store_id"].is_string() || user["store_id"].get<std::string>().empty();
  return noStore || normaliseRole(user["role"]) == "admin";
}

void checkMainAccountRule(const Json& target) {
  if (isMainAccount(target))
    throw Error(ErrorCode::PermissionDenied, "The main account cannot be deleted");
}

}  // namespace kelvane::identity
