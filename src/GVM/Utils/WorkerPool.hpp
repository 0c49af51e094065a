// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Jobs handed to a few threads ahead of the thread that waits for them (a
// walk reading files ahead of where it records them). A pool belongs to the
// call that makes it, and every thread is joined before that call returns
// (stop, or the destructor): nothing outlives it.
//
//  - Threads start as jobs arrive, up to the number given, while no idle
//    thread is there to take a new job, on the pool's TaskGroup. A thread
//    the system refuses is not started, and no more are tried.
//  - A thread that ran out of jobs sleeps at once until the owner wakes it
//    (wake), not at every job given: jobs of a few microseconds would cost
//    a wake-up each. The owner gives jobs and wakes threads for them now
//    and then; wake(true) once no more jobs are to come for a while. With
//    wakeFor, the threads awake wake the others as jobs pile up. Threads
//    that looked for a new job a while before they slept made no scan,
//    restore or backup faster, and cost processor time the walk and the
//    rest of the machine wanted.
//  - Every thread sleeps on a word of its own, and a wake-up goes to one
//    thread known to sleep, the one that slept last: a wake-up costs the
//    thread giving it one system call, never a wait on the other sleepers.
//  - wait(job) returns once the job has run. A job that no thread has
//    taken yet runs on the waiting thread there and then, so with no thread
//    at all every job runs on that thread, when it is waited for.
//  - The exception a job throws (a fatal stop among them) is kept and
//    thrown again on the waiting thread by wait().
//  - stop() drops the jobs not yet started (and what their work holds),
//    waits for those running and joins every thread; waiting for a dropped
//    job is a broken invariant. A job's work is let go once it has run or
//    been dropped, so it may hold what holds the job.
//
// submit, wait and stop are called from one thread, the pool's owner.

#include "GVM/Utils/TaskGroup.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace gvm {

class WorkerPool {
public:
  class Job {
  public:
    explicit Job(std::function<void()> work) : work_(std::move(work)) {}

  private:
    friend class WorkerPool;
    enum class State { Queued, Running, Done, Dropped };
    std::function<void()> work_;
    State state_ = State::Queued;
    std::exception_ptr failure_;
  };

  explicit WorkerPool(size_t threads) : limit_(threads) {}
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  std::shared_ptr<Job> submit(std::function<void()> work);
  // Wakes sleeping threads for the jobs waiting: one for every few dozen,
  // or (all) as many as there are jobs.
  void wake(bool all = false);
  // Wakes sleeping threads for jobs that each hold many small pieces of
  // work, sparing the owner's time: while any thread is awake the owner
  // wakes one only for every `jobs` jobs waiting beyond `jobs` for each
  // thread awake, and a thread that takes a job with `jobs` or more still
  // waiting wakes one more itself (jobs > 0). With none awake the owner
  // wakes one for the first job waiting.
  void wakeFor(size_t jobs);
  // Wakes the threads (wake), then waits for the job.
  void wait(Job &job);
  void stop();

  // The threads started so far (the tests look).
  size_t threadsStarted() const { return threads_.threads(); }
  // The threads of every pool of the process started and not yet joined
  // (the tests look: other threads of the process are none of a pool's).
  static size_t threadsUnjoined();

private:
  // A thread takes jobs until none is left: one wake-up for every few dozen
  // waiting jobs keeps the threads busy without a system call for each,
  // and the owner runs a job no thread has taken when it gets to it.
  static constexpr size_t kJobsPerWake = 32;

  // Where a thread sleeps: 0 while it sleeps, 1 once it is woken.
  struct Sleeper {
    std::atomic<uint32_t> woken{0};
  };

  void serve(Sleeper &me);
  // Takes one sleeping thread off the sleepers (under the mutex) and marks
  // it woken; the caller notifies it (release) once it lets the mutex go.
  Sleeper *wakeOne();
  static void release(Sleeper *s);
  static void execute(Job &job);

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::deque<Sleeper> sleepers_;  // one a thread started, never moved
  std::vector<Sleeper *> sleeping_; // the last to sleep last
  size_t chainAt_ = 0; // wakeFor's jobs; 0: threads wake no other
  const Job *awaited_ = nullptr; // the job the owner waits for
  bool stopping_ = false;
  bool refused_ = false;
  TaskGroup threads_; // last: joined before the rest goes
};

} // namespace gvm
