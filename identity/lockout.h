// Sign-in lockout: failed attempts counted per identifier in device storage
// ("vossil_login_lockout", a JSON object keyed by the trimmed, lower-cased
// identifier with `failedAttempts` and `lockedUntil` (epoch ms or null)), so
// every window of the device shares them.
//
// Schedule: the 5th failure locks for 30 s, each further one doubles it, up
// to 30 min from the 11th on. A lock that expires leaves the counter where it
// was; only a successful sign-in for the identifier removes its record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace kelvane::identity {

inline constexpr int kLockoutThreshold = 5;
inline constexpr int64_t kLockoutBaseMs = 30000;
inline constexpr int64_t kLockoutCapMs = 1800000;

// The key of an identifier's record: surrounding white space removed,
// letters lower-cased.
std::string normaliseIdentifier(const std::string& identifier);

// How long the `failedAttempts`-th failure locks: 0 below 5, then
// min(30 000 x 2^(failedAttempts - 5), 1 800 000) ms.
int64_t lockoutDurationMs(int failedAttempts);

// "{n}s" below a minute (at least "1s"), else "{m}m", both rounded up.
std::string formatLockoutRemaining(int64_t remainingMs);

struct LockoutState {
  bool locked = false;
  int64_t remainingMs = 0;
  int failedAttempts = 0;
};

// The record of `identifier` at `nowMs`. Unreadable or malformed storage
// reads as no record.
LockoutState checkLoginLockout(platform::KeyValueStorage& local, const std::string& identifier, int64_t nowMs);

// Counts one failure and sets the lock the schedule gives. Returns the new
// state.
LockoutState recordLoginFailure(platform::KeyValueStorage& local, const std::string& identifier, int64_t nowMs);

// Removes the identifier's record.
void recordLoginSuccess(platform::KeyValueStorage& local, const std::string& identifier);

}  // namespace kelvane::identity
