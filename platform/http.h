// The HTTP port: one blocking exchange of a request for an answer. The cloud
// client builds requests and reads answers without waiting itself; whoever
// holds an HttpClient does the waiting (libcurl natively, fetch in the
// browser build, a scripted fake in tests).
//
// Contract of send():
//  - returns the answer for every status the server sends (2xx, 4xx, 5xx
//    alike); a status is never an exception;
//  - throws NetworkError when no answer arrived: the connection failed, the
//    time-out passed or the exchange was aborted. Its message starts with
//    "Failed to fetch" for a failed connection, which is the text the crash
//    logger treats as expected network noise;
//  - never logs header values (the Authorization header carries the token).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::platform {

// Header names compare without regard to case; order is kept as given.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline bool headerNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The value of the first header called `name` (any case), or nothing.
inline std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (headerNameEquals(key, name)) return value;
  return std::nullopt;
}

// Removes every header called `name` (any case).
inline void removeHeader(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return headerNameEquals(h.first, name); });
}

// Replaces every header called `name` (any case) by one with `value`, kept at
// the place of the first one it replaces (or appended).
inline void setHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (!headerNameEquals(it->first, name)) continue;
    it->first = name;
    it->second = value;
    headers.erase(std::remove_if(std::next(it), headers.end(),
                                 [&](const auto& h) { return headerNameEquals(h.first, name); }),
                  headers.end());
    return;
  }
  headers.emplace_back(name, value);
}

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;        // sent as is; empty sends no body
  int64_t timeoutMs = 0;   // whole exchange; 0 waits as long as the network allows
  bool keepAlive = false;  // the exchange may outlive the caller (telemetry)
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
};

enum class NetworkFailure {
  Failed,    // no connection, DNS failure, reset, TLS failure
  TimedOut,  // the request's timeoutMs passed
  Aborted,   // the caller gave up, or the request itself was refused before sending
};

struct NetworkError : std::runtime_error {
  NetworkError(NetworkFailure failureKind, const std::string& message)
      : std::runtime_error(message), kind(failureKind) {}
  NetworkFailure kind;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // May be called from several threads at once.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// --- helpers shared by adapters and callers ---

// Percent-encodes everything but A-Z a-z 0-9 - _ ~ (so "/", "?", "&", "#"
// and "." cannot change the shape of a URL they are placed in).
inline std::string urlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace kelvane::platform
