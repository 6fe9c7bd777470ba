// The guarded cloud call of the settings screens; see cloud_access.h.
#include "settings/cloud_access.h"

#include "platform/log.h"
#include "store/error.h"
#include "sync/cloud_error.h"

namespace kelvane::settings {
namespace {

// The client's own text for an answer that carried no message.
bool isGenericHttpMessage(const std::string& message) { return message.rfind("HTTP error! status:", 0) == 0; }

}  // namespace

Json callCloud(const CloudAccess& cloud, const CloudTexts& texts, const std::function<Json(sync::ApiClient&)>& call) {
  if (cloud.client == nullptr || !cloud.online) throw Error(ErrorCode::Unavailable, texts.noAnswer);
  if (!cloud.client->getToken()) throw Error(ErrorCode::Unauthenticated, kNotLinkedMessage);
  try {
    return call(*cloud.client);
  } catch (const sync::CloudError& e) {
    if (!e.hasStatus()) {
      log::warn(std::string("[Settings] cloud call got no answer: ") + e.what());
      throw Error(ErrorCode::Unavailable, texts.noAnswer);
    }
    std::string message = e.what();
    if (message.empty() || isGenericHttpMessage(message)) message = texts.failure;
    throw Error(e.code(), message);
  }
}

}  // namespace kelvane::settings
