// Limits and request shape of client-error reports.
#include "sync/client_error_reporter.h"

#include "sync/sanitize.h"

namespace kelvane::sync {

std::string ClientErrorReport::key() const {
  return method + ":" + url + ":" + std::to_string(status) + ":" + message;
}

// Matches the path anywhere in the URL, so the check holds whatever the base URL is.
bool isClientErrorUrl(const std::string& url) { return url.find(kClientErrorPath) != std::string::npos; }

// Checks run from own endpoint to window size to duplicate key, and a refused report leaves no
// trace in recent_, so refusals use up no room. An entry made at 0 still counts at 59999 and is
// dropped at 60000.
bool ClientErrorReporter::admit(const ClientErrorReport& report, int64_t nowMs) {
  if (isClientErrorUrl(report.url)) return false;
  std::string key = report.key();
  std::lock_guard<std::mutex> lock(mutex_);
  while (!recent_.empty() && nowMs - recent_.front().atMs >= kClientErrorWindowMs) recent_.pop_front();
  // Must follow the expiry loop, or reports that have left the window would still take up places.
  if (recent_.size() >= kClientErrorsPerWindow) return false;
  for (const auto& sent : recent_)
    if (sent.key == key) return false;
  // Appending in call order keeps the oldest at the front, which the expiry loop relies on.
  recent_.push_back({nowMs, std::move(key)});
  return true;
}

platform::HttpRequest ClientErrorReporter::buildRequest(const ClientErrorReport& report, const std::string& baseUrl,
                                                        const std::optional<std::string>& token,
                                                        const std::string& deviceId) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = baseUrl + kClientErrorPath;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (token && !token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.keepAlive = true;
  nlohmann::json body = {
      {"method", report.method},
      {"url", report.url},
      {"status", report.status == 0 ? nlohmann::json(nullptr) : nlohmann::json(report.status)},
      {"message", report.message},
      {"details", sanitizePayload(report.details)},
      {"deviceId", deviceId},
  };
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw on such a
  // message.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return request;
}

}  // namespace kelvane::sync
