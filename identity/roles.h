// The role vocabulary. A user's `role` is one of the five built-in roles
// (admin, manager, specialist, sales_staff, auditor) or one of the two
// account-wide roles (store_owner, super_admin). Roles are compared after
// normaliseRole, so "STORE_OWNER" matches and "store owner" matches nothing.
//
// "Admin" means different things in different places, and each meaning has
// its own test here so no caller picks the wrong one:
//   - isUnrestrictedRole: passes every permission test without a group
//     (store_owner, super_admin). An admin is not: its group decides.
//   - hasUnrestrictedGrantScope: may hand out any key, any role and any group
//     (store_owner, super_admin and admin); everybody else grants only keys
//     of their own group and none of these roles.
//   - checkCanFactoryReset: the same three roles.
//   - checkIsAdmin: the shield badge of the staff roster (admin, manager,
//     store_owner, super_admin). It grants nothing; access is decided by
//     permissions (`manage_staff` is the "isAdmin" flag of the guards).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::identity {

using Json = nlohmann::json;

// Lower-cased, then everything but a-z and "_" dropped; a non-text role is "".
std::string normaliseRole(const Json& role);

bool isUnrestrictedRole(const Json& role);
bool hasUnrestrictedGrantScope(const Json& role);
bool checkCanFactoryReset(const Json& role);
bool checkIsAdmin(const Json& role);

}  // namespace kelvane::identity
