// Token buckets kept as "full again at" times; see rate_limiter.h.
//
// With one attempt worth refillMs and a bucket of burst attempts, a key is
// empty when its full-again time lies more than (burst - 1) * refillMs
// ahead; each allowed attempt moves the time refillMs further.
#include "cloud/limits/rate_limiter.h"

#include <algorithm>

namespace kelvane::cloud::limits {

RateLimiter::RateLimiter(Rule rule, size_t maxKeys)
    : rule_{std::max<int64_t>(1, rule.burst), std::max<int64_t>(1, rule.refillMs)},
      maxKeys_(std::max<size_t>(1, maxKeys)),
      sweepAt_(maxKeys_) {}

Decision RateLimiter::decide(int64_t fullAtMs, int64_t nowMs) const {
  const int64_t tolerance = (rule_.burst - 1) * rule_.refillMs;
  const int64_t ahead = std::max(fullAtMs, nowMs) - nowMs;
  if (ahead > tolerance) return Decision{false, ahead - tolerance};
  return Decision{true, 0};
}

Decision RateLimiter::take(const std::string& key, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (disabled_) return Decision{};
  auto found = fullAt_.find(key);
  const int64_t fullAt = found == fullAt_.end() ? nowMs : found->second;
  Decision d = decide(fullAt, nowMs);
  if (!d.allowed) return d;
  const int64_t next = std::max(fullAt, nowMs) + rule_.refillMs;
  if (found != fullAt_.end()) {
    found->second = next;
  } else {
    if (fullAt_.size() >= sweepAt_) forgetFullBuckets(nowMs);
    fullAt_.emplace(key, next);
  }
  return d;
}

Decision RateLimiter::peek(const std::string& key, int64_t nowMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = fullAt_.find(key);
  return found == fullAt_.end() ? Decision{} : decide(found->second, nowMs);
}

void RateLimiter::disable() {
  std::lock_guard<std::mutex> lock(mutex_);
  disabled_ = true;
  fullAt_.clear();
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  fullAt_.erase(key);
}

size_t RateLimiter::keyCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fullAt_.size();
}

void RateLimiter::forgetFullBuckets(int64_t nowMs) {
  for (auto it = fullAt_.begin(); it != fullAt_.end();) it = it->second <= nowMs ? fullAt_.erase(it) : std::next(it);
  // Sweeping again only after the table doubles keeps the cost per attempt
  // constant when most keys are busy.
  sweepAt_ = std::max(maxKeys_, fullAt_.size() * 2);
}

}  // namespace kelvane::cloud::limits
