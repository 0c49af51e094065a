// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background tasks: each runs on a thread of its own. A failure that ends a
// task is one line on standard error ("<program>: <text>") and goes no
// further.
//
// The tasks belong to a BackgroundTasks that the run owns and that joins
// every task still running before the run ends: the program's entry point
// (runEntryPoint) owns the one its file system starts tasks on (forkFS), and
// joins it before the process's exit handlers and static destructors run,
// because libraries a task uses (the SHA-1 of OpenSSL) tear themselves down
// there. There is no process-wide registry: a real file system given no
// owner makes its own, joined when that file system goes.

#include "GVM/OutputLine.hpp"
#include "GVM/Utils/TaskGroup.hpp"
#include "GVM/Utils/ThreadSafety.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gvm {

class BackgroundTasks {
public:
  BackgroundTasks() = default;
  ~BackgroundTasks() { waitAll(); }
  BackgroundTasks(const BackgroundTasks &) = delete;
  BackgroundTasks &operator=(const BackgroundTasks &) = delete;

  // Starts the task and returns at once. When no thread can be started (the
  // system refuses one), the task never runs: that is its failure, written as
  // its line ("<program>: forkFS: resource exhausted (...)"), and nothing is
  // thrown.
  void start(std::function<void()> task) GVM_EXCLUDES(mutex_);

  // Lets go of `value` on a task, so that the caller goes on while a large
  // buffer's memory is handed back; where no thread can be started, here and
  // now, with no failure line.
  void release(std::shared_ptr<const void> value) GVM_EXCLUDES(mutex_);

  // Blocks until every task started so far (and every task they started)
  // has ended. Called by the owner, never from a task.
  void waitAll() GVM_EXCLUDES(mutex_);

private:
  struct Running {
    std::unique_ptr<TaskGroup> thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void startOn(std::function<void()> task, bool quiet) GVM_EXCLUDES(mutex_);
  void reapFinished() GVM_REQUIRES(mutex_);

  Mutex mutex_;
  std::vector<Running> running_ GVM_GUARDED_BY(mutex_);
};

// The name that begins a task's failure line ("gravenmoor" unless set).
void setProgramName(std::string name);

// The line a failed task writes, for the exception it ended with (a stop's
// message with the pieces it was made of), written by putReportOnStderr.
OutputLine backgroundFailureLine(const std::exception_ptr &e);

} // namespace gvm
