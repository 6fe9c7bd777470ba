// The socket half of the single-instance guard: the first process takes the
// name, a later launch of the same user hands over (the first one is asked to
// show its window), the name frees itself when its holder goes, and another
// user can neither raise the window nor make this user's launches quit.
#include "host/linux/instance_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kelvane::host::gtk {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceGuard::Outcome;

std::string uniqueName(const char* what) {
  return "com.kelvane.test." + std::string(what) + "." + std::to_string(::getpid());
}

// A later launch, run on another thread while this thread runs the main loop
// of the first instance.
Outcome launchAgain(const std::string& name) {
  std::promise<Outcome> result;
  std::future<Outcome> future = result.get_future();
  std::thread second([&] {
    // The second launch has a main context of its own, as a new process would.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Outcome outcome = Outcome::Unguarded;
    auto guard = InstanceGuard::acquire(name, [] {}, outcome);
    guard.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    result.set_value(outcome);
  });
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (future.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  second.join();
  return future.get();
}

TEST(InstanceGuard, ALaterLaunchHandsOverAndTheFirstShowsItsWindow) {
  std::string name = uniqueName("handover");
  int activations = 0;
  Outcome first = Outcome::Unguarded;
  auto guard = InstanceGuard::acquire(name, [&] { ++activations; }, first);
  ASSERT_EQ(first, Outcome::Primary);
  ASSERT_NE(guard, nullptr);

  EXPECT_EQ(launchAgain(name), Outcome::HandedOver);
  EXPECT_EQ(launchAgain(name), Outcome::HandedOver);
  for (int i = 0; i < 50 && activations < 2; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(activations, 2);
}

TEST(InstanceGuard, TheNameIsFreeAgainOnceItsHolderIsGone) {
  std::string name = uniqueName("release");
  Outcome outcome = Outcome::Unguarded;
  auto guard = InstanceGuard::acquire(name, [] {}, outcome);
  ASSERT_EQ(outcome, Outcome::Primary);
  guard.reset();
  auto again = InstanceGuard::acquire(name, [] {}, outcome);
  EXPECT_EQ(outcome, Outcome::Primary);
}

TEST(InstanceGuard, ACrashedHolderLeavesNothingStale) {
  std::string name = uniqueName("crash");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    Outcome outcome = Outcome::Unguarded;
    auto guard = InstanceGuard::acquire(name, [] {}, outcome);
    char byte = outcome == Outcome::Primary ? 'p' : 'x';
    ssize_t ignored = ::write(ready[1], &byte, 1);
    (void)ignored;
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'p');
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  Outcome outcome = Outcome::Unguarded;
  auto guard = InstanceGuard::acquire(name, [] {}, outcome);
  EXPECT_EQ(outcome, Outcome::Primary);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The checks between users need a second user id; as root the test forks a
// child that becomes "nobody".
constexpr uid_t kNobody = 65534;

TEST(InstanceGuard, AnotherUsersHolderDoesNotMakeThisLaunchQuit) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::string name = uniqueName("squat");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    Outcome outcome = Outcome::Unguarded;
    auto guard = InstanceGuard::acquire(name, [] {}, outcome);
    char byte = outcome == Outcome::Primary ? 'p' : 'x';
    ssize_t ignored = ::write(ready[1], &byte, 1);
    (void)ignored;
    // Serve the handover requests of anyone who asks.
    for (;;) g_main_context_iteration(nullptr, TRUE);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'p');
  Outcome outcome = Outcome::Primary;
  auto guard = InstanceGuard::acquire(name, [] {}, outcome);
  EXPECT_EQ(outcome, Outcome::Unguarded);  // runs on, unguarded, instead of quitting
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(InstanceGuard, AnotherUserCannotRaiseTheWindow) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::string name = uniqueName("intruder");
  int activations = 0;
  Outcome outcome = Outcome::Unguarded;
  auto guard = InstanceGuard::acquire(name, [&] { ++activations; }, outcome);
  ASSERT_EQ(outcome, Outcome::Primary);
  pid_t intruder = ::fork();
  if (intruder == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    Outcome theirs = Outcome::Primary;
    auto attempt = InstanceGuard::acquire(name, [] {}, theirs);
    // The holder is root, not "nobody": the intruder must not hand over.
    ::_exit(theirs == Outcome::HandedOver ? 1 : 0);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (::waitpid(intruder, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(activations, 0);
}

TEST(InstanceGuard, SocketNameCarriesTheUser) {
  EXPECT_EQ(instanceSocketName("com.kelvane.app"), "com.kelvane.app." + std::to_string(::getuid()));
}

}  // namespace
}  // namespace kelvane::host::gtk
