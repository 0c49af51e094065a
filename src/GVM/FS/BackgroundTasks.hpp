// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background tasks: each runs on a std::thread of its own. A failure that
// ends a task is one line on standard error ("<program>: <text>") and goes no
// further. The process waits for the tasks still running before it exits, so
// a task is never cut off while it writes a file: the program's entry point
// calls waitForBackgroundTasks(), and the registry joins what is left when
// the process's static objects are destroyed.

#include <exception>
#include <functional>
#include <string>

namespace gvm {

// Starts the task and returns at once.
void startBackgroundTask(std::function<void()> task);

// Blocks until every task started so far (and every task they started) has
// ended. Safe to call from the main thread only.
void waitForBackgroundTasks();

// The name that begins a task's failure line ("gravenmoor" unless set).
void setProgramName(std::string name);

// The line a failed task writes, for the exception it ended with.
std::string backgroundFailureLine(const std::exception_ptr &e);

} // namespace gvm
