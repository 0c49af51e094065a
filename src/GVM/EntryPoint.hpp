// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run of the program's entry point, kept out of main() so it can be
// tested.

#include <exception>
#include <functional>
#include <string>

namespace gvm {

// What standard error gets for a failure that ended the run: the program's
// name, ": ", the failure's text and a line break; a FatalError adds the
// place it was raised.
std::string failureReport(const std::string &programName, const std::exception_ptr &failure);

// Runs `body` and gives the process's exit status: 0 when it returns, 1 when
// a failure escapes it (standard output is flushed first, then
// failureReport goes to standard error). Before returning it waits for every
// background task, so no task is still running when the exit handlers tear
// down the libraries it uses. Standard output that cannot be written at the
// end is a failure too ("<stdout>: hFlush: ..."), never a success.
int runEntryPoint(const std::string &programName, const std::function<void()> &body);

} // namespace gvm
