// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/WorkerPool.hpp"

#include "GVM/Error.hpp"
#include "support/Watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gvm {
namespace {

// Every job runs once, its result is there when it is waited for, and no
// more threads start than asked for; with none, each job runs on the
// waiting thread when it is waited for.
TEST(WorkerPool, JobsWaitedForInOrder) {
  test::Watchdog watchdog;
  for (size_t threads : {0, 1, 3, 16}) {
    watchdog.at(std::to_string(threads) + " threads: submitting");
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
      watchdog.at(std::to_string(threads) + " threads: waiting for job " + std::to_string(i));
      pool.wait(*jobs[i]);
      EXPECT_EQ(results[i], static_cast<int>(i * i)) << threads;
      if (threads == 0) {
        EXPECT_EQ(ranOn[i], std::this_thread::get_id());
      }
    }
    EXPECT_LE(pool.threadsStarted(), threads);
    watchdog.at(std::to_string(threads) + " threads: stopping");
  }
}

// A job's stop is thrown where it is waited for; the others still run.
TEST(WorkerPool, AStopInAJobReachesTheWaitingThread) {
  test::Watchdog watchdog;
  for (size_t threads : {0, 4}) {
    watchdog.at(std::to_string(threads) + " threads: waiting for the jobs, then stopping");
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
  test::Watchdog watchdog;
  watchdog.at("waiting for two jobs to start");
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
  watchdog.at("stopping with two jobs running");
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

// A thread that went to sleep out of jobs takes the next job once woken,
// with no wait on the owner's side, however it is woken.
TEST(WorkerPool, ASleepingThreadIsWokenForNewJobs) {
  test::Watchdog watchdog;
  for (int how : {0, 1, 2}) {
    const std::string woken = how == 0 ? "wake(true)" : "wakeFor(" + std::to_string(how) + ")";
    watchdog.at(woken + ": the first job");
    WorkerPool pool(2);
    std::atomic<int> ran = 0;
    pool.wait(*pool.submit([&] { ++ran; }));
    for (int round = 0; round < 20; ++round) {
      // Long past the threads' look for a job: they sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::vector<std::shared_ptr<WorkerPool::Job>> jobs;
      for (int k = 0; k < 3; ++k)
        jobs.push_back(pool.submit([&] { ++ran; }));
      if (how == 0)
        pool.wake(true);
      else
        pool.wakeFor(how);
      watchdog.at(woken + ", round " + std::to_string(round) +
                  ": waiting for the woken threads to run three jobs");
      while (ran.load() < 1 + 3 * (round + 1))
        std::this_thread::yield();
    }
    EXPECT_LE(pool.threadsStarted(), 2u);
    watchdog.at(woken + ": stopping");
  }
}

// Over random runs of submits, wake-ups of each kind, waits and a stop, with
// threads sleeping and woken all along: every job waited for has run once
// by then, none runs twice, and a stop runs no job it drops (the model: a
// count of runs for each job, and the jobs waited for).
TEST(WorkerPool, NoJobLostOrRunTwice) {
  test::Watchdog watchdog;
  std::mt19937 rnd(7);
  for (int round = 0; round < 60; ++round) {
    const size_t threads = round % 9;
    const std::string where =
        "round " + std::to_string(round) + ", " + std::to_string(threads) + " threads: ";
    const size_t jobCount = 300;
    std::vector<std::atomic<int>> runs(jobCount);
    std::vector<bool> waited(jobCount, false);
    std::vector<std::shared_ptr<WorkerPool::Job>> jobs;
    {
      WorkerPool pool(threads);
      const bool stopEarly = round % 3 == 0;
      while (jobs.size() < jobCount) {
        const size_t burst = std::uniform_int_distribution<size_t>(1, 40)(rnd);
        for (size_t k = 0; k < burst && jobs.size() < jobCount; ++k) {
          const size_t i = jobs.size();
          const bool slow = rnd() % 16 == 0;
          jobs.push_back(pool.submit([&runs, i, slow] {
            ++runs[i];
            if (slow)
              std::this_thread::sleep_for(std::chrono::microseconds(200));
          }));
        }
        switch (rnd() % 4) {
        case 0:
          pool.wake(rnd() % 2 == 0);
          break;
        case 1:
          pool.wakeFor(1 + rnd() % 4);
          break;
        case 2: {
          const size_t i = std::uniform_int_distribution<size_t>(0, jobs.size() - 1)(rnd);
          watchdog.at(where + "waiting for job " + std::to_string(i));
          pool.wait(*jobs[i]);
          waited[i] = true;
          EXPECT_EQ(runs[i].load(), 1) << round << ' ' << i;
          break;
        }
        default:
          // Let the threads run dry and sleep.
          std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 300));
        }
        if (stopEarly && jobs.size() > jobCount / 2)
          break;
      }
      if (!stopEarly)
        for (size_t i = 0; i < jobs.size(); ++i) {
          watchdog.at(where + "waiting for job " + std::to_string(i) + " of all");
          pool.wait(*jobs[i]);
          waited[i] = true;
        }
      watchdog.at(where + "stopping");
      pool.stop();
      EXPECT_EQ(pool.threadsStarted(), 0u);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_LE(runs[i].load(), 1) << round << ' ' << i;
      if (waited[i]) {
        EXPECT_EQ(runs[i].load(), 1) << round << ' ' << i;
      }
    }
    EXPECT_EQ(WorkerPool::threadsUnjoined(), 0u);
  }
}

} // namespace
} // namespace gvm
