// The bounded, sanitised log of recent cloud calls.
#include "sync/call_log.h"

#include "platform/time_text.h"
#include "sync/sanitize.h"

namespace kelvane::sync {

// The optional fields test for presence, not for zero, so a status of 0 is still written. Absent
// ones are left out rather than written as null.
nlohmann::json CallLogEntry::toJson() const {
  nlohmann::json out = {{"timestamp", platform::toIsoUtc(timestampMs)}, {"type", type}, {"method", method}, {"url", url}};
  if (status) out["status"] = *status;
  if (durationMs) out["durationMs"] = *durationMs;
  if (error) out["error"] = *error;
  if (!payload.is_null()) out["payload"] = payload;
  return out;
}

void CallLog::add(CallLogEntry entry) {
  entry.payload = sanitizePayload(entry.payload);
  addSanitized(std::move(entry));
}

// The lock covers both the append and the trim, so no reader sees more than kCapacity entries.
void CallLog::addSanitized(CallLogEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

std::vector<CallLogEntry> CallLog::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

nlohmann::json CallLog::toJson() const {
  nlohmann::json out = nlohmann::json::array();
  // Works on the copy that entries() took under the lock. Holding mutex_ here as well would
  // deadlock, because std::mutex is not recursive.
  for (const auto& entry : entries()) out.push_back(entry.toJson());
  return out;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace kelvane::sync
