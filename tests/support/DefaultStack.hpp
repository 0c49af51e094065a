// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a test body on a thread with the stack a Linux thread gets by default
// (8 MiB), whatever the limits of the process running the tests: walks of
// deep trees must fit there, sanitizers included.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace gvm::test {

inline constexpr size_t kDefaultThreadStack = size_t{8} << 20;

// Runs f on a new thread with `stack` bytes of stack and waits for it; an
// exception that f throws is thrown again here.
inline void onThreadWithStack(const std::function<void()> &f, size_t stack = kDefaultThreadStack) {
  struct Job {
    const std::function<void()> *f;
    std::exception_ptr error;
  } job{&f, nullptr};
  auto body = [](void *p) -> void * {
    auto *j = static_cast<Job *>(p);
    try {
      (*j->f)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    throw std::runtime_error("pthread_create failed: " + std::to_string(rc));
  pthread_join(thread, nullptr);
  if (job.error)
    std::rethrow_exception(job.error);
}

} // namespace gvm::test
