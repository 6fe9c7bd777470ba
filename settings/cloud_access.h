// How the settings screens reach the cloud: one guarded call that turns the
// cloud's failures into the texts those screens show. A device without a
// cloud client or offline, and a call that got no answer, fail with a clear
// "connection" message; a device without a cloud token is told it is not
// linked; an answered refusal keeps the server's message (or the screen's
// own failure text when the server sent none). Local data is never touched
// by a failed call.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/api_client.h"

namespace kelvane::settings {

using Json = nlohmann::json;

inline constexpr const char* kOfflineMessage =
    "This needs an internet connection. Check your connection and try again.";
inline constexpr const char* kNotLinkedMessage = "This device is not linked to Kelvane Cloud.";

struct CloudAccess {
  sync::ApiClient* client = nullptr;  // none: the program has no cloud client
  bool online = true;
};

// The texts of one screen's call: `failure` for an answered refusal without
// a message of its own, `noAnswer` when the cloud could not be reached
// (defaults to kOfflineMessage).
struct CloudTexts {
  std::string failure;
  std::string noAnswer = kOfflineMessage;
};

// Runs `call` with the client. Throws Error(unavailable, texts.noAnswer)
// without a client, offline or when no answer came; Error(unauthenticated,
// kNotLinkedMessage) without a cloud token; and an Error with the status's
// code and the server's message (else texts.failure) for an answered failure.
Json callCloud(const CloudAccess& cloud, const CloudTexts& texts, const std::function<Json(sync::ApiClient&)>& call);

}  // namespace kelvane::settings
