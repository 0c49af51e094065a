// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start: HOME and the application data directory, the
// options, the monitoring endpoint, the environment identity, then the one
// command the options select (gravenmoor/Dispatch.hpp).

#include "gravenmoor/CommandRun.hpp"
#include "gravenmoor/MonitoringEndpoint.hpp"

#include "GVM/EntryPoint.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Text.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

// The start-up sequence and the dispatch, for the command-line words (the
// program name left out) and the value of HOME; the command's outcome.
// Output goes through `io`. The monitoring endpoint that the options start
// is put in `endpoint`, there before the command runs and left running when
// mainWith returns or throws: the caller stops it (by destroying it) once the
// command's output is flushed.
// Every failure is thrown: an IOException for a missing HOME and for option
// errors (a user error holding the messages and the usage text), a
// FatalError for a stop of the program's own checks.
CommandOutcome mainWith(const std::vector<Text> &words, const std::optional<Text> &home, RealFS &io,
                        std::unique_ptr<MonitoringEndpoint> &endpoint);

// The name the program was invoked by: argv[0] without its directory.
std::string programNameOf(std::string_view argv0);

// The whole process: prepareProcess (closed standard descriptors, the
// signals of failed writes), mainWith over argv and the environment, then
// the exit status: 0 when the command returned Done, 1 when it returned
// NotDone or a failure escaped (reported on standard error after pending
// standard output). Waits for the background tasks, then stops the
// monitoring endpoint and waits for its threads, before returning.
int runProgram(int argc, char **argv);

} // namespace gvm
