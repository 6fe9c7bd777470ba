/*
 * Compares each reading with the stored one before overwriting it.
 */
#include "sync/reconnect_trigger.h"

namespace kelvane::sync {

bool ReconnectTrigger::observe(bool online, const std::function<bool()>& hasCloudToken) {
  // An empty optional does not equal false, so a first online reading is no edge.
  bool cameBack = online && online_ == false;
  online_ = online;
  return cameBack && hasCloudToken && hasCloudToken();
}

}  // namespace kelvane::sync
