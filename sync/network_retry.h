// withNetworkRetry: for screens that must survive a flaky connection
// (onboarding, cloud linking). A failure that carries an HTTP status is the
// server's answer and is raised at once; any other failure is tried again
// after baseDelayMs x 2^(attempt - 1) (500 ms, then 1000 ms) until `attempts`
// calls were made, and the last failure is raised.
//
// The pause goes through a Sleeper so tests see the delays without waiting
// and a driver without threads can turn them into deadlines.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "sync/cloud_error.h"

namespace kelvane::sync {

using Sleeper = std::function<void(int64_t ms)>;

struct NetworkRetryOptions {
  int attempts = 3;
  int64_t baseDelayMs = 500;
};

// The pause after failed attempt `attempt` (1-based).
inline int64_t networkRetryDelayMs(int attempt, int64_t baseDelayMs) {
  return baseDelayMs * (int64_t{1} << (attempt - 1));
}

// True for the failures withNetworkRetry tries again: everything except a
// CloudError that carries a status.
inline bool isRetryableFailure(const std::exception& error) {
  auto* cloud = dynamic_cast<const CloudError*>(&error);
  return !(cloud && cloud->hasStatus());
}

template <class Fn>
auto withNetworkRetry(Fn&& fn, const Sleeper& sleep, NetworkRetryOptions options = {}) -> decltype(fn()) {
  for (int attempt = 1;; ++attempt) {
    try {
      return fn();
    } catch (const std::exception& error) {
      if (!isRetryableFailure(error) || attempt >= options.attempts) throw;
    }
    sleep(networkRetryDelayMs(attempt, options.baseDelayMs));
  }
}

}  // namespace kelvane::sync
