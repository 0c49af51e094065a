// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <memory>

namespace gvm {

TaskGroup::~TaskGroup() { finish(); }

void TaskGroup::runGuarded(size_t index, const std::function<void()> &work) {
  try {
    work();
  } catch (...) {
    MutexLock hold(failureLock_);
    if (index < failedAt_) {
      failedAt_ = index;
      failure_ = std::current_exception();
    }
  }
}

bool TaskGroup::start(size_t index, std::function<void()> &work) {
  // Room first, so a thread started is always kept (and joined).
  threads_.reserve(threads_.size() + 1);
  // The thread owns the work once it runs (and lets it go when it ends);
  // until then it is the caller's, given back where no thread began.
  auto task = std::make_unique<std::function<void()>>(std::move(work));
  try {
    threads_.emplace_back([this, index, t = task.get()] {
      std::unique_ptr<std::function<void()>> own(t);
      runGuarded(index, *own);
    });
  } catch (const std::system_error &e) {
    refusal_ = e.code();
    work = std::move(*task);
    return false;
  }
  (void)task.release();
  return true;
}

void TaskGroup::spawn(std::function<void()> work) {
  size_t index = next_++;
  if (!start(index, work))
    kept_.push_back({index, std::move(work)});
}

bool TaskGroup::trySpawn(std::function<void()> work) {
  size_t index = next_++;
  return start(index, work);
}

void TaskGroup::runAtJoin(std::function<void()> work) { kept_.push_back({next_++, std::move(work)}); }

void TaskGroup::finish() {
  // The kept tasks first: tasks on threads may wait for them.
  std::vector<Kept> kept = std::move(kept_);
  kept_.clear();
  std::ranges::sort(kept, {}, &Kept::index);
  for (const Kept &k : kept)
    runGuarded(k.index, k.work);
  for (std::thread &t : threads_)
    t.join();
  threads_.clear();
  next_ = 0;
}

void TaskGroup::join() {
  finish();
  std::exception_ptr failure;
  {
    MutexLock hold(failureLock_);
    failure = std::move(failure_);
    failure_ = nullptr;
    failedAt_ = SIZE_MAX;
  }
  if (failure)
    std::rethrow_exception(failure);
}

void parallelFor(size_t n, const std::function<void(size_t)> &work) {
  if (n == 0)
    return;
  TaskGroup group;
  group.runAtJoin([&] { work(0); });
  for (size_t i = 1; i < n; ++i)
    group.spawn([&work, i] { work(i); });
  group.join();
}

} // namespace gvm
