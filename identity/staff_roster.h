// The staff roster as the Staff settings screen draws it, and the rules of
// the roster's add, edit, deactivate and delete beyond the plain user
// commands of users.h. The screen renders these answers and decides nothing:
// which account is the main one, which badge a row wears, what a group
// column says when the user has no group, which rows may be edited,
// deactivated or deleted (with the reason shown when not), and the CSV file
// of the export.
//
// "Administrator" here is a user whose role grants without limits
// (hasUnrestrictedGrantScope: admin, store_owner, super_admin). At least one
// such user, active and not deleted, stays on the device: the roster refuses
// to demote, deactivate or delete the last one, since nobody could manage
// staff afterwards.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::identity {

using Json = nlohmann::json;

// The five built-in roles with the labels the roster's role filter shows.
Json rosterRoles();

// Which users a roster shows: `storeId`'s (the active store's when none), or
// every store's.
struct RosterScope {
  std::optional<std::string> storeId;
  bool everyStore = false;
};

// The roster of `scope`: users that are not deleted,
// of that store, without a store, with role admin or store_owner. Main
// accounts (no store, or role admin) first, then by first name. Each row:
// getUsers' columns plus name, mainAccount, isAdmin (the shield badge),
// pinBadge ("PIN set" / "No PIN"), groupLabel (the group's name, else the
// role with "_" shown as a space, else "Staff"), and editable /
// deactivatable / deletable, each with its reason (editReason,
// deactivateReason, deleteReason) when false, as the signed-in user may act.
// Answer: {users, summary: {totalStaff, activeNow, systemRoles}, roles}.
Json staffRoster(store::Database& db, const RosterScope& scope = {});

// The deleted accounts (getDeletedUsers) with `username` shown without its
// "_del_<digits>" suffix, `name`, and `deletedAt` (the deletion time).
Json deletedStaff(store::Database& db, const RosterScope& scope = {});

// One CSV cell: a leading tab before a value that begins with "=", "+", "-"
// or "@" (a spreadsheet would run it as a formula), then quoted with doubled
// quotes when it holds a comma, a double quote or a line break.
std::string csvCell(const std::string& value);
// The roster as {fileName: "staff-list-YYYY-MM-DD.csv", csv}: header
// "Name,Username,Email,Role,Status,Created", one line per roster row,
// lines ended by CRLF.
Json exportStaffCsv(store::Database& db, const RosterScope& scope = {});

// The add / edit form's checks, in the order the form reports them. On
// create every required field is checked; on edit only the fields given.
// Throws FieldError(invalid_argument) with "Please fill in all required
// fields" (first_name, last_name, username), "Please select a Group for this
// staff member" (permission_group_id) or "PIN must be at least 4 digits" /
// "PIN must be exactly 4 digits" (pin).
void checkStaffForm(const Json& data, bool creating);

// Completes the form's fields against stored data: a chosen group must be
// one of the user's store (conflict "That group belongs to another store";
// not_found "That group no longer exists.") and sets `role` to the group's
// based_on_role; a new user without a role is sales_staff. `target` is the
// stored row, null on create. Returns the fields to write.
Json resolveStaffFields(store::Database& db, const Json& target, const Json& data);

// Refuses (conflict) to leave the device without an active administrator:
// `target` (a stored row) stops being one when `changes` sets a role that is
// not unrestricted, sets is_active 0, or when `deleting`.
void requireAnotherAdministrator(store::Database& db, const Json& target, const Json& changes, bool deleting);

// The activity log's entries about users, newest first (at most `limit`),
// each with the acting user's name.
Json staffActivity(store::Database& db, int64_t limit = 200);

}  // namespace kelvane::identity
