// Stores of an account: the cloud's record of each store location (name,
// location, address, phone, e-mail, store type, storefront slug). Every
// operation sees only the caller's own stores; another account's store
// answers exactly like a missing one. Deleting marks the row deleted (sync
// history still names it) and frees its slug.
#pragma once

#include <optional>
#include <string>

#include "cloud/service.h"

namespace kelvane::cloud::stores {

// "pharmacy", "grocery", "supermarket", "general", "retail".
bool isStoreType(const std::string& type);

// The store type of a body field: "pharmacy" when absent or empty; 422
// "The store type must be one of: pharmacy, grocery, supermarket, general,
// retail." otherwise.
std::string storeTypeField(const Json& body, const std::string& key);

struct NewStore {
  std::string name;
  std::string storeType = "pharmacy";
  std::optional<std::string> location, address, phone, email;
};

// Inserts a store for the account with a fresh unique slug and, when the
// account has no home store yet, makes it the home store. Returns the row as
// storeView shows it. REQUIRES: inside services.db.transaction().
Json createStore(db::Session& conn, Services& services, const std::string& accountId, const NewStore& store);

// The answer form of a stores row: id, name, location, address, phone,
// email, store_type, store_slug, created_at, updated_at.
Json storeView(const Json& row);

// GET /stores: the account's stores, oldest first.
http::Response getStores(Call& call, Services& services);
// POST /stores: name (required), location, address, phone, email,
// store_type. 201 with the new store.
http::Response postStore(Call& call, Services& services);
// PUT /stores/{id}: changes the fields present in the body (also
// store_slug, refused with 422 slug_taken when another store holds it).
http::Response putStore(Call& call, Services& services);
// DELETE /stores/{id}: marks the store deleted; the account's home store
// moves to its oldest remaining store.
http::Response deleteStore(Call& call, Services& services);
// GET /stores/check-slug?slug=&ignore_id=: `available` and the normalised
// `slug`. ignore_id lets the caller's own store keep its slug.
http::Response getCheckSlug(Call& call, Services& services);

}  // namespace kelvane::cloud::stores
