// Rate limits as plain logic: a limiter is told the time of each attempt
// (from the Clock port) and answers whether it may go ahead, never sleeping
// or reading a clock itself, so tests drive it with a fixed clock.
//
// Each key (an account, a remote address) has a bucket of `burst` attempts
// that refills by one every `refillMs`. The bucket is kept as the one time
// at which it will be full again (the generic cell rate algorithm), so a key
// costs one number and a full bucket can be forgotten without changing any
// answer: forgetting is how the stores stay small. The numbers live in a
// BucketStore (bucket_store.h): in this process, or in the database that
// several instances of the service share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/limits/bucket_store.h"

namespace kelvane::cloud::limits {

class RateLimiter {
 public:
  // A limiter with a store of its own in this process.
  explicit RateLimiter(Rule rule);
  // A limiter keeping its buckets in `store` under "<name>:<key>", so the
  // limiters of one service (and of every instance sharing the store) can
  // use one store without meeting. `name` is a fixed word without ':'.
  RateLimiter(std::shared_ptr<BucketStore> store, std::string name, Rule rule);

  // Takes one attempt for `key` at `nowMs` when its bucket has one.
  Decision take(const std::string& key, int64_t nowMs);
  // Whether take() would allow an attempt now, taking nothing.
  Decision peek(const std::string& key, int64_t nowMs) const;
  // Refills the key's bucket (a success that should wipe earlier failures).
  void reset(const std::string& key);

  // From now on every attempt is allowed and the store is not asked. It is
  // this process's setting: every instance sharing a store is started alike.
  void disable();

  const Rule& rule() const { return rule_; }

 private:
  std::string bucket(const std::string& key) const { return name_ + ":" + key; }

  const std::shared_ptr<BucketStore> store_;
  const std::string name_;
  const Rule rule_;
  std::atomic<bool> disabled_{false};
};

}  // namespace kelvane::cloud::limits
