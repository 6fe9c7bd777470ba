/*
 * Two queues share one mutex, one condition variable and one stop flag. Submitting appends under
 * the lock and wakes the workers; each worker serves a single queue and runs its jobs outside the
 * lock.
 */
#include "host/linux/worker_pool.h"

#include <exception>
#include <string>

#include "platform/log.h"

namespace kelvane::host {

WorkerPool::WorkerPool(size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads + 1);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(general_); });
  threads_.emplace_back([this] { run(serial_); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(std::function<void()> job) { return push(general_, std::move(job)); }

bool WorkerPool::submitSerial(std::function<void()> job) { return push(serial_, std::move(job)); }

bool WorkerPool::push(Queue& queue, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue.jobs.push_back(std::move(job));
  }
  // Waiters of both queues sleep on the same condition, so waking just one could pick a thread of
  // the other queue and leave the job waiting.
  wake_.notify_all();
  return true;
}

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    general_.jobs.clear();
    serial_.jobs.clear();
  }
  wake_.notify_all();
  // Joined without the lock, because workers need it to see the flag. A job must not call this, as
  // its thread would join itself.
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void WorkerPool::run(Queue& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue.jobs.empty(); });
      // Checked before the queue, so no further job starts once stopping.
      if (stopping_) return;
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      log::error(std::string("[Host] A background job failed: ") + e.what());
    } catch (...) {
      log::error("[Host] A background job failed with an unknown exception");
    }
  }
}

}  // namespace kelvane::host
