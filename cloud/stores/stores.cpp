// Store rows and the store endpoints; see stores.h.
#include "cloud/stores/stores.h"

#include <array>

#include "cloud/auth/tokens.h"
#include "cloud/http/fields.h"
#include "cloud/stores/slugs.h"
#include "platform/text.h"
#include "platform/time_text.h"

namespace kelvane::cloud::stores {
namespace {

// The match is on lower-case text, so storeTypeField lowers its input first. Its refusal message
// spells out the same five names by hand; change both together.
constexpr std::array<const char*, 5> kStoreTypes = {"pharmacy", "grocery", "supermarket", "general", "retail"};
constexpr const char* kSlugTakenMessage = "That Store URL Slug is already taken. Please choose another.";
// Shared by the SELECTs that feed storeView. A column missing here would not fail there, it would
// come out as null.
constexpr const char* kColumns = "id, name, location, address, phone, email, store_type, store_slug, created_at, updated_at";

// Absent and empty text both become SQL NULL, so a cleared field and one never given look the same
// in the row.
Json textOrNull(const std::optional<std::string>& s) { return s && !s->empty() ? Json(*s) : Json(); }

// Only live rows count, which is what frees the slug of a deleted store. putStore passes the
// store's own id as exceptStoreId, so sending a slug the store already has is not a clash.
bool slugTaken(db::Session& c, const std::string& slug, const std::string& exceptStoreId) {
  return !c.query("SELECT 1 FROM stores WHERE store_slug = ? AND deleted_at IS NULL AND id <> ?",
                   {slug, exceptStoreId})
              .empty();
}

// The caller's live store `id`, or 404.
Json ownStore(db::Session& c, const std::string& accountId, const std::string& id) {
  // The account is part of the WHERE clause, so a foreign id, a deleted one and an unknown one all
  // give no rows and the same 404.
  Json rows = c.query(std::string("SELECT ") + kColumns + " FROM stores WHERE id = ? AND account_id = ? AND deleted_at IS NULL",
                       {id, accountId});
  if (rows.empty()) throw http::notFound("Store not found.");
  return rows[0];
}

}  // namespace

bool isStoreType(const std::string& type) {
  for (const char* t : kStoreTypes)
    if (type == t) return true;
  return false;
}

// Serves both POST and PUT. "GENERAL" is lowered and accepted as "general"; an empty value gives
// the default, so a PUT that sends store_type as "" sets the store back to pharmacy.
std::string storeTypeField(const Json& body, const std::string& key) {
  auto type = http::optionalText(body, key, "store type");
  if (!type || type->empty()) return "pharmacy";
  std::string lowered = platform::toLowerAscii(*type);
  if (!isStoreType(lowered))
    throw http::unprocessable("The store type must be one of: pharmacy, grocery, supermarket, general, retail.");
  return lowered;
}

Json storeView(const Json& row) {
  Json out = Json::object();
  for (const char* key : {"id", "name", "location", "address", "phone", "email", "store_type", "store_slug", "created_at",
                          "updated_at"})
    out[key] = row.contains(key) ? row[key] : Json();
  return out;
}

Json createStore(db::Session& conn, Services& services, const std::string& accountId, const NewStore& store) {
  std::string slug;
  // Each round draws a new 4-character suffix out of 36^4 = 1,679,616 for the same base name. The
  // loop ends at the first free candidate, or after eight taken ones with slug still empty.
  for (int attempt = 0; attempt < 8 && slug.empty(); ++attempt) {
    std::string candidate = proposeSlug(store.name, services.random);
    if (!slugTaken(conn, candidate, "")) slug = candidate;
  }
  if (slug.empty()) throw std::runtime_error("no free storefront slug after 8 attempts");
  std::string id = auth::newUuid(services.random);
  std::string now = platform::toIsoUtc(services.clock.nowMs());
  // created_seq is one above the highest in the table, deleted rows included, starting at 1. It
  // orders stores whose created_at is equal. Reading the maximum and inserting belong in the
  // caller's transaction, along with the slug check above.
  conn.exec(
      "INSERT INTO stores (id, account_id, name, store_slug, location, address, phone, email, store_type, created_at, "
      "updated_at, created_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
      " (SELECT COALESCE(MAX(created_seq), 0) + 1 FROM stores))",
      {id, accountId, store.name, slug, textOrNull(store.location), textOrNull(store.address),
                   textOrNull(store.phone), textOrNull(store.email), store.storeType, now, now});
  // The store_id IS NULL condition leaves an existing home store alone; only an account without
  // one gets this store.
  conn.exec("UPDATE accounts SET store_id = ? WHERE id = ? AND store_id IS NULL", {id, accountId});
  return storeView(conn.query(std::string("SELECT ") + kColumns + " FROM stores WHERE id = ?", {id})[0]);
}

http::Response getStores(Call& call, Services& services) {
  Json rows = services.db.read([&](db::Session& c) {
    return c.query(std::string("SELECT ") + kColumns +
                        " FROM stores WHERE account_id = ? AND deleted_at IS NULL ORDER BY created_at, created_seq",
                    {call.who().accountId});
  });
  Json out = Json::array();
  for (const Json& row : rows) out.push_back(storeView(row));
  return http::jsonResponse(200, out);
}

http::Response postStore(Call& call, Services& services) {
  NewStore store;
  store.name = http::requiredText(call.body, "name", "name");
  store.storeType = storeTypeField(call.body, "store_type");
  store.location = http::optionalText(call.body, "location", "location");
  store.address = http::optionalText(call.body, "address", "address");
  store.phone = http::optionalText(call.body, "phone", "phone");
  store.email = http::optionalText(call.body, "email", "email");
  Json created = services.db.transaction(
      [&](db::Session& c) { return createStore(c, services, call.who().accountId, store); });
  return http::jsonResponse(201, created);
}

// A field is changed only when its key is in the body: an absent key leaves the column as it is,
// while an empty location, address, phone or email clears it to null.
http::Response putStore(Call& call, Services& services) {
  const std::string id = call.param("id");
  const Json& body = call.body;
  // Read and check every field before touching the row.
  std::vector<std::pair<std::string, Json>> changes;
  if (body.contains("name")) changes.emplace_back("name", http::requiredText(body, "name", "name"));
  for (const char* key : {"location", "address", "phone", "email"})
    if (body.contains(key)) changes.emplace_back(key, textOrNull(http::optionalText(body, key, key)));
  if (body.contains("store_type")) changes.emplace_back("store_type", storeTypeField(body, "store_type"));
  // Three states: unset when the body has no store_slug, empty when nothing is left after
  // normalising (the column becomes null, no clash check), otherwise the text to check.
  std::optional<std::string> slug;
  if (body.contains("store_slug")) {
    slug = normaliseSlug(http::optionalText(body, "store_slug", "store slug").value_or(""));
    changes.emplace_back("store_slug", slug->empty() ? Json() : Json(*slug));
  }

  Json updated = services.db.transaction([&](db::Session& c) {
    ownStore(c, call.who().accountId, id);
    if (slug && !slug->empty() && slugTaken(c, *slug, id)) throw http::unprocessable(kSlugTakenMessage, "slug_taken");
    std::string now = platform::toIsoUtc(services.clock.nowMs());
    // Column names come from the fixed list above, never from the body.
    for (const auto& [column, value] : changes)
      c.exec("UPDATE stores SET " + column + " = ?, updated_at = ? WHERE id = ?", {value, now, id});
    return storeView(ownStore(c, call.who().accountId, id));
  });
  return http::jsonResponse(200, updated);
}

http::Response deleteStore(Call& call, Services& services) {
  const std::string id = call.param("id");
  const std::string& accountId = call.who().accountId;
  services.db.transaction([&](db::Session& c) {
    ownStore(c, accountId, id);
    std::string now = platform::toIsoUtc(services.clock.nowMs());
    c.exec("UPDATE stores SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, id});
    // Must follow the UPDATE above: the subquery skips deleted rows, so it could otherwise pick
    // this store again. The last condition limits the move to an account whose home was this
    // store. With no store left the subquery yields NULL, and the account's next createStore fills
    // it.
    c.exec(
        "UPDATE accounts SET store_id = (SELECT id FROM stores WHERE account_id = ? AND deleted_at IS NULL "
        "ORDER BY created_at, created_seq LIMIT 1), updated_at = ? WHERE id = ? AND store_id = ?",
        {accountId, now, accountId, id});
  });
  return http::jsonResponse(200, Json{{"message", "Store removed."}});
}

http::Response getCheckSlug(Call& call, Services& services) {
  std::string raw = platform::trim(call.request.queryValue("slug").value_or(""));
  if (raw.empty()) throw http::unprocessable("The slug field is required.");
  std::string slug = normaliseSlug(raw);
  if (slug.empty()) throw http::unprocessable("The slug must contain letters or numbers.");
  std::string ignoreId = platform::trim(call.request.queryValue("ignore_id").value_or(""));
  // The answer holds only for the moment of the read; putStore checks again inside its own
  // transaction.
  bool available = services.db.read([&](db::Session& c) {
    // Only the caller's own store may be ignored: naming another account's
    // store must not make its slug look free.
    Json holder = c.query("SELECT id, account_id FROM stores WHERE store_slug = ? AND deleted_at IS NULL", {slug});
    if (holder.empty()) return true;
    return holder[0]["id"] == ignoreId && holder[0]["account_id"] == call.who().accountId;
  });
  return http::jsonResponse(200, Json{{"available", available}, {"slug", slug}});
}

}  // namespace kelvane::cloud::stores
