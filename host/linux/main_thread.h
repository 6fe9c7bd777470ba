// Hands work from worker threads to the GTK main thread, which alone may touch
// windows, dialogs and the web view. Posting never waits; awaiting waits for a
// value the main thread produces, possibly much later (a dialog's answer).
//
// Shutdown: once the main loop has ended, stopMainThreadCalls() wakes every
// waiter with its fallback and later posts are dropped, so a worker that asks
// for a dialog while the window closes returns instead of hanging the exit.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvane::host::gtk {

// Records the calling thread as the one that runs the main loop.
void markMainThread();
bool isMainThread();

// Queues `fn` on the default main context (an idle source at default
// priority) and returns at once, from any thread. Dropped after
// stopMainThreadCalls().
void postToMainThread(std::function<void()> fn);

// Wakes every waiter of awaitOnMainThread with its fallback and makes later
// calls return their fallback at once. Called when the main loop has ended.
void stopMainThreadCalls();
bool mainThreadCallsStopped();

namespace detail {
// Registers a waiter's cancel function; returns its id, or -1 when calls
// have already stopped.
long registerWaiter(std::function<void()> cancel);
void unregisterWaiter(long id);
// Runs the default main context until `finished` returns true (nested loop on
// the main thread).
void iterateUntil(const std::function<bool()>& finished);
}  // namespace detail

// Runs `start` on the main thread and returns the value it later passes to
// `done`; `done` may be called from any main-loop callback, at most once
// counts. Returns `fallback` when the main loop stops first. On the main
// thread itself it runs the loop nested until the value arrives.
template <class T>
T awaitOnMainThread(std::function<void(std::function<void(T)> done)> start, T fallback) {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
  };
  auto state = std::make_shared<State>();
  auto settle = [state](T value) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->value) return;
    state->value = std::move(value);
    state->ready.notify_all();
  };
  std::function<void(T)> done = settle;
  if (isMainThread()) {
    start(done);
    detail::iterateUntil([&] {
      std::lock_guard<std::mutex> lock(state->mutex);
      return state->value.has_value() || mainThreadCallsStopped();
    });
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->value ? std::move(*state->value) : fallback;
  }
  long id = detail::registerWaiter([settle, fallback] { settle(fallback); });
  if (id < 0) return fallback;
  postToMainThread([start, done] { start(done); });
  std::unique_lock<std::mutex> lock(state->mutex);
  state->ready.wait(lock, [&] { return state->value.has_value(); });
  T result = std::move(*state->value);
  lock.unlock();
  detail::unregisterWaiter(id);
  return result;
}

// Runs `fn` on the main thread and returns its value (fallback once the main
// loop has stopped).
template <class T>
T callOnMainThread(std::function<T()> fn, T fallback) {
  return awaitOnMainThread<T>([fn](std::function<void(T)> done) { done(fn()); }, std::move(fallback));
}

}  // namespace kelvane::host::gtk
