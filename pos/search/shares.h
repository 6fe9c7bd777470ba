// Splitting a pass over many products among a few threads. A machine (or a
// build) that cannot start a thread still answers: the calling thread then
// does that share itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvane::pos {

// At most this many threads, so a shared machine keeps cores for the rest.
inline constexpr size_t kMaxShares = 4;

// How many shares `count` items make with at least `perShare` in each.
inline size_t sharesFor(size_t count, size_t perShare) {
  const size_t hardware = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  return std::clamp<size_t>(std::min(hardware, kMaxShares), 1, count / perShare + 1);
}

// Calls part(k, from, to) for each of `shares` consecutive slices of
// [0, count), slice 0 on this thread; returns once all are done and
// rethrows what a share threw.
template <class Part>
void runShares(size_t count, size_t shares, Part&& part) {
  auto slice = [&](size_t k) { part(k, k * count / shares, (k + 1) * count / shares); };
  std::vector<std::future<void>> others;
  for (size_t k = 1; k < shares; ++k) {
    try {
      others.push_back(std::async(std::launch::async, slice, k));
    } catch (const std::system_error&) {
      slice(k);
    }
  }
  slice(0);
  for (auto& other : others) other.get();
}

}  // namespace kelvane::pos
