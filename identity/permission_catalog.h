// The permission catalogue: every key a permission group can hold, in the
// order the group editor lists them, with its label, its category and the
// default grants of the five built-in roles. The catalogue carries a version;
// a store whose groups were seeded under an older version gains the keys
// added since (see permission_groups.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::identity {

using Json = nlohmann::json;

inline constexpr int PERMISSION_CATALOG_VERSION = 3;

struct PermissionEntry {
  const char* key;
  const char* label;
  const char* category;
  const char* description;  // nullptr for most keys
  // Default grants, in role order admin, manager, specialist, sales_staff,
  // auditor: 'x' granted, '.' not.
  const char* grants;
};

// PERMISSION_CATALOG, in editor order.
const std::vector<PermissionEntry>& permissionCatalog();
const PermissionEntry* findPermission(const std::string& key);
bool isCatalogKey(const std::string& key);

// The built-in roles that have a default group, in seeding order: admin,
// manager, specialist, sales_staff, auditor.
const std::vector<std::string>& builtInRoles();
bool isBuiltInRole(const std::string& role);
// "Admin", "Manager", "Specialist", "Sales Staff", "Auditor"; nothing for
// other roles.
std::optional<std::string> defaultGroupName(const std::string& role);

// DEFAULT_GROUP_PERMISSIONS for a built-in role, in catalogue order (admin
// holds every key); empty for any other role.
std::vector<std::string> defaultGroupPermissions(const std::string& role);

// ENFORCED_PERMISSION_KEYS: every key but view_dashboard.
bool isEnforcedPermission(const std::string& key);

// Keys granted on upgrade to a store's groups for catalogue `version`:
// default groups of `role` gain defaultGroupAdditions, every group gains
// allGroupAdditions.
std::vector<std::string> defaultGroupAdditions(int version, const std::string& role);
std::vector<std::string> allGroupAdditions(int version);

// The catalogue as the editor reads it: {version, permissions: [{key, label,
// category, description?, enforced}], categories: [names in order of first
// appearance], defaults: {role: [keys]}, roles: [{value, label}] (the
// built-in roles a group can be based on, in seeding order)}.
Json catalogJson();

}  // namespace kelvane::identity
