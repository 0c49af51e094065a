// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command table: one row per RunCommand kind, in the order of the
// kinds, naming the word a user types for the command and the entry the
// dispatch runs. The dispatch, the error texts that name a command and the
// show option's word list all read it, so a command is added in one place.

#include "gravenmoor/CommandRun.hpp"
#include "gravenmoor/RunConf.hpp"

#include "GVM/FS/RealFS.hpp"

#include <string_view>

namespace gvm {

// Runs one command once (gravenmoor/Commands.hpp).
using CommandEntry = CommandOutcome (*)(const CommandInputs &in, RealFS &real);

struct CommandRow {
  RunCommand::Kind kind;
  std::string_view word; // "scan", "show coverage", ...
  CommandEntry entry;
};

// The row of a kind.
const CommandRow &commandRow(RunCommand::Kind kind);

// The row whose word is exactly `word`; null when there is none.
const CommandRow *commandRowOfWord(std::string_view word);

} // namespace gvm
