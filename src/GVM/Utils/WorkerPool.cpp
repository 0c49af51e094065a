// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/WorkerPool.hpp"

#include "GVM/Error.hpp"

#include <algorithm>
#include <atomic>

namespace gvm {

namespace {
std::atomic<size_t> unjoined{0};
} // namespace

size_t WorkerPool::threadsUnjoined() { return unjoined.load(); }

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
  bool start = false;
  {
    std::lock_guard g(mutex_);
    if (stopping_)
      fatalError("a job was given to a stopped worker pool");
    queue_.push_back(job);
    start = !refused_ && threads_.threads() < limit_ && queue_.size() > idle_;
  }
  // Where refused, the jobs run on the threads there are, or when waited for.
  if (start) {
    if (threads_.trySpawn([this] { serve(); }))
      ++unjoined;
    else
      refused_ = true;
  }
  return job;
}

void WorkerPool::wake(bool all) {
  size_t wakes = 0;
  {
    std::lock_guard g(mutex_);
    if (queue_.empty() || idle_ == 0)
      return;
    wakes = std::min(idle_, all ? queue_.size() : queue_.size() / kJobsPerWake);
  }
  for (size_t k = 0; k < wakes; ++k)
    work_.notify_one();
}

void WorkerPool::wakeFor(size_t jobs) {
  jobs = std::max<size_t>(jobs, 1);
  size_t wakes = 0;
  {
    std::lock_guard g(mutex_);
    chainAt_ = jobs;
    if (queue_.empty() || idle_ == 0)
      return;
    const size_t awake = threads_.threads() - idle_;
    if (awake == 0)
      wakes = 1;
    else if (queue_.size() > jobs * (awake + 1))
      wakes = std::min(idle_, queue_.size() / jobs - awake);
  }
  for (size_t k = 0; k < wakes; ++k)
    work_.notify_one();
}

void WorkerPool::serve() {
  std::unique_lock l(mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) {
      ++idle_;
      work_.wait(l);
      --idle_;
    }
    if (stopping_)
      return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    if (job->state_ != Job::State::Queued)
      continue; // the waiting thread took it
    job->state_ = Job::State::Running;
    const bool another = chainAt_ > 0 && idle_ > 0 && queue_.size() >= chainAt_;
    l.unlock();
    if (another)
      work_.notify_one();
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
  {
    std::lock_guard g(mutex_);
    stopping_ = true;
    for (auto &job : queue_)
      if (job->state_ == Job::State::Queued)
        job->state_ = Job::State::Dropped;
    dropped.swap(queue_);
  }
  work_.notify_all();
  // A dropped job's work goes now: it may hold what holds the job. No
  // thread looks at a dropped job.
  for (auto &job : dropped)
    if (job->state_ == Job::State::Dropped)
      job->work_ = nullptr;
  dropped.clear();
  const size_t started = threads_.threads();
  threads_.join(); // serve() throws nothing: a job's failure is the job's
  unjoined -= started;
}

} // namespace gvm
