/*
 * Runs functions on the GTK main thread for other threads and ends their waits at shutdown. Posted
 * functions go through the main loop as idle sources, while waiting callers register a cancel
 * function in a map. markMainThread has to be called on the main thread first, since it records
 * the calling thread.
 */
#include "host/linux/main_thread.h"

#include <glib.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace kelvane::host::gtk {
namespace {

std::atomic<bool> g_stopped{false};
std::thread::id g_mainThread;

std::mutex& waitersMutex() {
  static std::mutex m;
  return m;
}
std::map<long, std::function<void()>>& waiters() {
  static std::map<long, std::function<void()>> w;
  return w;
}
long g_nextWaiter = 0;

gboolean runPosted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  // A function still queued at the stop is skipped here, yet deletePosted frees it.
  if (!g_stopped.load()) (*fn)();
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void markMainThread() {
  g_mainThread = std::this_thread::get_id();
  g_stopped = false;
}

bool isMainThread() { return std::this_thread::get_id() == g_mainThread; }

void postToMainThread(std::function<void()> fn) {
  if (g_stopped.load()) return;
  // An idle source, not g_main_context_invoke: invoke runs the function on the
  // calling thread whenever that thread can acquire an idle context.
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)), deletePosted);
}

void stopMainThreadCalls() {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard<std::mutex> lock(waitersMutex());
    // Set under the waiters' lock, so a concurrent registerWaiter either gets in before the copy
    // and is cancelled, or sees the flag and returns -1.
    g_stopped = true;
    for (auto& [id, cancel] : waiters()) cancels.push_back(cancel);
  }
  // Called without the lock, since a cancel that led to unregisterWaiter would deadlock on the
  // mutex.
  for (auto& cancel : cancels) cancel();
}

bool mainThreadCallsStopped() { return g_stopped.load(); }

namespace detail {

long registerWaiter(std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(waitersMutex());
  if (g_stopped.load()) return -1;
  long id = g_nextWaiter++;
  waiters()[id] = std::move(cancel);
  return id;
}

void unregisterWaiter(long id) {
  std::lock_guard<std::mutex> lock(waitersMutex());
  waiters().erase(id);
}

// Each pass blocks until a source is ready, so whatever makes finished true must also wake the
// main loop.
void iterateUntil(const std::function<bool()>& finished) {
  while (!finished()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace detail
}  // namespace kelvane::host::gtk
