// The store profile: reads, active store resolution, switching and changes;
// see store_profile.h.
#include "settings/store_profile.h"

#include "platform/log.h"
#include "settings/profile_fields.h"
#include "settings/terminology.h"
#include "store/error.h"
#include "store/preferences.h"
#include "store/write_path.h"

namespace kelvane::settings {
namespace prefs = store::preferences;
namespace {

// Reads store rows, settles which store is active, and passes setting changes on to the write
// path. The active id lives in two places, the database core and device storage, and
// resolveActiveStore brings the core in line with the user or the stored id. switchStore sets both
// and then resolves again, while updateActiveStore trusts the id in the core, so a resolution or
// switch has to come first. The reads share this query, which treats a NULL _deleted as live and
// ends inside its WHERE clause so that callers can append conditions or an order.
constexpr const char* kLiveStores = "SELECT * FROM stores WHERE COALESCE(_deleted, 0) = 0";

// Moves the row out: a store row carries every setting and may carry a
// logo of a megabyte, and every screen reads it.
Json firstOrNull(Json rows) { return rows.empty() ? Json(nullptr) : std::move(rows[0]); }

// A null user, a missing or non-string store_id and an empty one all give nullopt, so the callers
// have a single test for an unbound user.
std::optional<std::string> userStoreId(const Json& user) {
  if (!user.is_object()) return std::nullopt;
  auto it = user.find("store_id");
  if (it == user.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> idOf(const Json& row) {
  if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) return std::nullopt;
  return row["id"].get<std::string>();
}

}  // namespace

Json getStoreById(store::Database& db, const std::string& id) {
  return firstOrNull(db.query(std::string(kLiveStores) + " AND id = ?", Json::array({id})));
}

Json getFirstStore(store::Database& db) {
  return firstOrNull(db.query(std::string(kLiveStores) + " ORDER BY rowid LIMIT 1"));
}

Json getAllStores(store::Database& db) { return db.query(std::string(kLiveStores) + " ORDER BY rowid"); }

Json getLocalStores(store::Database& db) {
  return db.query("SELECT id, name FROM stores WHERE COALESCE(_deleted, 0) = 0 ORDER BY rowid");
}

bool isBoundToStore(const Json& user) { return userStoreId(user).has_value(); }

ActiveStore resolveActiveStore(store::Database& db, const Json& user) {
  auto& local = db.ports().localStorage;
  std::optional<std::string> bound = userStoreId(user);
  ActiveStore out;
  out.activeStoreId = bound ? bound : prefs::getStoredActiveStoreId(local);
  if (out.activeStoreId && out.activeStoreId->empty()) out.activeStoreId.reset();
  // Set before the profile is read, so a bound user whose store has not reached this device still
  // has that id active, with a null profile.
  db.setActiveStoreId(out.activeStoreId);

  if (out.activeStoreId) {
    out.profile = getStoreById(db, *out.activeStoreId);
    if (out.profile.is_null() && !bound) out.profile = getFirstStore(db);
  } else {
    out.profile = getFirstStore(db);
  }

  std::optional<std::string> loaded = idOf(out.profile);
  // Covers both an unknown stored id and no id at all, since a value compares unequal to nullopt.
  // With "store-gone" stored and "store-a" first on the device, all three places become "store-a".
  // With no stores, loaded is empty and the stored id is kept.
  if (!bound && loaded && loaded != out.activeStoreId) {
    out.activeStoreId = loaded;
    prefs::setStoredActiveStoreId(local, *loaded);
    db.setActiveStoreId(loaded);
  }
  out.availableStores = bound ? Json::array() : getLocalStores(db);
  return out;
}

Json storeContextView(ActiveStore active, int64_t nowMs) {
  Json settings = effectiveSettings(active.profile);
  std::string type = settings["store_type"];
  // value() throws on anything but an object, and the profile may be null, hence the check first.
  auto slugAllowedAt = nextSlugChangeAllowedAt(active.profile.is_object()
                                                   ? active.profile.value("store_slug_changed_at", Json())
                                                   : Json());
  // The comparison is strict, so the lock is already off at the exact moment the change becomes
  // allowed.
  Json slugLockedUntil =
      slugAllowedAt && nowMs < *slugAllowedAt ? Json(formatDayMonthYear(*slugAllowedAt)) : Json();
  // Filled key by key with moves: an initializer list would copy the row and
  // the settings once more on every screen's read.
  Json view = Json::object();
  view["theme"] = settings["theme"];
  view["isInitialized"] = settings["is_initialized"] == 1;
  view["vatPercentage"] = settings["vat_percentage"];
  view["currency"] = settings["currency"];
  // The order matters from here on: the profile, settings and type are moved only after their last
  // use above, and type still has to serve the terminology and prescription lookups.
  view["storeProfile"] = std::move(active.profile);
  view["settings"] = std::move(settings);
  view["activeStoreId"] = active.activeStoreId ? Json(*active.activeStoreId) : Json();
  view["availableStores"] = std::move(active.availableStores);
  view["terminology"] = terminologyFor(type);
  view["usesPrescriptions"] = usesPrescriptions(type);
  view["storeType"] = std::move(type);
  view["slugLockedUntil"] = std::move(slugLockedUntil);
  return view;
}

ActiveStore switchStore(store::Database& db, const Json& user, const std::string& storeId) {
  std::optional<std::string> bound = userStoreId(user);
  // Tested before the lookup, so a bound user asking for any other store gets this error whether
  // or not that store exists. Both checks come before the first write, so a refused switch changes
  // nothing.
  if (bound && *bound != storeId)
    throw Error(ErrorCode::PermissionDenied, "Your account belongs to another store; it cannot switch stores.");
  if (getStoreById(db, storeId).is_null()) throw Error(ErrorCode::NotFound, "Store not found");

  auto& local = db.ports().localStorage;
  db.setActiveStoreId(storeId);
  prefs::setStoredActiveStoreId(local, storeId);
  // The cart belongs to the store it was rung up in; stock-count and
  // adjustment drafts are kept per store in the database and wait there.
  prefs::removeKey(local, prefs::StorageKeys::posCart);
  return resolveActiveStore(db, user);
}

void updateStore(store::Database& db, const std::string& storeId, const Json& changes) {
  store::assertWritable(db);
  // The row is read, checked and written in one transaction, so the changes are validated against
  // the same row they update.
  db.withinTransaction([&] {
    Json current = getStoreById(db, storeId);
    if (current.is_null()) throw Error(ErrorCode::NotFound, "Store not found");
    Json columns = validateProfileChanges(changes, current, db.ports().clock.nowMs());
    // Leaves the lambda only; the transaction still ends normally.
    if (columns.empty()) return;
    store::update(db, "stores", storeId, columns);
  });
}

void updateActiveStore(store::Database& db, const Json& changes) {
  std::optional<std::string> active = db.getActiveStoreId();
  if (!active || getStoreById(db, *active).is_null()) {
    // The keys only: a logo alone is a megabyte of text.
    std::string keys;
    // nlohmann::json keeps object keys sorted, so changes to theme and name are logged as "name,
    // theme".
    if (changes.is_object())
      for (auto it = changes.begin(); it != changes.end(); ++it) keys += (keys.empty() ? "" : ", ") + it.key();
    log::warn("[StoreContext] updateStoreProfile called with no storeProfile loaded - write skipped: " + keys);
    throw Error(ErrorCode::NotFound, kNoProfileMessage);
  }
  updateStore(db, *active, changes);
}

}  // namespace kelvane::settings
