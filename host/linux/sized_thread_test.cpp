/*
 * Covers the three outcomes of running a function on a sized thread: done, threw and not started.
 */
#include "host/linux/sized_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace kelvane::host {
namespace {

TEST(SizedThread, RunsOnAThreadWithTheRequestedStack) {
  size_t stackSize = 0;
  pthread_t caller = pthread_self();
  bool otherThread = false;
  SizedThreadResult result = runOnSizedThread(kContextStackBytes, [&] {
    pthread_attr_t attr;
    // A failed assertion returns from the lambda only, leaving the size at 0 and the flag false,
    // so the checks after the join fail too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stackSize);
    pthread_attr_destroy(&attr);
    otherThread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_EQ(result.outcome, SizedThreadResult::Outcome::Done);
  EXPECT_TRUE(otherThread);
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(stackSize, 8u * 1024u * 1024u);
}

TEST(SizedThread, ReportsWhatTheFunctionThrew) {
  SizedThreadResult result = runOnSizedThread(kContextStackBytes, [] { throw std::runtime_error("no data directory"); });
  EXPECT_EQ(result.outcome, SizedThreadResult::Outcome::Threw);
  EXPECT_EQ(result.error, "no data directory");
}

// The function must not fall back to running on the caller's thread, hence the flag.
TEST(SizedThread, ReportsAThreadThatCannotStart) {
  bool ran = false;
  // Below the system's minimum stack: the thread cannot be created.
  SizedThreadResult result = runOnSizedThread(1, [&] { ran = true; });
  EXPECT_EQ(result.outcome, SizedThreadResult::Outcome::NotStarted);
  EXPECT_FALSE(result.error.empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kelvane::host
