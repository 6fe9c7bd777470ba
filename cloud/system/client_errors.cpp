// The client_errors table; see client_errors.h. The report's text is stored,
// never written to the service's log.
#include "cloud/system/client_errors.h"

#include "platform/time_text.h"

namespace kelvane::cloud::sys {
namespace {

// A string field as text, any other JSON value as its JSON text, absent or null as null.
Json textField(const Json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return Json();
  return found->is_string() ? *found : Json(found->dump());
}

}  // namespace

http::Response postClientError(Call& call, Services& services) {
  const Json& body = call.body;
  Json status;
  if (body.contains("status") && body["status"].is_number_integer()) status = body["status"];
  Json deviceId = textField(body, "deviceId");
  if (deviceId.is_null() && !call.request.header("X-Device-Id").empty()) deviceId = call.request.header("X-Device-Id");
  Json details = body.contains("details") && !body["details"].is_null() ? Json(body["details"].dump()) : Json();
  Json accountId = call.principal ? Json(call.principal->accountId) : Json();
  std::string userAgent = call.request.header("User-Agent");
  services.db.transaction([&](db::Connection& c) {
    c.run(
        "INSERT INTO client_errors (account_id, device_id, method, url, status, message, details, user_agent, "
        "ip_address, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({accountId, deviceId, textField(body, "method"), textField(body, "url"), status,
                     textField(body, "message"), details, userAgent.empty() ? Json() : Json(userAgent),
                     call.request.remoteAddress.empty() ? Json() : Json(call.request.remoteAddress),
                     platform::toIsoUtc(services.clock.nowMs())}));
  });
  return http::jsonResponse(201, Json{{"success", true}});
}

}  // namespace kelvane::cloud::sys
