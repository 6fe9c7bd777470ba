// Client-error reports: unexpected cloud failures (and, through the same
// door, crash reports) sent to the service's client-error endpoint so
// support sees them without asking the shop.
//
// The reporter decides and builds; it does not send. admit() applies the
// limits (at most 5 reports in any 60 000 ms, and never the same
// method:url:status:message twice in that window) and remembers what it
// admitted; buildRequest() makes the POST the caller sends without waiting.
// Reports about the endpoint itself are never admitted, so a failing report
// cannot report itself.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http.h"

namespace kelvane::sync {

inline constexpr const char* kClientErrorPath = "/logs/client-error";
inline constexpr int64_t kClientErrorWindowMs = 60000;
inline constexpr size_t kClientErrorsPerWindow = 5;

struct ClientErrorReport {
  std::string method;  // the call's method, or "CRASH" for crash reports
  std::string url;     // the call's URL, or "client-crash[/<area>]"
  int status = 0;      // 0: no answer (sent as null)
  std::string message;
  nlohmann::json details;  // sanitised when the request is built

  // method:url:status:message
  std::string key() const;
};

// True for the client-error endpoint's own URL.
bool isClientErrorUrl(const std::string& url);

class ClientErrorReporter {
 public:
  // True (and remembered) when the report may be sent at nowMs; false for the
  // endpoint's own URL, a sixth report in the window, or a repeat of a key
  // admitted in the window.
  bool admit(const ClientErrorReport& report, int64_t nowMs);

  // POST {baseUrl}/logs/client-error with JSON headers, the bearer token when
  // known, keep-alive, and {method, url, status (null for 0), message,
  // details (sanitised), deviceId}.
  static platform::HttpRequest buildRequest(const ClientErrorReport& report, const std::string& baseUrl,
                                            const std::optional<std::string>& token, const std::string& deviceId);

 private:
  struct Sent {
    int64_t atMs;
    std::string key;
  };
  std::mutex mutex_;
  std::deque<Sent> recent_;  // GUARDED_BY(mutex_), oldest first
};

}  // namespace kelvane::sync
