// A named rule over a bucket store; see rate_limiter.h.
#include "cloud/limits/rate_limiter.h"

#include <utility>

namespace kelvane::cloud::limits {

// Puts a name and a normalised rule in front of a bucket store. The name keeps limiters on one
// store apart: key "idle" under "codes" is bucket "codes:idle".
RateLimiter::RateLimiter(Rule rule) : RateLimiter(std::make_shared<MemoryBucketStore>(), "limit", rule) {}

RateLimiter::RateLimiter(std::shared_ptr<BucketStore> store, std::string name, Rule rule)
    : store_(std::move(store)), name_(std::move(name)), rule_(normalised(rule)) {}

Decision RateLimiter::take(const std::string& key, int64_t nowMs) {
  if (disabled_) return Decision{};
  return store_->take(bucket(key), rule_, nowMs);
}

Decision RateLimiter::peek(const std::string& key, int64_t nowMs) const {
  if (disabled_) return Decision{};
  std::optional<int64_t> fullAt = store_->fullAt(bucket(key));
  // Under Rule{3, 1000}, a full-again time of 3000 peeked at 0 is 1000 past the tolerance of 2000:
  // refused, retry after 1000.
  return fullAt ? gcraDecide(rule_, *fullAt, nowMs) : Decision{};
}

void RateLimiter::reset(const std::string& key) {
  if (disabled_) return;
  store_->forget(bucket(key));
}

void RateLimiter::disable() { disabled_ = true; }

}  // namespace kelvane::cloud::limits
