// Where the limiter keeps its buckets. A bucket is one number, the time at
// which it is full again (see rate_limiter.h), so a store only has to read
// and move that number atomically per bucket: the rule itself is the plain
// function gcraTake() below, shared by every store.
//
// MemoryBucketStore keeps them in this process: right for tests and for one
// instance. DatabaseBucketStore (database_bucket_store.h) keeps them in the
// service's database, so every instance on that database counts into the
// same buckets and a client cannot multiply its allowance by spreading its
// attempts over instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelvane::cloud::limits {

struct Rule {
  int64_t burst = 10;           // attempts allowed at once
  int64_t refillMs = 60 * 1000;  // one more attempt after this long
};

struct Decision {
  bool allowed = true;
  int64_t retryAfterMs = 0;  // when refused: how long until one attempt is allowed
};

// The rule with burst and refill raised to at least 1.
Rule normalised(Rule rule);

// Whether a bucket that is full again at `fullAtMs` allows an attempt at
// `nowMs` (a bucket never seen is full: pass nowMs).
Decision gcraDecide(const Rule& rule, int64_t fullAtMs, int64_t nowMs);

// One attempt against a bucket full again at `fullAtMs`: the decision and,
// when allowed, the bucket's new full-again time (else fullAtMs unchanged).
struct Taken {
  Decision decision;
  int64_t fullAtMs;
};
Taken gcraTake(const Rule& rule, int64_t fullAtMs, int64_t nowMs);

class BucketStore {
 public:
  virtual ~BucketStore() = default;
  // Takes one attempt from `bucket` under `rule` at `nowMs`: reading its
  // full-again time, deciding with gcraTake() and storing the new time is
  // atomic against every other take of the same bucket through any store
  // sharing the same data. Throws what the underlying storage throws.
  virtual Decision take(const std::string& bucket, const Rule& rule, int64_t nowMs) = 0;
  // The bucket's full-again time, or nullopt when it holds none (full).
  virtual std::optional<int64_t> fullAt(const std::string& bucket) = 0;
  // Forgets the bucket (full again now).
  virtual void forget(const std::string& bucket) = 0;
};

class MemoryBucketStore final : public BucketStore {
 public:
  // maxKeys: past this many remembered buckets, the ones full again by now
  // are dropped; the table grows beyond it only while that many are all in
  // use at once.
  explicit MemoryBucketStore(size_t maxKeys = 100000);

  Decision take(const std::string& bucket, const Rule& rule, int64_t nowMs) override;
  std::optional<int64_t> fullAt(const std::string& bucket) override;
  void forget(const std::string& bucket) override;

  size_t size() const;

 private:
  void forgetFullBuckets(int64_t nowMs);  // REQUIRES: mutex_ held

  const size_t maxKeys_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, int64_t> fullAt_;  // GUARDED_BY(mutex_); absent: full now
  size_t sweepAt_;                                   // GUARDED_BY(mutex_)
};

}  // namespace kelvane::cloud::limits
