// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command dispatch: the entry of the RunCommand kind in the command
// table (gravenmoor/CommandTable.hpp), run once with what start-up hands it
// (gravenmoor/Commands.hpp).

#include "gravenmoor/CommandRun.hpp"
#include "gravenmoor/RunConf.hpp"

#include "GVM/FS/RealFS.hpp"

#include <stdexcept>
#include <string>

namespace gvm {

// The word a user types for the command ("scan", "show coverage", ...).
std::string commandWord(RunCommand::Kind k);

// Runs the entry of in.conf.rc_command and gives its outcome (help with
// words left over is NotDone too). `real` is the process's real file
// system, which every command context is built over.
CommandOutcome dispatchCommand(const CommandInputs &in, RealFS &real);

} // namespace gvm
