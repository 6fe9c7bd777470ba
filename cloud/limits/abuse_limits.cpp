// Turning a refused attempt into the 429 answer; see abuse_limits.h.
#include "cloud/limits/abuse_limits.h"

#include "cloud/http/message.h"

namespace kelvane::cloud::limits {

// Lifts the limits together, or turns a limiter's refusal into a thrown 429 carrying the wait. The
// limiters are listed by hand: one added to the struct but not here stays in force.
void AbuseLimits::disableAll() {
  for (RateLimiter* limiter : {&credentialAttemptsPerAddress, &failedLoginsPerAccount, &registrationsPerAddress,
                               &failedCodesPerAddress, &codesIssuedPerAccount, &clientErrorsPerAddress,
                                &anonymousClientErrors, &syncPushesPerDevice, &syncPullsPerDevice})
    limiter->disable();
}

void take(RateLimiter& limiter, const std::string& key, int64_t nowMs) {
  Decision d = limiter.take(key, nowMs);
  if (!d.allowed) throw http::tooManyRequests(d.retryAfterMs);
}

// peek() reserves nothing, so concurrent callers can all pass here before any of them takes.
void requireRoom(const RateLimiter& limiter, const std::string& key, int64_t nowMs) {
  Decision d = limiter.peek(key, nowMs);
  if (!d.allowed) throw http::tooManyRequests(d.retryAfterMs);
}

}  // namespace kelvane::cloud::limits
