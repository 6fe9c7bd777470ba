// The cloud client's log of recent calls, kept for diagnostics (the device
// report reads it). At most 50 entries, the oldest dropped first. Payloads
// are sanitised before they are stored (see sync/sanitize.h), and nothing
// else a call carries (headers, the token) is ever stored.
//
// Thread-safe: calls on several threads append to one log.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::sync {

struct CallLogEntry {
  int64_t timestampMs = 0;
  std::string type;  // "request", "response" or "error"
  std::string method;
  std::string url;
  std::optional<int> status;          // responses and errors (0: no answer)
  std::optional<int64_t> durationMs;  // responses and errors
  std::optional<std::string> error;   // errors
  nlohmann::json payload;             // sanitised; null when there was none

  // {timestamp (ISO text), type, method, url[, status, durationMs][, error][, payload]}
  nlohmann::json toJson() const;
};

class CallLog {
 public:
  static constexpr size_t kCapacity = 50;

  // Stores the entry with its payload sanitised.
  void add(CallLogEntry entry);
  // Stores the entry as it is. REQUIRES: its payload came out of
  // sanitizePayload (the call steps sanitise before anything is copied).
  void addSanitized(CallLogEntry entry);
  // Oldest first.
  std::vector<CallLogEntry> entries() const;
  nlohmann::json toJson() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<CallLogEntry> entries_;  // GUARDED_BY(mutex_)
};

}  // namespace kelvane::sync
