// The cart of this device: its lines, discount, reward redemption and
// reseller mode, kept as one JSON record under the device-storage key
// "pos-cart-storage" so that a restart or a crash keeps the basket.
//
// The record is {"state": {cart, discount, discountType, redeemedOption,
// isResellerSale, markupType, removedLine}, "version": 0, "storeId": <the
// store it was rung up in>}. Sign-out, another user's sign-in and a store
// change remove the key (identity/session.cpp, settings/store_profile.cpp),
// which is exactly clearing the cart's storage: the next read is an empty
// cart with "fixed" discounts. A record of another store reads as empty too,
// in case one of those removals failed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/ports.h"

namespace kelvane::pos {

using Json = nlohmann::json;

struct CartState {
  Json cart = Json::array();  // the lines, in order of addition
  double discount = 0;
  std::string discountType = "fixed";
  Json redeemedOption = nullptr;  // {id, label, pointsCost, discountValue} or null
  bool isResellerSale = false;
  Json markupType = nullptr;  // null, "reseller" or "store"
  // The last line removed, which "Undo" puts back.
  Json removedLine = nullptr;

  bool operator==(const CartState&) const = default;
};

// The stored cart of `storeId`. An absent, unreadable or other store's
// record is an empty cart (an unreadable one is logged); lines that are not
// objects with a text id, a whole quantity of at least 1 and finite prices
// are dropped and logged.
CartState loadCart(platform::KeyValueStorage& local, const std::string& storeId);

inline constexpr const char* kCartNotSavedMessage =
    "The cart could not be saved on this device, so the change was not made. Try again; if this keeps happening, "
    "ask your admin to check the device's storage.";

// Writes the record. Throws Error(unavailable, kCartNotSavedMessage) when
// storage refuses it, so a change a restart would lose is never answered as
// made.
void saveCart(platform::KeyValueStorage& local, const std::string& storeId, const CartState& state);

// The state under its field names (without the undo slot).
Json cartStateJson(const CartState& state);

}  // namespace kelvane::pos
