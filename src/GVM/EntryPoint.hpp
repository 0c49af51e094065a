// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run of the program's entry point, kept out of main() so it can be
// tested.

#include <functional>
#include <string>

namespace gvm {

// Runs `body` and gives the process's exit status: 0 when it returns, 1 when
// it stops with a FatalError (standard output is flushed first, then the
// report "<programName>: <message>" and the source place go to standard
// error). Before returning it waits for every background task, so no task is
// still running when the exit handlers tear down the libraries it uses.
// Other exceptions pass through.
int runEntryPoint(const std::string &programName, const std::function<void()> &body);

} // namespace gvm
