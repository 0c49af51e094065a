// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A deadline inside a test that waits on other threads: a wake-up lost
// makes such a test wait for ever, and a test that hangs says nothing of
// where. Once the test has gone a while without reaching its next step, the
// watchdog fails it with the step it waits at. A hung thread cannot be
// unwound, so the process ends there (exit status 1).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace gvm::test {

class Watchdog {
public:
  // Each step (at) has `limit` to reach the next one or the end. The
  // default is for steps of milliseconds (a wait for one job), under the
  // sanitizers on a loaded machine too. A step that is a whole run (a scan,
  // a backup) is given two minutes: one writing a few thousand files and
  // flushing them took 10 s on a busy disk. Both are meant to end a hung
  // test before a time limit of ctest's does, which says nothing of where.
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(20))
      : limit_(limit), thread_([this] { watch(); }) {}
  // The same, at its first step already.
  Watchdog(std::string where, std::chrono::seconds limit) : Watchdog(limit) {
    at(std::move(where));
  }
  ~Watchdog() {
    {
      std::lock_guard g(mutex_);
      done_ = true;
    }
    moved_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

  // The test has reached this step: what it waits for now.
  void at(std::string where) {
    {
      std::lock_guard g(mutex_);
      where_ = std::move(where);
      ++steps_;
    }
    moved_.notify_one();
  }

private:
  void watch() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test =
        info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
    std::unique_lock l(mutex_);
    for (;;) {
      const unsigned long long seen = steps_;
      if (moved_.wait_for(l, limit_, [&] { return done_ || steps_ != seen; })) {
        if (done_)
          return;
        continue;
      }
      std::fprintf(stderr, "%s hung: no progress for %lld s at: %s\n", test.c_str(),
                   static_cast<long long>(limit_.count()),
                   where_.empty() ? "its start" : where_.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable moved_;
  std::string where_;
  unsigned long long steps_ = 0;
  bool done_ = false;
  std::thread thread_; // last: starts once the rest is there
};

} // namespace gvm::test
