// Requested products; see the header.
#include "procurement/requested_products.h"
#include "procurement/row_values.h"

#include "inventory/store_scope.h"
#include "platform/text.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::procurement {
namespace {

using store::Json;



// `list` split at `separator`, each part trimmed.
std::vector<std::string> parts(const std::string& list, const std::string& separator) {
  // Walks the list by separator. For "a, b" with ", ", find stops at 1, "a" is kept and `from`
  // becomes 3; the next find fails, so the rest, "b", is taken and the loop ends. Empty parts are
  // dropped. The separator must not be empty, or `from` would never advance.
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t at = list.find(separator, from);
    std::string part = platform::trim(list.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (!part.empty()) out.push_back(part);
    if (at == std::string::npos) break;
    from = at + separator.size();
  }
  return out;
}

// `list` with `item` appended after `separator` unless a part already equals
// it (ignoring case when `foldCase`).
std::string appended(const std::string& list, const std::string& item, const std::string& separator, bool foldCase) {
  // An absent customer or note arrives here as an empty string and leaves the stored list as it
  // is.
  if (item.empty()) return list;
  for (const std::string& part : parts(list, separator))
    if (foldCase ? platform::toLowerAscii(part) == platform::toLowerAscii(item) : part == item) return list;
  // The old text is kept as written, not rebuilt from its trimmed parts. With folding, "Ann, Bob"
  // plus "ann" stays the same, while "Cy" gives "Ann, Bob, Cy".
  return list.empty() ? item : list + separator + item;
}

// Finds a live request of the store or throws NotFound, so a wrong id, another store's row and a
// deleted row look alike to the caller. Mark and delete call it inside their transaction, before
// they write.
Json requireRequest(store::Database& db, const std::string& storeId, const std::string& id) {
  Json rows = db.query("SELECT * FROM requested_products WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                           inventory::inActiveStoreSql(""),
                       Json::array({id, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, "Request not found");
  return rows[0];
}

}  // namespace

LoggedRequest logRequestedProduct(store::Database& db, const std::string& storeId, const RequestedProduct& request) {
  const std::string name = platform::trim(request.productName);
  if (name.empty()) throw FieldError(ErrorCode::InvalidArgument, "productName", "Product name is required");
  if (request.quantity < 1 || request.quantity > 1000000000)
    throw FieldError(ErrorCode::InvalidArgument, "quantity", "Quantity must be a whole number of at least 1");
  const std::string customer = request.customer ? platform::trim(*request.customer) : std::string();
  const std::string note = request.note ? platform::trim(*request.note) : std::string();
  // The lookup and the insert or update share one transaction, so the pending row that was found
  // is the one that gets changed.
  return db.transaction([&] {
    store::WriteOptions options = forStore(storeId);
    // Only pending rows match, so once a request is marked ordered, the next one for that product
    // starts a new row with a count of 1. If several rows match, the oldest takes the request.
    Json existing = db.query(
        "SELECT * FROM requested_products WHERE lower(trim(product_name)) = lower(?) AND status = 'pending' AND "
        "COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql("") + " ORDER BY created_at, rowid LIMIT 1",
        Json::array({name, storeId}));
    if (existing.empty()) {
      Json row{{"product_name", name},
               {"requested_by_customer", customer.empty() ? Json(nullptr) : Json(customer)},
               {"request_count", 1},
               {"quantity", request.quantity},
               {"notes", note.empty() ? Json(nullptr) : Json(note)},
               {"status", "pending"}};
      return LoggedRequest{store::insert(db, "requested_products", row, options), false};
    }
    const Json& row = existing[0];
    const std::string id = textOf(row["id"]);
    std::string customers = appended(textOf(row["requested_by_customer"]), customer, ", ", true);
    std::string notes = appended(textOf(row["notes"]), note, " | ", false);
    // A row with count 2 and quantity 5 that receives 3 more becomes count 3 and quantity 8. A
    // count that is not a number is taken as 1, for the request the row itself records. The
    // product name is not written, so the first spelling stays.
    store::update(db, "requested_products", id,
                  Json{{"request_count", (row["request_count"].is_number() ? row["request_count"].get<int64_t>() : 1) + 1},
                       {"quantity", (row["quantity"].is_number() ? row["quantity"].get<int64_t>() : 0) + request.quantity},
                       {"requested_by_customer", customers.empty() ? Json(nullptr) : Json(customers)},
                       {"notes", notes.empty() ? Json(nullptr) : Json(notes)}},
                  options);
    return LoggedRequest{id, true};
  });
}

Json getRequestedProducts(store::Database& db, const std::string& storeId, const std::string& status) {
  if (status != "pending" && status != "ordered" && status != "all")
    throw FieldError(ErrorCode::InvalidArgument, "status", "Status must be \"pending\", \"ordered\" or \"all\"");
  std::string sql = "SELECT * FROM requested_products WHERE COALESCE(_deleted, 0) = 0 AND " +
                    inventory::inActiveStoreSql("");
  Json params = Json::array({storeId});
  if (status != "all") {
    sql += " AND status = ?";
    // The store's placeholder comes earlier in the SQL, so the status has to be bound after it.
    params.push_back(status);
  }
  return db.query(sql + " ORDER BY request_count DESC, created_at DESC, rowid DESC", params);
}

void markRequestedProductAsOrdered(store::Database& db, const std::string& storeId, const std::string& id) {
  db.transaction([&] {
    // The current status is not tested: marking an ordered request again just writes the same
    // value.
    requireRequest(db, storeId, id);
    store::update(db, "requested_products", id, Json{{"status", "ordered"}}, forStore(storeId));
  });
}

void deleteRequestedProduct(store::Database& db, const std::string& storeId, const std::string& id) {
  db.transaction([&] {
    requireRequest(db, storeId, id);
    store::softDelete(db, "requested_products", id, forStore(storeId));
  });
}

}  // namespace kelvane::procurement
