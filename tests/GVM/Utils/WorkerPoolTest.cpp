// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/WorkerPool.hpp"

#include "GVM/Error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace gvm {
namespace {

// Every job runs once, its result is there when it is waited for, and no
// more threads start than asked for; with none, each job runs on the
// waiting thread when it is waited for.
TEST(WorkerPool, JobsWaitedForInOrder) {
  for (size_t threads : {0, 1, 3, 16}) {
    WorkerPool pool(threads);
    std::vector<int> results(500, -1);
    std::vector<std::thread::id> ranOn(results.size());
    std::vector<std::shared_ptr<WorkerPool::Job>> jobs;
    for (size_t i = 0; i < results.size(); ++i)
      jobs.push_back(pool.submit([&, i] {
        results[i] = static_cast<int>(i * i);
        ranOn[i] = std::this_thread::get_id();
      }));
    for (size_t i = 0; i < results.size(); ++i) {
      pool.wait(*jobs[i]);
      EXPECT_EQ(results[i], static_cast<int>(i * i)) << threads;
      if (threads == 0) {
        EXPECT_EQ(ranOn[i], std::this_thread::get_id());
      }
    }
    EXPECT_LE(pool.threadsStarted(), threads);
  }
}

// A job's stop is thrown where it is waited for; the others still run.
TEST(WorkerPool, AStopInAJobReachesTheWaitingThread) {
  for (size_t threads : {0, 4}) {
    WorkerPool pool(threads);
    std::atomic<int> ran = 0;
    auto ok = pool.submit([&] { ++ran; });
    auto bad = pool.submit([&] {
      ++ran;
      fatalError("job stopped");
    });
    auto after = pool.submit([&] { ++ran; });
    pool.wait(*ok);
    try {
      pool.wait(*bad);
      ADD_FAILURE() << "no stop";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), "job stopped");
    }
    pool.wait(*after);
    EXPECT_EQ(ran.load(), 3);
  }
}

// Stopping waits for the jobs running, drops those not started and joins
// the threads.
TEST(WorkerPool, StopDropsWhatHasNotStarted) {
  WorkerPool pool(2);
  std::atomic<bool> release = false;
  std::atomic<int> started = 0, finished = 0;
  for (int k = 0; k < 50; ++k) {
    // What a job holds goes when it has run or is dropped: the running
    // jobs go on once the first queued one is dropped.
    std::shared_ptr<void> held(nullptr, [&](void *) { release = true; });
    pool.submit([&, held] {
      ++started;
      while (!release)
        std::this_thread::yield();
      ++finished;
    });
  }
  while (started < 2)
    std::this_thread::yield();
  pool.stop();
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(pool.threadsStarted(), 0u);
}

// A dropped job's work is let go at the stop, also when what it holds
// holds the job.
TEST(WorkerPool, ADroppedJobLetsGoOfItsWork) {
  struct Holder {
    std::shared_ptr<WorkerPool::Job> job;
  };
  WorkerPool pool(0); // no thread: a job runs only when waited for
  auto holder = std::make_shared<Holder>();
  std::weak_ptr<Holder> watch = holder;
  holder->job = pool.submit([holder] {});
  holder.reset();
  EXPECT_FALSE(watch.expired());
  pool.stop();
  EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace gvm
