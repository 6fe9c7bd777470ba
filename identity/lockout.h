// Sign-in lockout: failed attempts counted per identifier in device storage
// ("vossil_login_lockout", a JSON object keyed by the trimmed, lower-cased
// identifier with `failedAttempts` and `lockedUntil` (epoch ms or null)), so
// every window of the device shares them.
//
// Schedule: the 5th failure locks for 30 s, each further one doubles it, up
// to 30 min from the 11th on. A lock that expires leaves the counter where it
// was; only a successful sign-in for the identifier removes its record.
//
// It fails closed. A failure that device storage cannot keep (a full disk,
// a preferences file that cannot be replaced) is counted in session storage
// for as long as the process lives, and both counts are read together, so
// wrong PINs still lock. While device storage cannot be read at all the
// state is unknown and checkLoginLockout refuses instead of answering
// "not locked". Each new storage fault is logged once, with its cause.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace kelvane::identity {

inline constexpr int kLockoutThreshold = 5;
inline constexpr int64_t kLockoutBaseMs = 30000;
inline constexpr int64_t kLockoutCapMs = 1800000;

inline constexpr const char* kLockoutUnknownMessage =
    "Sign-in is unavailable: this device cannot read its record of failed sign-ins. Restart Kelvane; if this "
    "keeps happening, ask your admin to check the device's storage.";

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

// "Too many failed attempts. Try again in {remaining}."
std::string lockedMessage(const LockoutState& state);

// The record of `identifier` at `nowMs`: the stored one together with any
// failure only this process holds. A stored value that is not a JSON object
// of records reads as none. Throws Error(unavailable, kLockoutUnknownMessage)
// when device storage refuses to be read and cannot be written afresh
// either (a corrupt file can be; the counts it held are lost with it).
LockoutState checkLoginLockout(const platform::Platform& ports, const std::string& identifier, int64_t nowMs);

// Counts one failure and sets the lock the schedule gives; kept in device
// storage, or in session storage when device storage refuses. Returns the
// new state. Never throws for a storage fault.
LockoutState recordLoginFailure(const platform::Platform& ports, const std::string& identifier, int64_t nowMs);

// Removes the identifier's record from both storages. A stored record that
// cannot be removed stays (it can only lock, never unlock).
void recordLoginSuccess(const platform::Platform& ports, const std::string& identifier);

}  // namespace kelvane::identity
