// The host's worker threads: core commands, SQL and file work run here, never
// on the GTK main thread, so the window keeps drawing while the database or
// the disk is slow.
//
// Two kinds of work:
//  - submit(): any of the general threads takes it, in submission order
//    (jobs may finish out of order);
//  - submitSerial(): one dedicated thread runs these one at a time in
//    submission order. The page's SQL bridge goes here: a BEGIN, the
//    statements and the COMMIT sent as separate requests must reach the
//    single connection in the order they were sent, from the same thread.
//
// The destructor stops taking work, lets running jobs finish, drops the jobs
// still queued and joins every thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane::host {

class WorkerPool {
 public:
  // `threads` general threads (at least one) plus the serial thread.
  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; returns false (and drops it) once the pool is stopping.
  // An exception escaping a job is caught and logged.
  bool submit(std::function<void()> job);
  bool submitSerial(std::function<void()> job);

  // Stops taking work, finishes the running jobs, drops the queued ones and
  // joins the threads. Idempotent; the destructor calls it.
  void stop();

 private:
  struct Queue {
    std::deque<std::function<void()>> jobs;  // GUARDED_BY(mutex_)
  };
  void run(Queue& queue);
  bool push(Queue& queue, std::function<void()> job);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // GUARDED_BY(mutex_)
  Queue general_;
  Queue serial_;
  std::vector<std::thread> threads_;
};

}  // namespace kelvane::host
