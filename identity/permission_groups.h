// Permission groups (table `permission_groups`): the five default groups each
// store gets, one per built-in role, seeded on the device the first time
// somebody signs in to the store and upgraded when the catalogue grows, and
// the custom groups an owner adds. Every change goes through the write path,
// so it is queued for sync and reaches the store's other tills.
//
// Default groups have ids derived from the store and the role, so two
// devices seeding the same store independently write the same five rows.
//
// Changes may be limited by a GroupEditor: the grant scope of the signed-in
// user and the id of its own group. Without one (nullptr) nothing is
// limited; that is for the core's own bookkeeping and for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/permissions.h"
#include "store/database.h"

namespace kelvane::identity {

// The limits of whoever changes a group.
struct GroupEditor {
  GrantScope scope;
  std::optional<std::string> ownGroupId;
};

// The deterministic UUID-shaped id of `role`'s default group in `storeId`.
std::string defaultPermissionGroupId(const std::string& storeId, const std::string& role);

// Seeds the active store's default groups when the store row exists and is
// not yet stamped (permission_groups_seeded_at), points the store's users of
// each role that have no group at the role's default group, stamps the
// store, then runs upgradePermissionGroups. Does nothing without an active
// store. Throws on a storage failure (callers ignore it; the store is
// stamped only when seeding completed, so the next sign-in tries again).
void ensurePermissionGroupsSeeded(store::Database& db);
// When the store's permission_catalog_version (NULL reads as 1) is below
// PERMISSION_CATALOG_VERSION: appends to each undeleted group the keys added
// since (default groups by role, every group by version), skipping groups
// whose list is not a JSON array; then stamps the version.
void upgradePermissionGroups(store::Database& db, const std::string& storeId);

// The user's undeleted group as {userId, id, permissions}, or null.
// Unparseable permissions read as [].
Json getUserPermissionGroup(store::Database& db, const std::string& userId);
// The active store's undeleted groups (every store's without an active
// store), default groups first, then by name; `permissions` parsed.
Json getStorePermissionGroups(store::Database& db);
// One undeleted group with `permissions` parsed, or null.
Json getPermissionGroup(store::Database& db, const std::string& groupId);

// --- changes; each refuses (not_found) "That group no longer exists." for an
// unknown or deleted group, (invalid_argument) a key outside the catalogue,
// and (permission_denied) what the editor may not do: a group holding keys
// outside its scope, a key outside its scope, removing
// manage_roles_permissions from its own group ---

// Adds (set semantics) or removes one key.
void togglePermission(store::Database& db, const GroupEditor* editor, const std::string& groupId,
                      const std::string& key, bool on);
// The same for several keys, all or nothing; an empty list does nothing.
void togglePermissions(store::Database& db, const GroupEditor* editor, const std::string& groupId,
                       const std::vector<std::string>& keys, bool on);
// Group names are trimmed; a blank one is refused (FieldError "name",
// invalid_argument, kGroupNameMissingMessage), and so is the name of another
// undeleted group of the store compared ignoring case (FieldError "name",
// conflict, "A group named "<theirs>" already exists. Choose another name.").
inline constexpr const char* kGroupNameMissingMessage = "Enter a name for the group.";

// A custom group seeded with the keys of its base tier (the role's default
// group) that the editor may grant; a role outside the five is refused.
// Returns its id.
std::string createGroup(store::Database& db, const GroupEditor* editor, const std::string& name,
                        const std::string& basedOnRole);
// A custom group with the source's role and keys; the editor must be able to
// grant every one of them. Returns its id.
std::string copyGroup(store::Database& db, const GroupEditor* editor, const std::string& sourceId,
                      const std::string& name);
// Default groups only: the keys become the role's defaults.
void revertToDefault(store::Database& db, const GroupEditor* editor, const std::string& groupId);
// Custom groups only; the name follows the rules above (its own name in
// another case is no clash).
void renameGroup(store::Database& db, const std::string& groupId, const std::string& name);
// Soft-deletes a custom group no active (or NULL-active) user points at.
void deleteGroup(store::Database& db, const std::string& groupId);

}  // namespace kelvane::identity
