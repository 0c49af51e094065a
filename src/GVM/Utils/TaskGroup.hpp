// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The threading kit: every thread the program starts for its own work is
// started by a TaskGroup, which belongs to the call (or the object) that
// shares its work among threads, so nothing it starts outlives its owner.
//
//  - Tasks are numbered in the order they are given, from 0. spawn() starts
//    a task on a thread of its own; where the system refuses a thread, the
//    task is kept and runs on the joining thread when it joins. A task given
//    to runAtJoin() runs there too, in number order with the kept ones: a
//    caller's own share comes first that way, and tasks on threads may wait
//    for it (a refused task meanwhile waits its turn, it never runs early).
//  - trySpawn() starts a task on a thread or tells that the system refused
//    one (the work is then let go unrun, and refusal() tells why): for work
//    that has another way to be done (the caller takes it) or none (a pool's
//    worker, a read-ahead).
//  - join() returns once every task has ended, then rethrows the failure of
//    the lowest-numbered task that failed: a job split in order reports the
//    failure a run in order would have met first. Every task runs even when
//    another fails. The group may then be given tasks again.
//  - The destructor joins as join() does (a stop passing through the
//    owner), dropping the failures. An owner whose tasks wait for it tells
//    them to end before its group goes.
//
// A group is used by one thread at a time, its owner; its tasks may run
// anywhere.

#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/ThreadSafety.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace gvm {

class TaskGroup {
public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup &) = delete;
  TaskGroup &operator=(const TaskGroup &) = delete;

  void spawn(std::function<void()> work);
  [[nodiscard]] bool trySpawn(std::function<void()> work);
  void runAtJoin(std::function<void()> work);
  void join();

  // The threads started since the last join.
  size_t threads() const { return threads_.size(); }
  // Why the system last refused a thread (none: no refusal yet).
  const std::error_code &refusal() const { return refusal_; }

private:
  bool start(size_t index, std::function<void()> &work);
  void runGuarded(size_t index, const std::function<void()> &work) GVM_EXCLUDES(failureLock_);
  void finish() GVM_EXCLUDES(failureLock_);

  size_t next_ = 0;
  std::vector<std::thread> threads_;
  struct Kept {
    size_t index;
    std::function<void()> work;
  };
  std::vector<Kept> kept_;
  std::error_code refusal_;
  Mutex failureLock_;
  size_t failedAt_ GVM_GUARDED_BY(failureLock_) = SIZE_MAX;
  std::exception_ptr failure_ GVM_GUARDED_BY(failureLock_);
};

// Runs work(i) for every i below n and returns once all have ended: work(0)
// on the calling thread, each other on a thread of its own (one the system
// refuses runs on the calling thread after work(0)). The failure of the
// lowest i that failed is rethrown (TaskGroup).
void parallelFor(size_t n, const std::function<void(size_t)> &work);

// The value of a large input read in parts side by side, where it is sure to
// be the value a read in order gives: `split` gives one only then (every
// part read, each ending exactly where the next began). Nothing, a failure
// of `split` among it, tells the caller to read in order, so that the value
// and which failure wins never depend on the threads. A small input
// (`large` false) is not split.
template <class Split> auto trySplitRead(bool large, Split &&split) -> decltype(split()) {
  if (!large)
    return std::nullopt;
  try {
    return split();
  } catch (...) {
    return std::nullopt;
  }
}

// What a split read over an input that is no longer whole throws instead of
// giving nothing: some of it went back to the system (ReadyPrefix::handBack),
// so it cannot be read again in order here. The input's owner catches it and
// reads a whole copy in order.
struct InputHandedBack {};

// trySplitRead over the rest of a reader's input.
template <class Reader, class Split>
auto trySplitReadOf(const Reader &r, Split &&split) -> decltype(split()) {
  auto value = trySplitRead(splitsReading(r.remaining()), split);
  if (!value && r.inputHandedBack())
    throw InputHandedBack{};
  return value;
}

} // namespace gvm
