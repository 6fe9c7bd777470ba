// Runs one function on a fresh thread with a stack of a chosen size and waits
// for it. The program builds its application context this way, so the
// context's work has the same generous stack on every platform whatever the
// main thread was given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kelvane::host {

inline constexpr size_t kContextStackBytes = 8u * 1024u * 1024u;

struct SizedThreadResult {
  enum class Outcome { Done, NotStarted, Threw } outcome = Outcome::Done;
  std::string error;  // why the thread could not start, or what `fn` threw
};

// Runs `fn` on a new thread whose stack is `stackBytes` and joins it. Never
// throws: a thread that cannot be created gives NotStarted, an exception
// escaping `fn` gives Threw with its message.
SizedThreadResult runOnSizedThread(size_t stackBytes, const std::function<void()>& fn);

}  // namespace kelvane::host
