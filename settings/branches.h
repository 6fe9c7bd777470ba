// Branches: the stores of the cloud account, managed from any of its tills,
// and the fleet overview across them. Every call goes to the cloud
// (settings/cloud_access.h); the device's own store list changes only when
// the active store's details are edited here (its name, location, address,
// phone and type are written to the local profile at once) or when the next
// sync pulls the account's stores.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "settings/cloud_access.h"
#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

// The store form: name (required), location, address, phone, store_type
// (one of the five types; "pharmacy" when blank).
struct BranchForm {
  std::string name, location, address, phone, storeType = "pharmacy";
};
// Reads and checks a form from {name, location, address, phone, store_type}:
// "Store name is required" for a blank name; an unknown type is refused.
BranchForm branchFormFrom(const Json& fields);

// GET /stores: the account's stores (id, name, location, address, phone,
// store_type, ...). Failure text "Failed to load stores".
Json listBranches(const CloudAccess& cloud);

// POST /stores. Returns the created store. Failure text "Failed to save store".
Json createBranch(const CloudAccess& cloud, const BranchForm& form);

// PUT /stores/<id>; when `id` is the active store and its row is on the
// device, its name, location, address, phone and store_type are then
// written to the local profile through the write path. Returns the store as
// the cloud answered. Failure text "Failed to save store".
Json updateBranch(store::Database& db, const CloudAccess& cloud, const std::string& id, const BranchForm& form);

// DELETE /stores/<id>. Refuses the store this device operates (conflict,
// "Cannot delete the store this device is currently operating") before
// calling. Failure text "Failed to remove store".
void deleteBranch(store::Database& db, const CloudAccess& cloud, const std::string& id);

// GET /dashboard/stats as {stats, stores, online}: `stats` as the cloud sent
// it (total_sales {value, growth}, stores_count, last_sync, inventory_value
// {value}, customers {value, growth}), `stores` rows {id, name, status
// ("unknown" when absent), lastSync, sales}, and `online` false when the
// last sync reads "Never". No answer: "Failed to load fleet overview - check
// your connection."
Json fleetOverview(const CloudAccess& cloud);

// POST /dashboard/send-summary: the answer's message, or "Summary sent
// successfully!".
std::string sendDailySummary(const CloudAccess& cloud);

}  // namespace kelvane::settings
