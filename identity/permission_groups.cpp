// Permission groups: deterministic ids, seeding, upgrade and changes; see
// permission_groups.h.
#include "identity/permission_groups.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "identity/permission_catalog.h"
#include "identity/roles.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::identity {
namespace {

// requireGroup and deleteGroup share this text. getPermissionGroup returns null for an unknown id
// and for a soft-deleted row alike, so the two cases read the same to the user.
constexpr const char* kGroupGone = "That group no longer exists.";

// The text as UTF-16 code units, the units the id hash runs over (so that a
// store id outside ASCII gives the same id on every device).
std::vector<uint32_t> utf16Units(const std::string& text) {
  std::vector<uint32_t> units;
  // One byte never yields more than one unit (a four-byte character gives two), so the byte count
  // is a sufficient reserve.
  units.reserve(text.size());
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = byte(i);
    // The lead byte tells how many continuation bytes follow. The value 4 marks a byte that cannot
    // start a character: a stray continuation byte such as 0x80, or 0xF8 and above.
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    // The bound is checked before the loop reads byte(i + k), so a character cut off at the end of
    // the text counts as invalid instead of being read past the end.
    bool valid = extra < 4 && i + extra < text.size();
    for (size_t k = 1; valid && k <= extra; ++k)
      if ((byte(i + k) & 0xC0) != 0x80) valid = false;
    if (!valid) {  // an invalid byte counts as U+FFFD, as a text decoder reads it
      units.push_back(0xFFFD);
      // One byte is skipped, not the announced length, so the bytes after a broken lead byte are
      // looked at again as possible starts.
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += extra + 1;
    // Code points above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose
    // upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(0xD800 + (cp >> 10));
      units.push_back(0xDC00 + (cp & 0x3FF));
    } else {
      units.push_back(cp);
    }
  }
  return units;
}

// Zero-padded to exactly eight digits, because defaultPermissionGroupId cuts the text at fixed
// positions. The ninth byte holds the terminator.
std::string hex8(uint32_t value) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", value);
  return out;
}

// Each whole unit is mixed in at once by xor and then multiply, with unsigned overflow wrapping
// modulo 2^32. Changing the order, the width of the units or the multiplier would change every
// default group's id.
uint32_t fnv(const std::vector<uint32_t>& units, uint32_t seed) {
  uint32_t h = seed;
  for (uint32_t unit : units) {
    h ^= unit;
    h *= 0x01000193u;
  }
  return h;
}


// SQL flags arrive as numbers, but a boolean is accepted too. NULL, text and other values read as
// false, so a group with a NULL is_default is treated as custom.
bool flagSet(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return value.is_number() && value.get<double>() != 0;
}

// Replaces the stored JSON text with the parsed list. The change functions depend on this when
// they read `permissions` as a vector of strings without checking its type.
Json parsedGroup(Json row) {
  row["permissions"] = groupPermissionList(row["permissions"]);
  return row;
}

// The change functions call this inside their transaction, so the checks that follow judge the
// same state the write then replaces.
Json requireGroup(store::Database& db, const std::string& groupId) {
  Json group = getPermissionGroup(db, groupId);
  if (group.is_null()) throw Error(ErrorCode::NotFound, kGroupGone);
  return group;
}

void requireCatalogKey(const std::string& key) {
  if (!isCatalogKey(key)) throw Error(ErrorCode::InvalidArgument, "Unknown permission \"" + key + "\"");
}

bool holds(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The editor's limits on changing `group` so that it holds `next` instead.
void checkChange(const GroupEditor* editor, const Json& group, const std::vector<std::string>& next) {
  // No editor means no limits, including the own-access rule at the end.
  if (!editor) return;
  std::vector<std::string> current = group["permissions"].get<std::vector<std::string>>();
  // Judged on the keys the group holds now, before looking at what changes, so even removing a
  // harmless key is refused when the group as a whole is out of reach.
  if (!isGroupEditable(editor->scope, current)) throw Error(ErrorCode::PermissionDenied, kGroupNotEditableMessage);
  // Taking a key away needs the same right as giving it. Keys present in both lists are not
  // checked here or in the next loop.
  for (const auto& key : current)
    if (!holds(next, key) && !canGrantPermission(editor->scope, key))
      throw Error(ErrorCode::PermissionDenied, kCannotGrantMessage);
  for (const auto& key : next)
    if (!holds(current, key) && !canGrantPermission(editor->scope, key))
      throw Error(ErrorCode::PermissionDenied, kCannotGrantMessage);
  // This rule comes last and does not depend on the scope, so an editor who may grant everything
  // still cannot remove its own access. Without an ownGroupId it does not apply.
  bool ownGroup = editor->ownGroupId && group["id"] == *editor->ownGroupId;
  if (ownGroup && holds(current, kOwnAccessKey) && !holds(next, kOwnAccessKey))
    throw Error(ErrorCode::PermissionDenied, kOwnAccessMessage);
}

// The column holds JSON text, hence dump(). Nothing is checked here: callers run checkChange
// first.
void writePermissions(store::Database& db, const std::string& groupId, const std::vector<std::string>& keys) {
  store::update(db, "permission_groups", groupId, Json{{"permissions", Json(keys).dump()}});
}

}  // namespace

std::string defaultPermissionGroupId(const std::string& storeId, const std::string& role) {
  // The prefix and the separators are part of the hashed text, so editing them gives new ids that
  // no longer match the rows and user links already stored.
  std::vector<uint32_t> units = utf16Units("permission-group-default:" + storeId + ":" + role);
  std::string h1 = hex8(fnv(units, 0x811c9dc5u));
  std::string h2 = hex8(fnv(units, 0x9e3779b9u));
  std::string h3 = hex8(fnv(units, 0x85ebca6bu));
  std::string h4 = hex8(fnv(units, 0xc2b2ae35u));
  // Value of the first hex digit of h3, 0 to 15, from which the variant digit is made.
  int first = h3[0] >= 'a' ? h3[0] - 'a' + 10 : h3[0] - '0';
  static const char* digits = "0123456789abcdef";
  // Keeps the two low bits and sets bit 3, which leaves 8, 9, a or b as the UUID variant requires.
  // An f (15) gives 3 | 8 = 11, which is b.
  std::string variant(1, digits[(first & 3) | 8]);
  // The fifth digit of h2 gives way to the version digit 4 and the first of h3 to the variant. In
  // 16e4902b-c0c7-4c5f-aa5d-299aedfbfb21 the last block is h4 (299aedfb) followed by the tail of
  // h3 (fb21).
  return h1 + "-" + h2.substr(0, 4) + "-4" + h2.substr(5, 3) + "-" + variant + h3.substr(1, 3) + "-" + h4 +
         h3.substr(4, 4);
}

void ensurePermissionGroupsSeeded(store::Database& db) {
  auto active = db.getActiveStoreId();
  if (!active || active->empty()) return;
  const std::string storeId = *active;
  // Groups, user links and the stamp belong to one transaction, so the stamp is not kept without
  // the rows it vouches for.
  db.withinTransaction([&] {
    Json stores = db.query("SELECT permission_groups_seeded_at FROM stores WHERE id = ?", Json::array({storeId}));
    // This leaves the lambda, not the function: a store that is already stamped still reaches the
    // upgrade call at the end.
    if (stores.empty() || !stores[0]["permission_groups_seeded_at"].is_null()) return;

    // Looked up by role and not by derived id, so a group that came from elsewhere under another
    // id still counts and its role is not seeded twice.
    Json existing = db.query(
        "SELECT based_on_role FROM permission_groups WHERE store_id = ? AND COALESCE(_deleted, 0) = 0",
        Json::array({storeId}));
    std::vector<std::string> present;
    for (const Json& row : existing)
      if (row["based_on_role"].is_string()) present.push_back(row["based_on_role"].get<std::string>());

    store::WriteOptions options;
    options.storeId = storeId;
    for (const std::string& role : builtInRoles()) {
      if (holds(present, role)) continue;
      // The default name is dereferenced unchecked, so every role in builtInRoles needs one in the
      // catalogue.
      store::insert(db, "permission_groups",
                    Json{{"id", defaultPermissionGroupId(storeId, role)},
                         {"store_id", storeId},
                         {"name", *defaultGroupName(role)},
                         {"based_on_role", role},
                         {"is_default", 1},
                         {"permissions", Json(defaultGroupPermissions(role)).dump()}},
                    options);
    }

    Json users = db.query(
        "SELECT id, role FROM users WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 "
        "AND (permission_group_id IS NULL OR permission_group_id = '')",
        Json::array({storeId}));
    for (const Json& user : users) {
      // Stored roles may differ in spelling, for example MANAGER. A user whose normalised role is
      // not built in is left without a group.
      std::string role = normaliseRole(user["role"]);
      if (!isBuiltInRole(role)) continue;
      // Uses the derived id even if the role's group was found above under another id, so that
      // devices agree on the link.
      store::update(db, "users", user["id"].get<std::string>(),
                    Json{{"permission_group_id", defaultPermissionGroupId(storeId, role)}});
    }

    // Stamping the current version as well makes the upgrade below return at its version check
    // after a fresh seeding.
    store::update(db, "stores", storeId,
                  Json{{"permission_groups_seeded_at", store::isoNow(db)},
                       {"permission_catalog_version", PERMISSION_CATALOG_VERSION}});
  });
  upgradePermissionGroups(db, storeId);
}

void upgradePermissionGroups(store::Database& db, const std::string& storeId) {
  db.withinTransaction([&] {
    Json stores = db.query("SELECT permission_catalog_version FROM stores WHERE id = ?", Json::array({storeId}));
    if (stores.empty()) return;
    const Json& stored = stores[0]["permission_catalog_version"];
    int version = stored.is_number() ? static_cast<int>(stored.get<double>()) : 1;
    // A store already at this version, or stamped by a newer one, is left alone.
    if (version >= PERMISSION_CATALOG_VERSION) return;

    store::WriteOptions options;
    options.storeId = storeId;
    Json groups = db.query(
        "SELECT id, based_on_role, is_default, permissions FROM permission_groups "
        "WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 ORDER BY rowid",
        Json::array({storeId}));
    for (const Json& group : groups) {
      std::vector<std::string> additions;
      std::string role = group["based_on_role"].is_string() ? group["based_on_role"].get<std::string>() : "";
      // Starts after the stored version, so keys an owner removed from earlier additions do not
      // come back: from version 2 just the additions of version 3 are collected. A custom group
      // skips the role-based ones.
      for (int v = version + 1; v <= PERMISSION_CATALOG_VERSION; ++v) {
        if (flagSet(group["is_default"]))
          for (const auto& key : defaultGroupAdditions(v, role)) additions.push_back(key);
        for (const auto& key : allGroupAdditions(v)) additions.push_back(key);
      }
      if (additions.empty()) continue;
      // Parsing without exceptions turns bad text into a discarded value. That is not an array, so
      // the group is skipped and its text stays as it was.
      Json list = group["permissions"].is_string()
                      ? Json::parse(group["permissions"].get<std::string>(), nullptr, false)
                      : Json(Json::value_t::discarded);
      if (!list.is_array()) continue;
      bool changed = false;
      for (const auto& key : additions) {
        // Appending just what is missing keeps the existing order and avoids duplicates, also when
        // two versions add the same key.
        if (std::find(list.begin(), list.end(), Json(key)) != list.end()) continue;
        list.push_back(key);
        changed = true;
      }
      // An unchanged group is not written, which spares a needless sync entry.
      if (changed)
        store::update(db, "permission_groups", group["id"].get<std::string>(), Json{{"permissions", list.dump()}},
                      options);
    }
    // Stamped even when no group changed, so the next call stops at the version check.
    store::update(db, "stores", storeId, Json{{"permission_catalog_version", PERMISSION_CATALOG_VERSION}});
  });
}

Json getUserPermissionGroup(store::Database& db, const std::string& userId) {
  // The inner join gives no row when the user has no group or points at an id that is not on this
  // device, and both read as null.
  Json rows = db.query(
      "SELECT u.id AS userId, pg.id AS id, pg.permissions AS permissions FROM users u "
      "JOIN permission_groups pg ON pg.id = u.permission_group_id "
      "WHERE u.id = ? AND COALESCE(pg._deleted, 0) = 0",
      Json::array({userId}));
  if (rows.empty()) return nullptr;
  return parsedGroup(rows[0]);
}

Json getStorePermissionGroups(store::Database& db) {
  std::string sql =
      "SELECT id, store_id, name, based_on_role, is_default, permissions, created_at, updated_at "
      "FROM permission_groups WHERE COALESCE(_deleted, 0) = 0";
  Json params = Json::array();
  auto active = db.getActiveStoreId();
  // checkedGroupName takes its names from here, so this filter also decides which groups a new
  // name can clash with.
  if (active && !active->empty()) {
    sql += " AND store_id = ?";
    params.push_back(*active);
  }
  sql += " ORDER BY COALESCE(is_default, 0) DESC, name ASC";
  Json rows = db.query(sql, params);
  for (Json& row : rows) row = parsedGroup(row);
  return rows;
}

Json getPermissionGroup(store::Database& db, const std::string& groupId) {
  Json rows = db.query(
      "SELECT id, store_id, name, based_on_role, is_default, permissions FROM permission_groups "
      "WHERE id = ? AND COALESCE(_deleted, 0) = 0",
      Json::array({groupId}));
  return rows.empty() ? Json(nullptr) : parsedGroup(rows[0]);
}

void togglePermission(store::Database& db, const GroupEditor* editor, const std::string& groupId,
                      const std::string& key, bool on) {
  togglePermissions(db, editor, groupId, {key}, on);
}

void togglePermissions(store::Database& db, const GroupEditor* editor, const std::string& groupId,
                       const std::vector<std::string>& keys, bool on) {
  if (keys.empty()) return;
  // All keys are checked before the transaction opens, so one bad key stops the whole call, and it
  // is reported ahead of a missing group.
  for (const auto& key : keys) requireCatalogKey(key);
  db.withinTransaction([&] {
    Json group = requireGroup(db, groupId);
    std::vector<std::string> next = group["permissions"].get<std::vector<std::string>>();
    for (const auto& key : keys) {
      // Starting from [process_sales], turning on hold_sales twice gives [process_sales,
      // hold_sales]. Turning off a key that is not held changes nothing.
      if (on && !holds(next, key)) next.push_back(key);
      if (!on) next.erase(std::remove(next.begin(), next.end(), key), next.end());
    }
    // The finished list is judged as a whole before anything is written, so one refused key also
    // blocks the permitted ones.
    checkChange(editor, group, next);
    if (next != group["permissions"].get<std::vector<std::string>>()) writePermissions(db, groupId, next);
  });
}

namespace {

// A group's name as stored: trimmed, not blank, and not the name of another
// undeleted group of the store, compared ignoring case ("manager" clashes
// with the default "Manager").
std::string checkedGroupName(store::Database& db, const std::string& name, const std::string& ownId = "") {
  std::string clean = platform::trim(name);
  if (clean.empty()) throw FieldError(ErrorCode::InvalidArgument, "name", kGroupNameMissingMessage);
  // Only ASCII letters are folded, so names that differ in the case of an accented letter do not
  // clash.
  std::string wanted = platform::toLowerAscii(clean);
  for (const Json& group : getStorePermissionGroups(db)) {
    // A name that is not text reads as empty and cannot clash, since the wanted name is not blank
    // at this point.
    std::string other = group.value("name", Json("")).is_string() ? group["name"].get<std::string>() : "";
    if (group["id"] != ownId && platform::toLowerAscii(platform::trim(other)) == wanted)
      throw FieldError(ErrorCode::Conflict, "name",
                       "A group named \"" + other + "\" already exists. Choose another name.");
  }
  return clean;
}

}  // namespace

std::string createGroup(store::Database& db, const GroupEditor* editor, const std::string& name,
                        const std::string& basedOnRole) {
  // The name check and the insert share a transaction, so the name is checked against the same
  // state the row is added to.
  return db.withinTransaction([&] {
    std::string clean = checkedGroupName(db, name);
    if (!isBuiltInRole(basedOnRole)) throw Error(ErrorCode::InvalidArgument, "Unknown role \"" + basedOnRole + "\"");
    // The tier's keys, as far as the editor may hand them out.
    std::vector<std::string> keys;
    // Keys beyond the editor's scope are left out without an error, whereas copyGroup refuses
    // outright.
    for (const auto& key : defaultGroupPermissions(basedOnRole))
      if (!editor || canGrantPermission(editor->scope, key)) keys.push_back(key);
    return store::insert(db, "permission_groups",
                         Json{{"name", clean}, {"based_on_role", basedOnRole}, {"is_default", 0},
                              {"permissions", Json(keys).dump()}});
  });
}

std::string copyGroup(store::Database& db, const GroupEditor* editor, const std::string& sourceId,
                      const std::string& name) {
  return db.withinTransaction([&] {
    std::string clean = checkedGroupName(db, name);
    Json source = requireGroup(db, sourceId);
    std::vector<std::string> keys = source["permissions"].get<std::vector<std::string>>();
    if (editor)
      for (const auto& key : keys)
        if (!canGrantPermission(editor->scope, key)) throw Error(ErrorCode::PermissionDenied, kCannotGrantMessage);
    // The copy is custom even when its source is a default group, so it can be renamed and deleted
    // but not reverted.
    return store::insert(db, "permission_groups",
                         Json{{"name", clean},
                              {"based_on_role", source["based_on_role"]},
                              {"is_default", 0},
                              {"permissions", Json(keys).dump()}});
  });
}

void revertToDefault(store::Database& db, const GroupEditor* editor, const std::string& groupId) {
  db.withinTransaction([&] {
    Json group = requireGroup(db, groupId);
    if (!flagSet(group["is_default"]))
      throw Error(ErrorCode::InvalidArgument, "Only a default group can be reverted to its default permissions.");
    std::string role = group["based_on_role"].is_string() ? group["based_on_role"].get<std::string>() : "";
    std::vector<std::string> next = defaultGroupPermissions(role);
    // A revert counts as a change like any other: an editor who cannot grant a default key the
    // group has lost, or an extra key it has gained, is refused.
    checkChange(editor, group, next);
    writePermissions(db, groupId, next);
  });
}

void renameGroup(store::Database& db, const std::string& groupId, const std::string& name) {
  db.withinTransaction([&] {
    Json group = requireGroup(db, groupId);
    if (flagSet(group["is_default"]))
      throw Error(ErrorCode::InvalidArgument, "Cannot rename a default group - default groups are permanent.");
    // Passing the group's own id keeps it from clashing with itself.
    std::string clean = checkedGroupName(db, name, groupId);
    // Compared exactly, so a change of case alone is still written, while the same name again
    // writes nothing.
    if (group["name"] != clean) store::update(db, "permission_groups", groupId, Json{{"name", clean}});
  });
}

void deleteGroup(store::Database& db, const std::string& groupId) {
  db.withinTransaction([&] {
    Json group = getPermissionGroup(db, groupId);
    if (group.is_null()) throw Error(ErrorCode::NotFound, kGroupGone);
    if (flagSet(group["is_default"]))
      throw Error(ErrorCode::InvalidArgument, "Cannot delete a default group - default groups are permanent.");
    // A NULL is_active counts as active. Just users marked inactive may keep pointing at the
    // group, and getUserPermissionGroup then returns null for them.
    Json assigned = db.query(
        "SELECT COUNT(*) AS n FROM users WHERE permission_group_id = ? AND (is_active = 1 OR is_active IS NULL)",
        Json::array({groupId}));
    if (!assigned.empty() && assigned[0]["n"].get<int64_t>() > 0)
      throw Error(ErrorCode::Conflict, "Cannot delete a group with staff assigned - reassign them first.");
    store::softDelete(db, "permission_groups", groupId);
  });
}

}  // namespace kelvane::identity
