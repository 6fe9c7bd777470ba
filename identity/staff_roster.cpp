// The staff roster's rows, export and form rules; see staff_roster.h.
#include "identity/staff_roster.h"

#include <algorithm>
#include <array>

#include "identity/access.h"
#include "identity/permission_groups.h"
#include "identity/roles.h"
#include "identity/users.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::identity {
namespace {

// Turns stored user rows into display-ready JSON and works out beforehand which actions each row
// allows. staffRoster runs checks that throw on refusal, catches what they throw and keeps the
// messages as reasons; exportStaffCsv formats staffRoster's answer, so screen and file share rows,
// order and labels. The form functions build on each other: checkStaffForm looks at the form
// alone, resolveStaffFields reads the chosen group and settles the role, and
// requireAnotherAdministrator can notice a demotion by group only when that settled role is in its
// `changes`.
constexpr const char* kRequiredFields = "Please fill in all required fields";
constexpr const char* kGroupRequired = "Please select a Group for this staff member";
constexpr const char* kPinTooShort = "PIN must be at least 4 digits";
constexpr const char* kPinTooLong = "PIN must be exactly 4 digits";
constexpr const char* kLastAdministrator =
    "The last active administrator cannot be demoted, deactivated or deleted";
constexpr const char* kGroupOfAnotherStore = "That group belongs to another store";

struct RoleLabel {
  const char* value;
  const char* label;
};
// The order here is the order rosterRoles answers in, and the array's size is reported as
// systemRoles, so a new entry changes both.
constexpr std::array<RoleLabel, 5> kRoleLabels = {{
    {"admin", "Admin (Local Master)"},
    {"manager", "Manager (Admin)"},
    {"specialist", "Specialist (Sub-account)"},
    {"sales_staff", "Sales Staff / Cashier"},
    {"auditor", "Auditor (Read-only)"},
}};

// A missing key, null or any non-string value reads as empty, so callers need no check of their
// own before using a column.
std::string text(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts both JSON booleans and stored numbers: 0 is false, 1 is true. Missing or null gives
// `fallback`, but a value of another type, such as the string "1", is false whatever the fallback.
bool flag(const Json& row, const char* key, bool fallback) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_number() && it->get<double>() != 0;
}

std::string fullName(const Json& row) {
  // The trim drops the joining space when one of the names is empty: "Ada" and "" give "Ada".
  return platform::trim(text(row, "first_name") + " " + text(row, "last_name"));
}

std::string groupLabel(const Json& row) {
  std::string group = text(row, "permission_group_name");
  if (!group.empty()) return group;
  std::string role = text(row, "role");
  std::replace(role.begin(), role.end(), '_', ' ');
  return role.empty() ? "Staff" : role;
}

// `row` must hold the "role" key, since a const Json cannot be indexed by an absent one. The
// fallbacks treat a null is_active as active and a null _deleted as not deleted, matching the
// COALESCE defaults in countAdministrators.
bool isAdministrator(const Json& row) {
  return hasUnrestrictedGrantScope(row["role"]) && flag(row, "is_active", true) && !flag(row, "_deleted", false);
}

// Active, undeleted administrators other than `exceptId` ("" for none).
int64_t countAdministrators(store::Database& db, const std::string& exceptId) {
  // No store filter: the count covers the whole device. The role is judged in code below, so that
  // hasUnrestrictedGrantScope stays the one definition of an administrator.
  Json rows = db.query(
      "SELECT role FROM users WHERE COALESCE(_deleted, 0) = 0 AND COALESCE(is_active, 1) != 0 AND id != ?",
      Json::array({exceptId}));
  return std::count_if(rows.begin(), rows.end(), [](const Json& r) { return hasUnrestrictedGrantScope(r["role"]); });
}

// The refusal message of `check`, or null when it passes.
template <class Check>
Json refusalOf(Check&& check) {
  // Only Error becomes a message; any other exception passes through to the caller instead of
  // being shown as a reason.
  try {
    check();
    return nullptr;
  } catch (const Error& e) {
    return e.what();
  }
}

// The reason key is written even when the action is allowed, then as null, so both keys are
// present on each roster row.
void setAction(Json& row, const char* allowedKey, const char* reasonKey, const Json& reason) {
  row[allowedKey] = reason.is_null();
  row[reasonKey] = reason;
}

// True for an empty string as well, so callers check the length themselves.
bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whitespace alone counts as blank, and so does a value that is not a string, such as a number.
bool blank(const Json& data, const char* key) {
  auto it = data.find(key);
  return it == data.end() || !it->is_string() || platform::trim(it->get<std::string>()).empty();
}

}  // namespace

Json rosterRoles() {
  Json roles = Json::array();
  for (const auto& role : kRoleLabels) roles.push_back(Json{{"value", role.value}, {"label", role.label}});
  return roles;
}

Json staffRoster(store::Database& db, const RosterScope& scope) {
  Json users = getUsers(db, scope.storeId, scope.everyStore);
  GroupEditor editor = currentGroupEditor(db);
  // Counted once before the loop, because the number is the same for each row.
  const int64_t administrators = countAdministrators(db, "");
  int64_t activeNow = 0;
  for (Json& row : users) {
    bool active = flag(row, "is_active", true);
    if (active) ++activeNow;
    row["name"] = fullName(row);
    row["mainAccount"] = isMainAccount(row);
    row["isAdmin"] = checkIsAdmin(row["role"]);
    row["pinBadge"] = flag(row, "has_pin", false) ? "PIN set" : "No PIN";
    row["groupLabel"] = groupLabel(row);

    // An empty change set asks only whether the signed-in user may touch this row at all.
    Json outOfScope = refusalOf([&] { checkStaffChange(db, editor, row, Json::object()); });
    // The row is itself part of the count, so 1 means that there is no other administrator.
    bool lastAdministrator = isAdministrator(row) && administrators <= 1;
    Json edit = refusalOf([&] { checkDefaultAdminRule(row, "edit"); });
    // An inactive row gets no deactivate reason, so its `deactivatable` is true.
    Json deactivate = active ? refusalOf([&] { checkDefaultAdminRule(row, "deactivate"); }) : Json(nullptr);
    Json remove = refusalOf([&] { checkDefaultAdminRule(row, "delete"); });
    // The first refusal wins: the default admin rule, then the main account rule, then the last
    // administrator. Later checks fill in a reason only where none is set yet.
    if (remove.is_null()) remove = refusalOf([&] { checkMainAccountRule(row); });
    if (lastAdministrator) {
      if (deactivate.is_null() && active) deactivate = kLastAdministrator;
      if (remove.is_null()) remove = kLastAdministrator;
    }
    // Being out of scope replaces the more specific reasons, since none of the three actions is
    // open to this user.
    if (!outOfScope.is_null()) edit = deactivate = remove = outOfScope;
    setAction(row, "editable", "editReason", edit);
    setAction(row, "deactivatable", "deactivateReason", deactivate);
    setAction(row, "deletable", "deleteReason", remove);
  }
  // The sort must be stable: it compares only mainAccount and leaves getUsers' order intact within
  // both halves.
  std::stable_sort(users.begin(), users.end(), [](const Json& a, const Json& b) {
    return a["mainAccount"].get<bool>() && !b["mainAccount"].get<bool>();
  });
  // activeNow counts the rows of this scope, while getStaffCount is not given the scope, so the
  // two figures need not agree.
  return Json{{"users", std::move(users)},
              {"summary", {{"totalStaff", getStaffCount(db)}, {"activeNow", activeNow}, {"systemRoles", kRoleLabels.size()}}},
              {"roles", rosterRoles()}};
}

Json deletedStaff(store::Database& db, const RosterScope& scope) {
  Json users = getDeletedUsers(db, scope.storeId, scope.everyStore);
  for (Json& row : users) {
    std::string username = text(row, "username");
    // The last "_del_" is the one tested, and 5 is its length. "ada_del_17" has it at 3, "17" is
    // all digits, and the name is cut to "ada". "ada_del_" and "ada_del_x" stay whole.
    size_t at = username.rfind("_del_");
    if (at != std::string::npos && at + 5 < username.size() && allDigits(username.substr(at + 5)))
      username.resize(at);
    row["username"] = username;
    row["name"] = fullName(row);
    row["deletedAt"] = row["updated_at"];
  }
  return users;
}

std::string csvCell(const std::string& value) {
  std::string cell = value;
  // The guard comes before the quoting, so the tab lands inside the quotes: =1,2 becomes
  // "<tab>=1,2" with the quotes around it.
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) cell.insert(0, "\t");
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

Json exportStaffCsv(store::Database& db, const RosterScope& scope) {
  Json roster = staffRoster(db, scope);
  std::string csv = "Name,Username,Email,Role,Status,Created\r\n";
  for (const Json& row : roster["users"]) {
    // The cells must keep the order of the header line above. created_at is cut to its date,
    // "2026-03-04T10:00:00.000Z" to "2026-03-04"; a missing one gives an empty cell.
    const std::array<std::string, 6> cells = {
        row["name"].get<std::string>(),
        text(row, "username"),
        text(row, "email"),
        row["groupLabel"].get<std::string>(),
        flag(row, "is_active", true) ? "Active" : "Inactive",
        text(row, "created_at").substr(0, 10),
    };
    for (size_t i = 0; i < cells.size(); ++i) csv += (i ? "," : "") + csvCell(cells[i]);
    csv += "\r\n";
  }
  return Json{{"fileName", "staff-list-" + platform::utcDate(db.ports().clock.nowMs()) + ".csv"}, {"csv", csv}};
}

void checkStaffForm(const Json& data, bool creating) {
  // On edit an absent field is skipped, but one that is present and blank is refused, so an edit
  // cannot clear a name.
  for (const char* key : {"first_name", "last_name", "username"})
    if ((creating || data.contains(key)) && blank(data, key))
      throw FieldError(ErrorCode::InvalidArgument, key, kRequiredFields);
  if ((creating || data.contains("permission_group_id")) && blank(data, "permission_group_id"))
    throw FieldError(ErrorCode::InvalidArgument, "permission_group_id", kGroupRequired);
  auto pin = data.find("pin");
  // An absent, null or empty PIN means "leave it as it is", which makes sense only on edit. A PIN
  // of spaces is not empty and fails the digit check.
  bool keepsPin = pin == data.end() || pin->is_null() || (pin->is_string() && pin->get<std::string>().empty());
  if (keepsPin) {
    if (creating) throw FieldError(ErrorCode::InvalidArgument, "pin", kPinTooShort);
    return;
  }
  if (!pin->is_string()) throw FieldError(ErrorCode::InvalidArgument, "pin", kPinTooShort);
  const std::string& digits = pin->get_ref<const std::string&>();
  // Non-digits share the message for short PINs, so "12a45" is reported as too short; "12345"
  // reaches the next check.
  if (!allDigits(digits) || digits.size() < 4) throw FieldError(ErrorCode::InvalidArgument, "pin", kPinTooShort);
  if (digits.size() > 4) throw FieldError(ErrorCode::InvalidArgument, "pin", kPinTooLong);
}

Json resolveStaffFields(store::Database& db, const Json& target, const Json& data) {
  Json fields = data;
  if (fields.contains("permission_group_id") && fields["permission_group_id"].is_string()) {
    Json group = getPermissionGroup(db, fields["permission_group_id"].get<std::string>());
    if (group.is_null()) throw FieldError(ErrorCode::NotFound, "permission_group_id", "That group no longer exists.");
    // A user without a store belongs to every store; its group is then one
    // of the store the roster is open on.
    Json storeId = fields.contains("store_id") ? fields["store_id"]
                                               : (target.is_object() ? target["store_id"] : Json(nullptr));
    std::string userStore = storeId.is_string() ? storeId.get<std::string>() : std::string();
    if (userStore.empty()) userStore = db.getActiveStoreId().value_or("");
    std::string groupStore = text(group, "store_id");
    // A group without a store is accepted for any user.
    if (!groupStore.empty() && groupStore != userStore)
      throw FieldError(ErrorCode::Conflict, "permission_group_id", kGroupOfAnotherStore);
    // Overwrites a role sent with the form; a group without a based_on_role leaves that role
    // alone.
    if (group["based_on_role"].is_string()) fields["role"] = group["based_on_role"];
  }
  // Comes after the group, so the default applies only when neither the form nor the group gave a
  // role.
  if (!target.is_object() && !fields.contains("role")) fields["role"] = "sales_staff";
  return fields;
}

void requireAnotherAdministrator(store::Database& db, const Json& target, const Json& changes, bool deleting) {
  // `target` must be the row as it was before the change; an already demoted or deactivated row
  // would pass here unchecked.
  if (!target.is_object() || !isAdministrator(target)) return;
  bool demoted = changes.contains("role") && !hasUnrestrictedGrantScope(changes["role"]);
  bool deactivated = changes.contains("is_active") && !flag(changes, "is_active", true);
  if (!(deleting || demoted || deactivated)) return;
  // The target is left out of the count, so 0 means that nobody would remain after the change.
  if (countAdministrators(db, text(target, "id")) == 0) throw Error(ErrorCode::Conflict, kLastAdministrator);
}

Json staffActivity(store::Database& db, int64_t limit) {
  // The left joins keep entries whose user row is gone, with an empty name, and deleted users
  // still show theirs. COALESCE is needed because joining text to NULL gives NULL; rowid orders
  // entries of the same time.
  return db.query(
      "SELECT a.id, a.action, a.record_id, a.details, a.created_at, a.user_id, "
      "TRIM(COALESCE(actor.first_name, '') || ' ' || COALESCE(actor.last_name, '')) AS actor_name, "
      "TRIM(COALESCE(subject.first_name, '') || ' ' || COALESCE(subject.last_name, '')) AS subject_name "
      "FROM audit_logs a LEFT JOIN users actor ON actor.id = a.user_id "
      "LEFT JOIN users subject ON subject.id = a.record_id "
      "WHERE a.table_name = 'users' AND COALESCE(a._deleted, 0) = 0 "
      "ORDER BY a.created_at DESC, a.rowid DESC LIMIT ?",
      Json::array({limit}));
}

}  // namespace kelvane::identity
