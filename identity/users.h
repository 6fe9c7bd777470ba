// Staff user records (table `users`) and the queries and commands over them.
// Every change goes through the write path, so it is queued for sync and
// audited; a PIN given to a change is stored as its bcrypt hash.
//
// Usernames are stored trimmed and lower-cased and are unique per store
// (NULL store matching NULL) among users that are not deleted. Soft-deleting
// a user suffixes "_del_<epoch ms>" to its username and e-mail so both can
// be reused; restoring strips it again and brings the account back inactive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "identity/roles.h"
#include "store/database.h"

namespace kelvane::identity {

using Json = nlohmann::json;

inline constexpr const char* kDefaultAdminId = "default-admin";

// A username as stored: surrounding white space removed, ASCII letters
// lower-cased.
std::string normaliseUsername(const std::string& username);

// --- queries ---
// Users that are not deleted, by first name. With a store (default: the
// active store; none: every user) only that store's users, users without a
// store, administrators and store owners (they work in every store). Columns: id, first_name, last_name, username,
// email, role, store_id, is_active, created_at, permission_group_id, has_pin,
// permission_group_name. Never the PIN. `everyStore` lists every store's
// users whatever the active store.
Json getUsers(store::Database& db, const std::optional<std::string>& storeId = std::nullopt, bool everyStore = false);
// Deleted users other than store owners, newest deletion first, with the
// same store filter minus the owner clause; getUsers' columns plus _deleted
// and updated_at.
Json getDeletedUsers(store::Database& db, const std::optional<std::string>& storeId = std::nullopt,
                     bool everyStore = false);
// Whole rows (PIN included) of active, undeleted users whose e-mail (for an
// identifier holding "@") or username equals `identifier` ignoring case.
Json getUsersByUsernameOrEmail(store::Database& db, const std::string& identifier);
// The whole row of `id`, deleted or not, or null.
Json getUserRow(store::Database& db, const std::string& id);

// --- commands ---
// Inserts a user: `id` given or new, is_active 1, created_at now, username
// normalised, store_id the active store unless `data` names one (null
// included), `pin` hashed; without a `pin` field the user has no PIN (an
// account-wide owner). Refuses (invalid_argument) fields outside the user
// columns and a given PIN, null and "" included, that is neither 4 or more
// digits nor a bcrypt hash ("PIN must be at least 4 digits"); refuses (conflict) "Username already
// exists" for a username taken in the same store. Returns the id.
std::string createUser(store::Database& db, const Json& data);
// Updates the given fields; `pin` is hashed (null or "" keeps the current
// PIN), `username` normalised, otherwise the same refusals as createUser. Throws Error(not_found, "User not found") for an
// unknown or deleted id, changing nothing.
void updateUser(store::Database& db, const std::string& id, const Json& data);
// Soft-deletes (frees username and e-mail). "User not found" as above.
void deleteUser(store::Database& db, const std::string& id);
// Brings a deleted user back, inactive, with the "_del_<digits>" suffix
// stripped. Refuses a read-only session, an unknown id ("User not found")
// and a username another undeleted user of the same store now holds
// (conflict). A user that is not deleted is left alone.
void restoreUser(store::Database& db, const std::string& id);
// The stored PIN (hash or legacy text), nothing when absent or not text.
std::optional<std::string> getUserPin(store::Database& db, const std::string& id);
// Stores hashPin(pin) through the write path.
void updateUserPin(store::Database& db, const std::string& id, const std::string& pin);
// updateUserPin, answering false (and logging "Failed to upgrade stored PIN
// to a hash") instead of throwing.
bool migrateLegacyPinToHash(store::Database& db, const std::string& id, const std::string& pin);
// Inserts the first-run administrator with the audit action
// "CREATE_DEFAULT_ADMIN".
void createDefaultAdmin(store::Database& db, const Json& user);

// --- counts ---
// Undeleted active users other than default-admin and store owners.
int64_t getStaffCount(store::Database& db);
// Rows with is_active 1, deleted ones included; 0 before the users table
// exists.
int64_t getActiveUserCount(store::Database& db);
// Undeleted rows.
int64_t getTotalUserCount(store::Database& db);

}  // namespace kelvane::identity
