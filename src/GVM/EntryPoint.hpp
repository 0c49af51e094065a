// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run of the program's entry point, kept out of main() so it can be
// tested.

#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/OutputLine.hpp"

#include <exception>
#include <functional>
#include <string>

namespace gvm {

// Sets the process up before anything else runs:
//  - each of the descriptors 0-2 that is closed gets /dev/null, since the
//    next file opened would otherwise take its number, and lines meant for
//    standard output or error would be written into it (a log, a database);
//  - SIGPIPE and SIGXFSZ are ignored, so a write to a pipe nobody reads or
//    past the file-size limit fails with its error (EPIPE, EFBIG) and is
//    reported, instead of killing the process in the middle of a write.
// A failure text when /dev/null cannot be opened: the run must not go on.
[[nodiscard]] Result<void> prepareProcess();

// What standard error gets for a failure that ended the run: the program's
// name, ": ", the failure's text and a line break; a FatalError adds the
// place it was raised, and its message keeps the pieces it was made of (a
// quoted name), so a terminal shows them as every line shows them
// (reportForStderr, GVM/OutputLine).
OutputLine failureReportLine(const std::string &programName, const std::exception_ptr &failure);
// Its bytes as a pipe gets them, before a NUL is written out: the text is
// written as standard output writes it (toOsBytes), so a name's raw bytes
// come out as they were.
std::string failureReport(const std::string &programName, const std::exception_ptr &failure);

// Runs `body` on the run's background tasks (which it owns) and gives the
// process's exit status: 0 when it returns, 1 when a failure escapes it
// (standard output is flushed first, then failureReport goes to standard
// error, whole, putReportOnStderr). Before returning it joins
// every background task, so no task is still running when the exit
// handlers tear down the libraries it uses.
// Standard output that cannot be written at the end is a failure too
// ("<stdout>: hFlush: ..."), never a success.
int runEntryPoint(const std::string &programName,
                  const std::function<void(BackgroundTasks &)> &body);

} // namespace gvm
