// The store profile: the `stores` rows on this device, which of them is the
// active store, and changes to its settings.
//
// Active store resolution (resolveActiveStore):
//  1. The id is the signed-in user's `store_id`; a user without one (an
//     owner of several stores) uses the id kept under
//     "vossil_active_store_id".
//  2. The id goes to the database core as the active store.
//  3. The profile is read by id. Not found: a user bound to a store gets no
//     profile, anyone else the first store on the device; without an id the
//     first store is used.
//  4. A user not bound to a store whose loaded profile has another id takes
//     that id as the active one, and it is stored.
//  5. The available stores are every store on the device for a user without
//     a store, otherwise none.
//
// Writes go through the write path (store/write_path.h), so they are queued
// for sync and logged; their values pass settings/profile_fields.h first.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

// --- reads (deleted rows are never returned) ---
// The store `id`, or null.
Json getStoreById(store::Database& db, const std::string& id);
// The first store on the device (in the order rows arrived), or null.
Json getFirstStore(store::Database& db);
inline Json getStoreProfile(store::Database& db) { return getFirstStore(db); }
// Every store, in the order rows arrived.
Json getAllStores(store::Database& db);
// Every store as {id, name}, in the same order.
Json getLocalStores(store::Database& db);

// --- the active store ---
struct ActiveStore {
  std::optional<std::string> activeStoreId;
  Json profile = nullptr;                // the active store's row, or null
  Json availableStores = Json::array();  // {id, name} rows; empty for a user bound to a store
};

// True when `user` (a session user, or null) carries a non-empty store_id.
bool isBoundToStore(const Json& user);

// Runs the resolution above for `user` (the session user, or null before
// anyone signed in). Reads and may write device storage; sets the database
// core's active store.
ActiveStore resolveActiveStore(store::Database& db, const Json& user);

// What every screen reads of the active store: `storeProfile`, `settings`
// (profile_fields.h effectiveSettings), `activeStoreId`, `availableStores`,
// `storeType` ("pharmacy" without a profile), `theme`, `isInitialized`,
// `vatPercentage`, `currency`, `terminology`, `usesPrescriptions`, and
// `slugLockedUntil` ("d MMM yyyy" while the storefront address may not
// change yet at `nowMs`, else null).
Json storeContextView(ActiveStore active, int64_t nowMs);

// Makes `storeId` the active store in the database core and device storage
// and clears the point-of-sale cart kept in device storage (other drafts
// stay). Refuses a store not on the device (not_found, "Store not found") and
// a user bound to another store (permission_denied). Returns the new
// resolution.
ActiveStore switchStore(store::Database& db, const Json& user, const std::string& storeId);

// --- changes ---
// Checks `changes` (profile_fields.h validateProfileChanges) and writes them
// to store `storeId` through the write path. Throws not_found ("Store not
// found") for a store not on the device, invalid_argument for a refused
// value; writes nothing in either case. An empty change set writes nothing.
void updateStore(store::Database& db, const std::string& storeId, const Json& changes);

// updateStore on the active store. Without a loaded profile nothing is
// written: it logs "[StoreContext] updateStoreProfile called with no
// storeProfile loaded - write skipped:" and throws not_found, so the screen
// does not report a save that never happened.
void updateActiveStore(store::Database& db, const Json& changes);

inline constexpr const char* kNoProfileMessage = "No store profile is loaded on this device.";

}  // namespace kelvane::settings
