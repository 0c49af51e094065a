// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/WorkerPool.hpp"

#include "GVM/Error.hpp"

#include <system_error>

namespace gvm {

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
  bool start = false, wake = false;
  {
    std::lock_guard g(mutex_);
    if (stopping_)
      fatalError("a job was given to a stopped worker pool");
    queue_.push_back(job);
    start = !refused_ && threads_.size() < limit_ && queue_.size() > idle_;
    wake = idle_ > 0;
  }
  if (start) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error &) {
      refused_ = true; // the jobs run on the threads there are, or when waited for
    }
  }
  // A wake-up costs a system call: only for a thread that sleeps.
  if (wake)
    work_.notify_one();
  return job;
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
    l.unlock();
    execute(*job);
    l.lock();
    job->state_ = Job::State::Done;
    if (awaited_ == job.get())
      done_.notify_one();
  }
}

void WorkerPool::wait(Job &job) {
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
  {
    std::lock_guard g(mutex_);
    stopping_ = true;
    for (auto &job : queue_)
      if (job->state_ == Job::State::Queued)
        job->state_ = Job::State::Dropped;
    queue_.clear();
  }
  work_.notify_all();
  for (auto &t : threads_)
    t.join();
  threads_.clear();
}

} // namespace gvm
