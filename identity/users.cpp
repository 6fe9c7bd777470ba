// User queries and commands; see users.h.
#include "identity/users.h"

#include <algorithm>
#include <array>

#include "identity/pin_hash.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "store/sync_queue.h"
#include "store/write_path.h"

namespace kelvane::identity {
namespace {

constexpr const char* kUserNotFound = "User not found";
constexpr const char* kPinTooShort = "PIN must be at least 4 digits";
constexpr const char* kUsernameTaken = "Username already exists";

// Columns a caller may set on a user; the sync metadata belongs to the write
// path and the restore operation.
constexpr std::array<const char*, 10> kWritableColumns = {
    "first_name", "last_name", "username",  "email",    "pin",
    "role",       "store_id",  "is_active", "permission_group_id", "auto_lock_duration",
};

// has_pin is worked out in SQL, so callers learn whether a PIN is set while the stored value stays
// out of the result. NULL and an empty string both count as no PIN.
constexpr const char* kListColumns =
    "u.id, u.first_name, u.last_name, u.username, u.email, u.role, u.store_id, u.is_active, u.created_at, "
    "u.permission_group_id, CASE WHEN u.pin IS NOT NULL AND u.pin != '' THEN 1 ELSE 0 END AS has_pin, "
    "pg.name AS permission_group_name";
// The deletion test sits in the ON clause, not in WHERE: a user whose group was deleted is still
// listed, with a null permission_group_name. In WHERE the same test would drop that user from the
// list.
constexpr const char* kListFrom =
    " FROM users u LEFT JOIN permission_groups pg ON pg.id = u.permission_group_id AND COALESCE(pg._deleted, 0) = 0";

bool writableColumn(const std::string& key) {
  return std::any_of(kWritableColumns.begin(), kWritableColumns.end(), [&](const char* c) { return key == c; });
}

// False for an empty string, which stripDeletedSuffix relies on. The plain range test accepts
// ASCII digits only and, unlike std::isdigit, is well defined for negative char values.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Picks the given store, else the active one; an empty string counts as not given in both places.
// nullopt tells the caller to add no store condition at all.
std::optional<std::string> storeFilter(store::Database& db, const std::optional<std::string>& storeId) {
  if (storeId && !storeId->empty()) return storeId;
  auto active = db.getActiveStoreId();
  if (active && !active->empty()) return active;
  return std::nullopt;
}

// The query must name its result column `n`. No row, or an `n` that is not a number, counts as 0.
int64_t count(store::Database& db, const std::string& sql, const Json& params = Json::array()) {
  Json rows = db.query(sql, params);
  return rows.empty() || !rows[0]["n"].is_number() ? 0 : rows[0]["n"].get<int64_t>();
}

// Checks and rewrites the fields of a create or update: only user columns,
// username normalised, a given PIN hashed. On update a null or empty PIN
// means "keep the PIN" (the form's blank field); on create it is refused
// like any other PIN that is not 4 digits, since it would make a user
// without a PIN.
Json prepareFields(store::Database& db, const Json& data, bool creating) {
  if (!data.is_object()) throw Error(ErrorCode::InvalidArgument, "User data must be an object");
  Json fields = Json::object();
  for (auto it = data.begin(); it != data.end(); ++it) {
    const std::string& key = it.key();
    // An id is accepted only on create. On update it falls through to the column check and is
    // refused, so an update cannot re-key a row.
    if (key == "id" && creating) {
      fields[key] = it.value();
      continue;
    }
    // One unknown key refuses the whole call. Both callers run this before opening their
    // transaction, so nothing has been written by then.
    if (!writableColumn(key)) throw Error(ErrorCode::InvalidArgument, "Unknown user field \"" + key + "\"");
    fields[key] = it.value();
  }
  if (fields.contains("username")) {
    if (!fields["username"].is_string())
      throw Error(ErrorCode::InvalidArgument, "Please fill in all required fields");
    // Normalising comes before the empty test, so a username of blanks only is trimmed to nothing
    // and refused too.
    fields["username"] = normaliseUsername(fields["username"].get<std::string>());
    if (fields["username"].get_ref<const std::string&>().empty())
      throw Error(ErrorCode::InvalidArgument, "Please fill in all required fields");
  }
  if (fields.contains("pin")) {
    // `pin` and `text` refer into `fields`; neither may be read after the erase or the assignment
    // below.
    const Json& pin = fields["pin"];
    if (pin.is_null() || (pin.is_string() && pin.get_ref<const std::string&>().empty())) {
      if (creating) throw Error(ErrorCode::InvalidArgument, kPinTooShort);
      fields.erase("pin");
    } else {
      if (!pin.is_string()) throw Error(ErrorCode::InvalidArgument, kPinTooShort);
      const std::string& text = pin.get_ref<const std::string&>();
      // "0042" passes, "123" and "12a4" do not. The number 1234 was already refused above because
      // it is not a string; text keeps leading zeros.
      if (!isBcryptHash(text) && !(allDigits(text) && text.size() >= 4))
        throw Error(ErrorCode::InvalidArgument, kPinTooShort);
      fields["pin"] = hashPin(db.ports().random, text);
    }
  }
  return fields;
}

// Refuses a username that another undeleted user of the same store (NULL
// matching NULL) holds. The table's UNIQUE(store_id, username) does not see
// two NULL stores as equal, so the rule is checked here for every store.
void requireFreeUsername(store::Database& db, const std::string& username, const Json& storeId,
                         const std::string& exceptId) {
  // SQLite's IS treats NULL as equal to NULL, where = would match nothing. `exceptId` lets a user
  // keep its own name on update. Call this inside the transaction that does the write, or the name
  // could be taken between check and write.
  int64_t n = count(db,
                    "SELECT COUNT(*) AS n FROM users WHERE LOWER(username) = LOWER(?) AND store_id IS ? "
                    "AND COALESCE(_deleted, 0) = 0 AND id != ?",
                    Json::array({username, storeId.is_string() ? storeId : Json(nullptr), exceptId}));
  if (n > 0) throw Error(ErrorCode::Conflict, kUsernameTaken);
}

// A deleted user gives the same error as an unknown id. A `_deleted` that is NULL counts as not
// deleted, in line with the COALESCE in the queries.
Json requireLiveUser(store::Database& db, const std::string& id) {
  Json row = getUserRow(db, id);
  if (row.is_null() || (row["_deleted"].is_number() && row["_deleted"].get<double>() != 0))
    throw Error(ErrorCode::NotFound, kUserNotFound);
  return row;
}

// "name_del_1768471200000" -> "name"; anything else unchanged.
Json stripDeletedSuffix(const Json& value) {
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  // The last marker is the one that counts: "a_del_1_del_2" becomes "a_del_1". For
  // "anna_del_1768471200000" the marker is at 4 and the digits start at 9, past its five
  // characters.
  size_t at = text.rfind("_del_");
  if (at == std::string::npos) return value;
  std::string digits = text.substr(at + 5);
  // "x_del_y" and "anna_del_" come back unchanged, since what follows the marker is not a run of
  // digits.
  if (!allDigits(digits)) return value;
  return text.substr(0, at);
}

}  // namespace

std::string normaliseUsername(const std::string& username) {
  return platform::toLowerAscii(platform::trim(username));
}

Json getUsers(store::Database& db, const std::optional<std::string>& storeId, bool everyStore) {
  std::string sql = std::string("SELECT ") + kListColumns + kListFrom + " WHERE COALESCE(u._deleted, 0) = 0";
  Json params = Json::array();
  if (auto store = everyStore ? std::nullopt : storeFilter(db, storeId)) {
    // The parentheses matter: without them the OR branches would escape the `_deleted` test and
    // let deleted owners and administrators into the list.
    sql += " AND (u.store_id = ? OR u.store_id IS NULL OR u.role IN ('store_owner', 'admin'))";
    params.push_back(*store);
  }
  sql += " ORDER BY u.first_name ASC";
  return db.query(sql, params);
}

Json getDeletedUsers(store::Database& db, const std::optional<std::string>& storeId, bool everyStore) {
  // COALESCE on the role keeps users whose role is NULL; a bare != would yield NULL for them and
  // leave them out.
  std::string sql = std::string("SELECT ") + kListColumns + ", u._deleted, u.updated_at" + kListFrom +
                    " WHERE COALESCE(u._deleted, 0) = 1 AND COALESCE(u.role, '') != 'store_owner'";
  Json params = Json::array();
  if (auto store = everyStore ? std::nullopt : storeFilter(db, storeId)) {
    sql += " AND (u.store_id = ? OR u.store_id IS NULL)";
    params.push_back(*store);
  }
  sql += " ORDER BY u.updated_at DESC, u.first_name ASC";
  return db.query(sql, params);
}

// An "@" anywhere selects the e-mail column, so a username containing one is not found here. The
// identifier is not trimmed. Several rows can match, because usernames are unique per store only.
Json getUsersByUsernameOrEmail(store::Database& db, const std::string& identifier) {
  const char* column = identifier.find('@') != std::string::npos ? "email" : "username";
  return db.query(std::string("SELECT * FROM users WHERE LOWER(") + column +
                      ") = LOWER(?) AND COALESCE(_deleted, 0) = 0 AND COALESCE(is_active, 1) != 0 ORDER BY rowid",
                  Json::array({identifier}));
}

Json getUserRow(store::Database& db, const std::string& id) {
  Json rows = db.query("SELECT * FROM users WHERE id = ?", Json::array({id}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

std::string createUser(store::Database& db, const Json& data) {
  // Validation and the slow bcrypt hashing happen before the transaction opens, which keeps the
  // transaction short.
  Json fields = prepareFields(db, data, true);
  // Tests for presence, not for null: an explicit null store_id stays null and is not replaced by
  // the active store.
  if (!fields.contains("store_id")) {
    auto active = db.getActiveStoreId();
    fields["store_id"] = active && !active->empty() ? Json(*active) : Json(nullptr);
  }
  // Overrides any is_active the caller passed, so a new user starts active.
  fields["is_active"] = 1;
  return db.withinTransaction([&] {
    if (fields.contains("username"))
      requireFreeUsername(db, fields["username"].get<std::string>(), fields["store_id"],
                          fields.value("id", Json("")).is_string() ? fields.value("id", std::string()) : "");
    return store::insert(db, "users", fields);
  });
}

void updateUser(store::Database& db, const std::string& id, const Json& data) {
  Json fields = prepareFields(db, data, false);
  db.withinTransaction([&] {
    // Runs even when no field is left to write, so an unknown id is still reported.
    Json row = requireLiveUser(db, id);
    // A change of store alone needs the check too: moving "anna" to another store must fail if
    // that store already has an "anna". Whichever of the two values is not being changed comes
    // from the current row.
    if (fields.contains("username") || fields.contains("store_id")) {
      Json username = fields.contains("username") ? fields["username"] : row["username"];
      Json storeId = fields.contains("store_id") ? fields["store_id"] : row["store_id"];
      if (username.is_string()) requireFreeUsername(db, username.get<std::string>(), storeId, id);
    }
    // Empty when, for example, the form sent only a blank PIN, which prepareFields dropped; then
    // nothing is written.
    if (!fields.empty()) store::update(db, "users", id, fields);
  });
}

void deleteUser(store::Database& db, const std::string& id) {
  db.withinTransaction([&] {
    // A user that is already deleted is refused here, before softDelete is reached.
    requireLiveUser(db, id);
    store::softDelete(db, "users", id);
  });
}

void restoreUser(store::Database& db, const std::string& id) {
  // The row is written below with a plain execute, so this function does for itself the read-only
  // check, the sync queue entry, the audit entry and the invalidation.
  store::assertWritable(db);
  db.withinTransaction([&] {
    Json row = getUserRow(db, id);
    if (row.is_null()) throw Error(ErrorCode::NotFound, kUserNotFound);
    if (!(row["_deleted"].is_number() && row["_deleted"].get<double>() != 0)) return;

    Json username = stripDeletedSuffix(row["username"]);
    Json email = stripDeletedSuffix(row["email"]);
    // Checks the stripped name, the one the row is about to take back. A user without a username
    // skips the check.
    if (username.is_string()) {
      int64_t taken = count(db,
                            "SELECT COUNT(*) AS n FROM users WHERE LOWER(username) = LOWER(?) AND store_id IS ? "
                            "AND COALESCE(_deleted, 0) = 0 AND id != ?",
                            Json::array({username, row["store_id"], id}));
      if (taken > 0)
        throw Error(ErrorCode::Conflict, "A staff member with username \"" + username.get<std::string>() +
                                             "\" already exists. Please resolve the duplicate username first.");
    }
    // One timestamp serves both the row and the queued payload, so the two agree.
    std::string now = store::isoNow(db);
    db.execute(
        "UPDATE users SET _deleted = 0, is_active = 0, username = ?, email = ?, updated_at = ?, _synced = 0 "
        "WHERE id = ?",
        Json::array({username, email, now, id}));
    // The version read before the UPDATE, which leaves `_version` alone; 0 when the row has none.
    Json version = row["_version"].is_number() ? row["_version"] : Json(0);
    store::addToSyncQueue(db, "users", id, "UPDATE",
                          Json{{"id", id},
                               {"_deleted", 0},
                               {"is_active", 0},
                               {"username", username},
                               {"email", email},
                               {"_version", version},
                               {"updated_at", now}});
    store::logAction(db, "RESTORE", "users", id, Json{{"username", username}});
    db.queueTableInvalidation("users");
  });
}

// Does not look at `_deleted`, so a deleted user's PIN is returned as well. An empty stored PIN
// comes back as an empty string, not as nullopt.
std::optional<std::string> getUserPin(store::Database& db, const std::string& id) {
  Json rows = db.query("SELECT pin FROM users WHERE id = ?", Json::array({id}));
  if (rows.empty() || !rows[0]["pin"].is_string()) return std::nullopt;
  return rows[0]["pin"].get<std::string>();
}

// Makes no digit or length test of its own, unlike prepareFields.
void updateUserPin(store::Database& db, const std::string& id, const std::string& pin) {
  store::update(db, "users", id, Json{{"pin", hashPin(db.ports().random, pin)}});
}

// A failed upgrade must not stop the caller, so exceptions become false. The log line carries
// neither the id nor the PIN.
bool migrateLegacyPinToHash(store::Database& db, const std::string& id, const std::string& pin) {
  try {
    updateUserPin(db, id, pin);
    return true;
  } catch (const std::exception&) {
    log::warn("Failed to upgrade stored PIN to a hash");
    return false;
  }
}

// Bypasses prepareFields: the username is stored as given, and is_active is set to 1 only when the
// caller left it out.
void createDefaultAdmin(store::Database& db, const Json& user) {
  Json row = user;
  if (row.contains("pin") && row["pin"].is_string()) row["pin"] = hashPin(db.ports().random, row["pin"].get<std::string>());
  if (!row.contains("is_active")) row["is_active"] = 1;
  store::WriteOptions options;
  options.action = "CREATE_DEFAULT_ADMIN";
  store::insert(db, "users", row, options);
}

// is_active = 1 leaves out rows where it is NULL, which getUsersByUsernameOrEmail treats as
// active.
int64_t getStaffCount(store::Database& db) {
  return count(db,
               "SELECT COUNT(*) AS n FROM users WHERE COALESCE(_deleted, 0) = 0 AND is_active = 1 "
               "AND id != ? AND COALESCE(role, '') != 'store_owner'",
               Json::array({kDefaultAdminId}));
}

int64_t getActiveUserCount(store::Database& db) {
  // Looks in SQLite's schema table first, because selecting from a missing table is an error, not
  // an empty result.
  if (count(db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = 'users'") == 0) return 0;
  return count(db, "SELECT COUNT(*) AS n FROM users WHERE is_active = 1");
}

// Inactive users, store owners and the default administrator are all included.
int64_t getTotalUserCount(store::Database& db) {
  return count(db, "SELECT COUNT(*) AS n FROM users WHERE COALESCE(_deleted, 0) = 0");
}

}  // namespace kelvane::identity
