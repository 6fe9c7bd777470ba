// Worker threads hand work to the main loop and wait for answers that may
// come much later; when the loop ends, waiting workers must be released with
// their fallback instead of hanging the exit.
#include "host/linux/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kelvane::host::gtk {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context on this (main) thread until `done`.
void spinUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  std::this_thread::yield();
}

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { markMainThread(); }
  void TearDown() override {
    // Drain what the case left queued.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

TEST_F(MainThreadTest, CallRunsOnTheMainThreadAndReturnsItsValue) {
  std::thread::id mainId = std::this_thread::get_id();
  std::atomic<bool> finished{false};
  std::thread::id ranOn;
  int answer = 0;
  std::thread worker([&] {
    answer = callOnMainThread<int>(
        [&] {
          ranOn = std::this_thread::get_id();
          return 41 + 1;
        },
        -1);
    finished = true;
  });
  spinUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn, mainId);
}

TEST_F(MainThreadTest, AwaitWaitsForAnAnswerGivenLaterByTheLoop) {
  std::atomic<bool> finished{false};
  std::string answer;
  std::thread worker([&] {
    answer = awaitOnMainThread<std::string>(
        [](std::function<void(std::string)> done) {
          // Like a dialog: the answer comes from a later callback of the loop.
          auto* later = new std::function<void(std::string)>(std::move(done));
          g_timeout_add(
              50,
              [](gpointer data) -> gboolean {
                auto* fn = static_cast<std::function<void(std::string)>*>(data);
                (*fn)("/home/till/backup.klv");
                (*fn)("ignored second answer");
                delete fn;
                return G_SOURCE_REMOVE;
              },
              later);
        },
        "cancelled");
    finished = true;
  });
  spinUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(answer, "/home/till/backup.klv");
}

TEST_F(MainThreadTest, StoppingReleasesWaitersWithTheirFallbackAndDropsLaterWork) {
  std::atomic<bool> started{false}, finished{false};
  bool answer = true;
  std::thread worker([&] {
    answer = awaitOnMainThread<bool>(
        [&](std::function<void(bool)>) { started = true; /* never answers: the user never clicks */ }, false);
    finished = true;
  });
  spinUntil([&] { return started.load(); });
  EXPECT_FALSE(finished.load());
  stopMainThreadCalls();  // the window closed
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(answer);

  bool ran = false;
  postToMainThread([&] { ran = true; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
  std::thread late([&] { EXPECT_EQ(callOnMainThread<int>([] { return 1; }, 7), 7); });
  late.join();
}

TEST_F(MainThreadTest, OnTheMainThreadItselfAwaitRunsTheLoopNested) {
  int answer = awaitOnMainThread<int>(
      [](std::function<void(int)> done) {
        auto* later = new std::function<void(int)>(std::move(done));
        g_idle_add(
            [](gpointer data) -> gboolean {
              auto* fn = static_cast<std::function<void(int)>*>(data);
              (*fn)(5);
              delete fn;
              return G_SOURCE_REMOVE;
            },
            later);
      },
      -1);
  EXPECT_EQ(answer, 5);
}

}  // namespace
}  // namespace kelvane::host::gtk
