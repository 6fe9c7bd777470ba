// Held sales: a cart parked in the local database (so it survives restarts
// and syncs like any row) to serve another customer, listed, recalled into
// the cart against today's catalogue, or discarded.
//
// Lifecycle of a held row:
//   (cart) --holdTransaction--> held --recallHeldTransaction--> (cart), row removed
//                                    --deleteHeldTransaction--> row removed
// Both removals are the write path's hard delete, which queues a delete for
// the cloud. Nothing expires a held sale.
//
// Ordering against the cart's storage, so that a failure loses nothing:
// holding writes the row first and empties the cart after (a cart that cannot
// be emptied removes the row again); recalling writes the cart first and
// removes the row after (a row that cannot be removed puts the old cart
// back).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pos/cart/cart_session.h"

namespace kelvane::pos {

inline constexpr const char* kWalkInCustomer = "Walk-in Customer";

// The store's held sales, newest first: the stored fields with `items` (the
// held lines; [] when unreadable) in place of items_json, `item_count` and
// `subtotal` of those lines, and `customer_name` "Walk-in Customer" when empty.
nlohmann::json getHeldTransactions(store::Database& db, const std::string& storeId);
int64_t getHeldTransactionCount(store::Database& db, const std::string& storeId);

// Parks the cart: one held row (an applied reward is held as a plain fixed
// discount of its value, the reward itself dropped), then the cart emptied
// (clearCart). Answers {id, cart view, notices: "Transaction held
// successfully"}. Refuses an empty cart (conflict, "The cart is empty") and a
// customer of the wrong store (requireStoreCustomer); a failure to write
// gives Error(unavailable, "Failed to hold transaction") with the cart as it was.
nlohmann::json holdTransaction(CartSession& session, const std::optional<std::string>& customerId,
                               const std::optional<std::string>& notes);

// What rebuilding held lines against the current catalogue found.
struct RebuiltLines {
  nlohmann::json lines = nlohmann::json::array();
  int64_t dropped = 0;            // product lines whose product is gone
  bool productPriceChanged = false;
  bool servicePriceChanged = false;
  bool serviceMissing = false;    // a held service gone or inactive
};
// Services keep their agreed price; products of a reseller sale and spot
// lines keep their price adjustment over the current price; other products
// take the current price. Pure over the environment's lookups.
RebuiltLines rebuildHeldLines(const nlohmann::json& heldLines, bool resellerSale, const CartEnvironment& env);

// Recalls held sale `heldId` into the cart. A non-empty cart is replaced
// only when `replaceCart` is set; otherwise refused with Error(conflict,
// "Your current cart has <n> item(s) that will be discarded."). Answers the
// cart view with `customerId` (the held customer when still a customer of
// the store, else null) and the recall notices. Refuses an unknown id
// (not_found, "Held transaction not found"); unreadable held lines or a
// failure to write give Error(unavailable, "Failed to recall transaction")
// with the held row and the cart as they were.
nlohmann::json recallHeldTransaction(CartSession& session, const std::string& heldId, bool replaceCart);

// Hard-deletes held sale `heldId` of the store. Refuses an unknown id
// (not_found, "Held transaction not found").
void deleteHeldTransaction(store::Database& db, const std::string& storeId, const std::string& heldId);

}  // namespace kelvane::pos
