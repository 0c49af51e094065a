// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/WorkerPool.hpp"

#include "GVM/Error.hpp"

#include <algorithm>
#include <atomic>

namespace gvm {

namespace {
// Runs queued jobs on threads started on demand, with the waiting thread as the fallback. submit
// queues a job and may start a thread in serve, which pops jobs until the queue is empty, then
// sleeps on its own word until wake, wakeFor, stop or another serving thread takes it off the
// sleepers. One mutex guards the queue, the sleepers and the job states; the jobs themselves run
// with it released. wait claims a job still queued, or blocks until the thread running it is done.
std::atomic<size_t> unjoined{0};
} // namespace

size_t WorkerPool::threadsUnjoined() { return unjoined.load(); }

// Called without the mutex. The caller sets Done under the mutex afterwards, so a waiter that sees
// Done also sees failure_.
void WorkerPool::execute(Job &job) {
  try {
    job.work_();
  } catch (...) {
    job.failure_ = std::current_exception();
  }
  // What the job holds goes with the job's end, not with its last owner.
  job.work_ = nullptr;
}

std::shared_ptr<WorkerPool::Job> WorkerPool::submit(std::function<void()> work) {
  auto job = std::make_shared<Job>(std::move(work));
  Sleeper *sleeper = nullptr;
  {
    std::lock_guard g(mutex_);
    if (stopping_)
      fatalError("a job was given to a stopped worker pool");
    queue_.push_back(job);
    // Jobs beyond the sleepers call for a thread: with 2 asleep, the third queued job starts one
    // while the limit allows.
    if (!refused_ && threads_.threads() < limit_ && queue_.size() > sleeping_.size())
      sleeper = &sleepers_.emplace_back();
  }
  // Where refused, the jobs run on the threads there are, or when waited for.
  if (sleeper) {
    if (threads_.trySpawn([this, sleeper] { serve(*sleeper); }))
      ++unjoined;
    else
      refused_ = true;
  }
  return job;
}

WorkerPool::Sleeper *WorkerPool::wakeOne() {
  Sleeper *s = sleeping_.back();
  sleeping_.pop_back();
  s->woken.store(1, std::memory_order_release);
  return s;
}

void WorkerPool::release(Sleeper *s) { s->woken.notify_one(); }

void WorkerPool::wake(bool all) {
  std::vector<Sleeper *> woken;
  {
    std::lock_guard g(mutex_);
    if (queue_.empty() || sleeping_.empty())
      return;
    // Without all, 70 queued jobs wake two threads and 31 wake none.
    size_t wakes =
        std::min(sleeping_.size(), all ? queue_.size() : queue_.size() / kJobsPerWake);
    while (wakes-- > 0)
      woken.push_back(wakeOne());
  }
  for (Sleeper *s : woken)
    release(s);
}

void WorkerPool::wakeFor(size_t jobs) {
  jobs = std::max<size_t>(jobs, 1);
  Sleeper *first = nullptr;
  std::vector<Sleeper *> woken;
  {
    std::lock_guard g(mutex_);
    chainAt_ = jobs;
    if (queue_.empty() || sleeping_.empty())
      return;
    const size_t awake = threads_.threads() - sleeping_.size();
    size_t wakes = 0;
    // The test in the second branch keeps the subtraction from going below 1: with jobs 4 and 2
    // threads awake, 12 queued wake nobody, 13 wake 13 / 4 - 2 = 1, and 20 wake 3 if that many
    // sleep.
    if (awake == 0)
      wakes = 1;
    else if (queue_.size() > jobs * (awake + 1))
      wakes = std::min(sleeping_.size(), queue_.size() / jobs - awake);
    if (wakes > 0) {
      first = wakeOne();
      while (--wakes > 0)
        woken.push_back(wakeOne());
    }
  }
  if (first)
    release(first);
  for (Sleeper *s : woken)
    release(s);
}

void WorkerPool::serve(Sleeper &me) {
  std::unique_lock l(mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) {
      // Reset under the mutex before joining the sleepers, so a wake-up that comes before the wait
      // below leaves 1 there and the wait returns at once.
      me.woken.store(0, std::memory_order_relaxed);
      sleeping_.push_back(&me);
      l.unlock();
      // Only the thread that took it off the sleepers sets the word.
      me.woken.wait(0, std::memory_order_acquire);
      l.lock();
    }
    if (stopping_)
      return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    if (job->state_ != Job::State::Queued)
      continue; // the waiting thread took it
    job->state_ = Job::State::Running;
    Sleeper *another = nullptr;
    if (chainAt_ > 0 && !sleeping_.empty() && queue_.size() >= chainAt_)
      another = wakeOne();
    l.unlock();
    if (another)
      release(another);
    execute(*job);
    l.lock();
    job->state_ = Job::State::Done;
    if (awaited_ == job.get())
      done_.notify_one();
  }
}

void WorkerPool::wait(Job &job) {
  wake();
  std::unique_lock l(mutex_);
  if (job.state_ == Job::State::Queued) {
    job.state_ = Job::State::Running;
    l.unlock();
    execute(job);
    l.lock();
    job.state_ = Job::State::Done;
  }
  // serve notifies only for the job named here. Both sides hold the mutex, so a job finishing now
  // is either seen as Done or notified.
  awaited_ = &job;
  done_.wait(l,
             [&] { return job.state_ == Job::State::Done || job.state_ == Job::State::Dropped; });
  awaited_ = nullptr;
  if (job.state_ == Job::State::Dropped)
    fatalError("a dropped job was waited for");
  if (job.failure_)
    std::rethrow_exception(job.failure_);
}

void WorkerPool::stop() {
  std::deque<std::shared_ptr<Job>> dropped;
  std::vector<Sleeper *> woken;
  {
    std::lock_guard g(mutex_);
    stopping_ = true;
    for (auto &job : queue_)
      if (job->state_ == Job::State::Queued)
        job->state_ = Job::State::Dropped;
    dropped.swap(queue_);
    while (!sleeping_.empty())
      woken.push_back(wakeOne());
  }
  for (Sleeper *s : woken)
    release(s);
  // A dropped job's work goes now: it may hold what holds the job. No
  // thread looks at a dropped job.
  for (auto &job : dropped)
    if (job->state_ == Job::State::Dropped)
      job->work_ = nullptr;
  dropped.clear();
  const size_t started = threads_.threads();
  threads_.join(); // serve() throws nothing: a job's failure is the job's
  unjoined -= started;
  // The words can go only now: a thread may sleep on one, or notify one, until it is joined.
  std::lock_guard g(mutex_);
  sleepers_.clear();
}

} // namespace gvm
