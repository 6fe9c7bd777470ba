/*
 * Runs a function on a new thread with a chosen stack size, blocks until it ends, and returns
 * start failures and exceptions as a result value.
 */
#include "host/linux/sized_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace kelvane::host {
namespace {

struct Job {
  // A borrowed pointer is enough, because the caller waits in the join while the thread uses it.
  const std::function<void()>* fn;
  SizedThreadResult result;
};

void* runJob(void* raw) {
  auto* job = static_cast<Job*>(raw);
  try {
    (*job->fn)();
  } catch (const std::exception& e) {
    // An exception leaving a thread's entry function would terminate the process.
    job->result = {SizedThreadResult::Outcome::Threw, e.what()};
  } catch (...) {
    job->result = {SizedThreadResult::Outcome::Threw, "unknown exception"};
  }
  return nullptr;
}

}  // namespace

SizedThreadResult runOnSizedThread(size_t stackBytes, const std::function<void()>& fn) {
  Job job{&fn, {}};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return {SizedThreadResult::Outcome::NotStarted, std::strerror(rc)};
  rc = pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, runJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return {SizedThreadResult::Outcome::NotStarted, std::strerror(rc)};
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace kelvane::host
