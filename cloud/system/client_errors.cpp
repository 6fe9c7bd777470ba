// The client_errors table; see client_errors.h. The report's text is stored,
// never written to the service's log.
//
// Anyone may send a report, so what one report may store is bounded (the
// body limit of the route, then each field cut to its own size) and so is
// how often one address may send one.
#include "cloud/system/client_errors.h"

#include "cloud/http/fields.h"
#include "cloud/limits/abuse_limits.h"
#include "platform/time_text.h"

namespace kelvane::cloud::sys {
namespace {

// A string field as text, any other JSON value as its JSON text, absent or
// null as null; cut to maxBytes.
Json textField(const Json& body, const char* key, size_t maxBytes) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return Json();
  return Json(http::cutText(found->is_string() ? found->get<std::string>() : found->dump(), maxBytes));
}

// `details` as JSON text. Too long a text is kept as valid JSON still:
// {"truncated": true, "text": the first part of the text}.
Json detailsField(const Json& body) {
  auto found = body.find("details");
  if (found == body.end() || found->is_null()) return Json();
  std::string text = found->dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() <= kMaxDetailsBytes) return Json(text);
  // Escaping the text again may double its length.
  Json kept{{"truncated", true}, {"text", http::cutText(std::move(text), kMaxDetailsBytes / 2 - 64)}};
  return Json(kept.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json optionalHeader(const Call& call, const char* name, size_t maxBytes) {
  std::string value = call.request.header(name);
  return value.empty() ? Json() : Json(http::cutText(value, maxBytes));
}

}  // namespace

http::Response postClientError(Call& call, Services& services) {
  const int64_t now = services.clock.nowMs();
  limits::take(services.limits->clientErrorsPerAddress, call.request.remoteAddress, now);
  if (!call.principal) limits::take(services.limits->anonymousClientErrors, "", now);
  const Json& body = call.body;
  Json status;
  if (body.contains("status") && body["status"].is_number_integer()) status = body["status"];
  Json deviceId = textField(body, "deviceId", kMaxShortField);
  if (deviceId.is_null()) deviceId = optionalHeader(call, "X-Device-Id", kMaxShortField);
  Json details = detailsField(body);
  Json accountId = call.principal ? Json(call.principal->accountId) : Json();
  services.db.transaction([&](db::Session& c) {
    c.exec(
        "INSERT INTO client_errors (account_id, device_id, method, url, status, message, details, user_agent, "
        "ip_address, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {accountId, deviceId, textField(body, "method", kMaxShortField), textField(body, "url", kMaxUrlBytes),
                     status, textField(body, "message", kMaxMessageBytes), details,
                     optionalHeader(call, "User-Agent", kMaxShortField),
                     call.request.remoteAddress.empty() ? Json() : Json(call.request.remoteAddress),
                     platform::toIsoUtc(now)});
  });
  return http::jsonResponse(201, Json{{"success", true}});
}

}  // namespace kelvane::cloud::sys
