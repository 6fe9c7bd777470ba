/*
 * Runs one cart command: the constructor takes the process-wide lock, loads the settings and
 * stored cart, and reconciles. The caller then works through the editor, whose changes land in
 * state_, and calls finish last. Without finish nothing is saved and no answer is built.
 */
#include "pos/cart/cart_session.h"

#include "store/error.h"

namespace kelvane::pos {
namespace {

std::string activeStore(store::Database& db) {
  auto store = db.getActiveStoreId();
  if (!store) throw Error(ErrorCode::Unavailable, "No store is active on this device");
  return *store;
}

std::mutex& cartMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

}  // namespace

// lock_ is declared first, so it is held before the cart is read and released after the other
// members are gone.
CartSession::CartSession(store::Database& db, bool canSeeQuantities) : lock_(cartMutex()), db_(db), storeId_(activeStore(db)), editor_(state_, env_) {
  env_.settings = readTillSettings(db_, storeId_);
  env_.canSeeQuantities = canSeeQuantities;
  env_.product = [this](const std::string& id) {
    auto it = products_.find(id);
    if (it == products_.end()) it = products_.emplace(id, saleScreenProduct(db_, storeId_, id)).first;
    return it->second;
  };
  env_.service = [this](const std::string& id) {
    auto it = services_.find(id);
    if (it == services_.end()) it = services_.emplace(id, catalogueService(db_, storeId_, id)).first;
    return it->second;
  };
  stored_ = loadCart(db_.ports().localStorage, storeId_);
  // stored_ keeps the cart as it was before reconciling, so changes made by reconcile alone also
  // make finish save.
  state_ = stored_;
  editor_.reconcile();
}

Json CartSession::finish() {
  if (!(state_ == stored_)) {
    saveCart(db_.ports().localStorage, storeId_, state_);
    stored_ = state_;
  }
  Json view = cartView(state_, env_);
  Json notices = Json::array();
  for (const Notice& n : editor_.notices()) {
    Json item{{"level", n.level}, {"message", n.message}};
    if (!n.action.empty()) item["action"] = n.action;
    notices.push_back(std::move(item));
  }
  view["notices"] = std::move(notices);
  return view;
}

}  // namespace kelvane::pos
