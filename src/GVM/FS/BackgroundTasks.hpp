// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background tasks: each runs on a std::thread of its own. A failure that
// ends a task is one line on standard error ("<program>: <text>") and goes no
// further. The process waits for the tasks still running before it exits, so
// a task is never cut off while it writes a file.
//
// Whoever owns a run joins its tasks explicitly at the run's end: the
// program's entry point (runEntryPoint) and the test runner call
// waitForBackgroundTasks(). That must happen before the process's exit
// handlers and static destructors run, because libraries a task uses (the
// SHA-1 of OpenSSL) tear themselves down there. The registry still joins
// what is left when it is destroyed, as a last resort.

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace gvm {

// Starts the task and returns at once. When no thread can be started (the
// system refuses one), the task never runs: that is its failure, written as
// its line ("<program>: forkFS: resource exhausted (...)"), and nothing is
// thrown.
void startBackgroundTask(std::function<void()> task);

// Lets go of `value` on a background task, so that the caller goes on while
// a large buffer's memory is handed back; where no thread can be started,
// here and now, with no failure line.
void releaseInBackground(std::shared_ptr<const void> value);

// Blocks until every task started so far (and every task they started) has
// ended. Safe to call from the main thread only.
void waitForBackgroundTasks();

// The name that begins a task's failure line ("gravenmoor" unless set).
void setProgramName(std::string name);

// The line a failed task writes, for the exception it ended with: the bytes
// for standard error (raw bytes of names given back, see toOsBytes).
std::string backgroundFailureLine(const std::exception_ptr &e);

} // namespace gvm
