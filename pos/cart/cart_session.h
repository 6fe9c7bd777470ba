// One cart command from start to answer: the active store, its settings, the
// user's right to see stock figures and the stored cart are read; the cart is
// reconciled with the catalogue and the store settings; the operation runs
// through the editor; and the cart is saved once, only when it changed.
// Catalogue reads are remembered for the length of the command, so a line is
// looked up once however many rules ask about it.
//
// One session at a time per process: a session holds the cart lock from
// construction to destruction, so two commands arriving together (the
// window and the loopback server) cannot both read the same cart and each
// save their own change over the other's. Lock order: the cart lock, then
// the database lock, never the reverse.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "pos/cart/cart.h"
#include "store/database.h"

namespace kelvane::pos {

class CartSession {
 public:
  // `canSeeQuantities`: whether the signed-in user holds
  // view_stock_quantities, which decides how stock refusals are worded (the
  // caller asks identity; pos/ sits below it). Throws Error(unavailable, "No
  // store is active on this device") without an active store.
  CartSession(store::Database& db, bool canSeeQuantities);
  CartSession(const CartSession&) = delete;
  CartSession& operator=(const CartSession&) = delete;

  CartEditor& editor() { return editor_; }
  CartState& state() { return state_; }
  const CartEnvironment& environment() const { return env_; }
  const std::string& storeId() const { return storeId_; }
  store::Database& db() { return db_; }

  // Saves the cart when it differs from what was stored (throws
  // Error(unavailable, kCartNotSavedMessage) when storage refuses) and
  // answers cartView plus `notices` [{level, message, action?}].
  Json finish();

 private:
  std::unique_lock<std::mutex> lock_;
  store::Database& db_;
  std::string storeId_;
  std::map<std::string, Json> products_;
  std::map<std::string, Json> services_;
  CartEnvironment env_;
  CartState stored_;
  CartState state_;
  CartEditor editor_;
};

}  // namespace kelvane::pos
