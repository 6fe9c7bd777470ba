/*
 * Exercises the pool with real threads: serial order, independence of the lanes, survival after
 * exceptions, and stopping. Promises signal progress, so the tests wait on events and use the
 * timeouts only as a limit.
 */
#include "host/linux/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvane::host {
namespace {

using namespace std::chrono_literals;

// Four general threads are present to show that serial jobs do not spread to them.
TEST(WorkerPool, SerialJobsRunInOrderOnOneThread) {
  WorkerPool pool(4);
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> finished;
  constexpr int kJobs = 200;
  for (int i = 0; i < kJobs; ++i) {
    pool.submitSerial([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (i == kJobs - 1) finished.set_value();
    });
  }
  // The last job in order signals, so all 200 entries are present when the vector is read.
  ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
  std::vector<int> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(threads.size(), 1u);
}

// With two general threads, one is held by the waiting job and the other must still take the next.
TEST(WorkerPool, ASlowJobBlocksNeitherTheOthersNorTheSerialLane) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> generalDone, serialDone;
  pool.submit([released] { released.wait(); });  // a statement that takes forever
  pool.submit([&] { generalDone.set_value(); });
  pool.submitSerial([&] { serialDone.set_value(); });
  EXPECT_EQ(generalDone.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(serialDone.get_future().wait_for(5s), std::future_status::ready);
  // The pool's destructor joins the held thread, so it has to be released first.
  release.set_value();
}

// Covers both catch branches of the worker loop, a standard exception and a thrown int. The serial
// lane has a single thread, so the second job can run only if that thread survived.
TEST(WorkerPool, AThrowingJobLeavesTheThreadWorking) {
  WorkerPool pool(1);
  std::promise<void> after;
  pool.submitSerial([] { throw std::runtime_error("disk full"); });
  pool.submitSerial([&] { after.set_value(); });
  pool.submit([] { throw 7; });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WorkerPool, StopFinishesRunningJobsDropsQueuedOnesAndRefusesNewOnes) {
  std::atomic<int> ran{0};
  std::promise<void> started;
  WorkerPool pool(1);
  pool.submit([&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    ++ran;
  });
  // Once the first job has started, the only general thread is busy, so the five that follow stay
  // queued.
  started.get_future().wait();
  for (int i = 0; i < 5; ++i) pool.submit([&] { ++ran; });
  pool.stop();
  // The running job counts 1 after its sleep, and the five queued ones were dropped.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(pool.submit([&] { ++ran; }));
  EXPECT_FALSE(pool.submitSerial([&] { ++ran; }));
  pool.stop();  // idempotent
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace kelvane::host
