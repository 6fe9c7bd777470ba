// The rate limit's rule as plain functions, and the in-process bucket store;
// see bucket_store.h.
//
// With one attempt worth refillMs and a bucket of burst attempts, a key is
// empty when its full-again time lies more than (burst - 1) * refillMs
// ahead; each allowed attempt moves the time refillMs further.
#include "cloud/limits/bucket_store.h"

#include <algorithm>
#include <iterator>

namespace kelvane::cloud::limits {

Rule normalised(Rule rule) { return Rule{std::max<int64_t>(1, rule.burst), std::max<int64_t>(1, rule.refillMs)}; }

Decision gcraDecide(const Rule& rule, int64_t fullAtMs, int64_t nowMs) {
  const int64_t tolerance = (rule.burst - 1) * rule.refillMs;
  const int64_t ahead = std::max(fullAtMs, nowMs) - nowMs;
  if (ahead > tolerance) return Decision{false, ahead - tolerance};
  return Decision{true, 0};
}

Taken gcraTake(const Rule& rule, int64_t fullAtMs, int64_t nowMs) {
  Decision d = gcraDecide(rule, fullAtMs, nowMs);
  if (!d.allowed) return Taken{d, fullAtMs};
  return Taken{d, std::max(fullAtMs, nowMs) + rule.refillMs};
}

MemoryBucketStore::MemoryBucketStore(size_t maxKeys)
    : maxKeys_(std::max<size_t>(1, maxKeys)), sweepAt_(maxKeys_) {}

Decision MemoryBucketStore::take(const std::string& bucket, const Rule& rule, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = fullAt_.find(bucket);
  Taken t = gcraTake(rule, found == fullAt_.end() ? nowMs : found->second, nowMs);
  if (!t.decision.allowed) return t.decision;
  if (found != fullAt_.end()) {
    found->second = t.fullAtMs;
  } else {
    if (fullAt_.size() >= sweepAt_) forgetFullBuckets(nowMs);
    fullAt_.emplace(bucket, t.fullAtMs);
  }
  return t.decision;
}

std::optional<int64_t> MemoryBucketStore::fullAt(const std::string& bucket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = fullAt_.find(bucket);
  if (found == fullAt_.end()) return std::nullopt;
  return found->second;
}

void MemoryBucketStore::forget(const std::string& bucket) {
  std::lock_guard<std::mutex> lock(mutex_);
  fullAt_.erase(bucket);
}

size_t MemoryBucketStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fullAt_.size();
}

void MemoryBucketStore::forgetFullBuckets(int64_t nowMs) {
  for (auto it = fullAt_.begin(); it != fullAt_.end();) it = it->second <= nowMs ? fullAt_.erase(it) : std::next(it);
  // Sweeping again only after the table doubles keeps the cost per attempt
  // constant when most keys are busy.
  sweepAt_ = std::max(maxKeys_, fullAt_.size() * 2);
}

}  // namespace kelvane::cloud::limits
