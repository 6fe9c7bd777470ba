// Rate limits as plain logic: a limiter is told the time of each attempt
// (from the Clock port) and answers whether it may go ahead, never sleeping
// or reading a clock itself, so tests drive it with a fixed clock.
//
// Each key (an account, a remote address) has a bucket of `burst` attempts
// that refills by one every `refillMs`. The bucket is kept as the one time
// at which it will be full again (the generic cell rate algorithm), so a key
// costs one number and a full bucket can be forgotten without changing any
// answer: forgetting is how the table stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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

class RateLimiter {
 public:
  // maxKeys: past this many remembered keys, the keys whose bucket is full
  // again are dropped; the table grows beyond it only while that many keys
  // are all in use at once.
  explicit RateLimiter(Rule rule, size_t maxKeys = 100000);

  // Takes one attempt for `key` at `nowMs` when its bucket has one.
  Decision take(const std::string& key, int64_t nowMs);
  // Whether take() would allow an attempt now, taking nothing.
  Decision peek(const std::string& key, int64_t nowMs) const;
  // Refills the key's bucket (a success that should wipe earlier failures).
  void reset(const std::string& key);

  // From now on every attempt is allowed and nothing is remembered.
  void disable();

  const Rule& rule() const { return rule_; }
  size_t keyCount() const;

 private:
  Decision decide(int64_t fullAtMs, int64_t nowMs) const;
  void forgetFullBuckets(int64_t nowMs);

  const Rule rule_;
  const size_t maxKeys_;
  mutable std::mutex mutex_;
  // key -> the time its bucket is full again (absent: full now).
  std::unordered_map<std::string, int64_t> fullAt_;
  size_t sweepAt_;
  bool disabled_ = false;
};

}  // namespace kelvane::cloud::limits
