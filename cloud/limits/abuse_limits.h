// The service's rate limits: which attempts are counted, per what key, and
// how many are allowed. Every limit here is far above what a device does in
// normal use (a till signs in a few times a day, re-links once, reports an
// error now and then) and far below what guessing or flooding needs.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "cloud/limits/rate_limiter.h"

namespace kelvane::cloud::limits {

struct AbuseLimits {
  // Limits counted in this process (tests, a single instance).
  AbuseLimits() : AbuseLimits(std::make_shared<MemoryBucketStore>()) {}
  // Limits counted in `store`, which every instance of the service shares.
  explicit AbuseLimits(std::shared_ptr<BucketStore> buckets) : store(std::move(buckets)) {}

  const std::shared_ptr<BucketStore> store;

  // Every sign-in, registration or code exchange from one address.
  RateLimiter credentialAttemptsPerAddress{store, "credential_attempts", Rule{30, 2 * 1000}};
  // Failed sign-ins of one e-mail address from anywhere, whether an account
  // has it or not (so the answer says nothing about its existence).
  RateLimiter failedLoginsPerAccount{store, "failed_logins", Rule{10, 60 * 1000}};
  // New accounts made from one address.
  RateLimiter registrationsPerAddress{store, "registrations", Rule{10, 6 * 60 * 1000}};
  // Wrong re-link or hand-off codes sent from one address.
  RateLimiter failedCodesPerAddress{store, "failed_codes", Rule{10, 30 * 1000}};
  // Re-link and hand-off codes issued to one account (each is a stored row).
  RateLimiter codesIssuedPerAccount{store, "codes_issued", Rule{20, 30 * 1000}};
  // Client-error reports from one address, signed in or not.
  RateLimiter clientErrorsPerAddress{store, "client_errors", Rule{20, 6 * 1000}};
  // Client-error reports without a valid token, from all addresses together
  // (one key): what strangers can make the service store in a day is
  // bounded however many addresses they use.
  RateLimiter anonymousClientErrors{store, "anonymous_client_errors", Rule{120, 500}};
  // Sync pushes of one device: it pauses 1.1 s between batches, so a week
  // offline drains at its own pace while a runaway loop is held back.
  RateLimiter syncPushesPerDevice{store, "sync_pushes", Rule{60, 500}};
  // Sync pull pages of one device: a full re-pull pages without pausing.
  RateLimiter syncPullsPerDevice{store, "sync_pulls", Rule{600, 20}};

  // Lifts every limit: for throughput benchmarks on loopback only (the
  // service refuses it on any other address).
  void disableAll();
};

// Throws http 429 (with Retry-After) when `limiter` refuses `key` now;
// otherwise takes one attempt.
void take(RateLimiter& limiter, const std::string& key, int64_t nowMs);
// Throws http 429 when `limiter` would refuse `key` now; takes nothing.
void requireRoom(const RateLimiter& limiter, const std::string& key, int64_t nowMs);

}  // namespace kelvane::cloud::limits
