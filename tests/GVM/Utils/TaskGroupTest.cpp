// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/TaskGroup.hpp"

#include "GVM/Error.hpp"
#include "support/Unprivileged.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace gvm {
namespace {

// The message of the failure a call throws, "" for none.
std::string failureOf(const std::function<void()> &run) {
  try {
    run();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

// Every index runs once whatever fails, and the failure of the lowest
// failing index is the one thrown, however the threads are timed.
TEST(TaskGroup, EveryTaskRunsAndTheLowestFailureWins) {
  struct Case {
    size_t n;
    std::vector<size_t> failing;
    std::string thrown;
  };
  const Case cases[] = {{0, {}, ""},        {1, {}, ""},         {1, {0}, "task 0"},
                        {5, {4, 1, 3}, "task 1"}, {8, {7}, "task 7"}, {3, {2, 0}, "task 0"}};
  for (const Case &c : cases) {
    std::vector<std::atomic<int>> ran(c.n);
    std::string thrown = failureOf([&] {
      parallelFor(c.n, [&](size_t i) {
        ++ran[i];
        // The later failures come first in time.
        if (std::ranges::find(c.failing, i) != c.failing.end()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 20 : 0));
          fatalError("task " + std::to_string(i));
        }
      });
    });
    EXPECT_EQ(thrown, c.thrown) << c.n;
    for (size_t i = 0; i < c.n; ++i)
      EXPECT_EQ(ran[i].load(), 1) << c.n << " " << i;
  }

  // Numbered in the order given, wherever they run; a group is used again
  // after a join, its failures gone with the join that threw them.
  TaskGroup g;
  g.spawn([] { fatalError("spawned first"); });
  g.runAtJoin([] { fatalError("run at the join"); });
  EXPECT_EQ(failureOf([&] { g.join(); }), "spawned first");
  g.spawn([] {});
  EXPECT_EQ(failureOf([&] { g.join(); }), "");
}

// The tasks kept for the join run before it waits for the threads, so a
// task on a thread may wait for the caller's share.
TEST(TaskGroup, ThreadsMayWaitForTheSharesRunAtTheJoin) {
  std::mutex m;
  std::condition_variable cv;
  bool planned = false;
  std::atomic<int> after = 0;
  parallelFor(4, [&](size_t i) {
    std::unique_lock l(m);
    if (i == 0) {
      planned = true;
      cv.notify_all();
      return;
    }
    cv.wait(l, [&] { return planned; });
    ++after;
  });
  EXPECT_EQ(after.load(), 3);
}

// A group left by a stop still joins its threads and runs what it kept:
// nothing it started outlives it, and nothing is left undone.
TEST(TaskGroup, JoinsOnScopeExit) {
  std::atomic<bool> spawned = false, kept = false;
  EXPECT_EQ(failureOf([&] {
              TaskGroup g;
              g.spawn([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                spawned = true;
              });
              g.runAtJoin([&] { kept = true; });
              fatalError("owner stopped");
            }),
            "owner stopped");
  EXPECT_TRUE(spawned);
  EXPECT_TRUE(kept);
}

// Where the system refuses every thread, spawned tasks run on the joining
// thread after its own share, in their order; trySpawn says no and runs
// nothing; parallelFor still does all its work.
TEST(TaskGroup, RunsInlineWhenTheSystemRefusesAThread) {
  if (auto why = test::runUnprivileged([] {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &old), 0);
        rlimit none{0, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0); // no new thread for this user
        const auto here = std::this_thread::get_id();
        std::vector<std::string> order;
        bool elsewhere = false;
        auto note = [&](std::string what) {
          return [&, what] {
            order.push_back(what);
            elsewhere = elsewhere || std::this_thread::get_id() != here;
          };
        };
        TaskGroup g;
        g.spawn(note("spawned 0"));
        g.runAtJoin(note("kept 1"));
        bool tried = false;
        EXPECT_FALSE(g.trySpawn([&] { tried = true; }));
        EXPECT_EQ(g.refusal().value(), EAGAIN);
        g.spawn([] { fatalError("spawned 3"); });
        g.spawn(note("spawned 4"));
        EXPECT_TRUE(order.empty()); // nothing ran early
        EXPECT_EQ(failureOf([&] { g.join(); }), "spawned 3");
        EXPECT_EQ(order, (std::vector<std::string>{"spawned 0", "kept 1", "spawned 4"}));
        EXPECT_FALSE(tried);
        std::vector<size_t> ran;
        parallelFor(3, [&](size_t i) { ran.push_back(i); });
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &old), 0);
        EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2}));
        EXPECT_FALSE(elsewhere);
      }))
    GTEST_SKIP() << *why;
}

// The split value is taken only where it is given and the input is large;
// a failure of the split leaves the input to the read in order.
TEST(TaskGroup, SplitReadsFallBackToTheReadInOrder) {
  int splits = 0;
  auto gives = [&](std::optional<int> v) {
    return [&, v] {
      ++splits;
      return v;
    };
  };
  EXPECT_EQ(trySplitRead(true, gives(7)), std::optional<int>(7));
  EXPECT_EQ(trySplitRead(true, gives(std::nullopt)), std::nullopt);
  EXPECT_EQ(trySplitRead(false, gives(7)), std::nullopt);
  EXPECT_EQ(splits, 2);
  EXPECT_EQ(trySplitRead(true, []() -> std::optional<int> { fatalError("damaged"); }),
            std::nullopt);
}

} // namespace
} // namespace gvm
