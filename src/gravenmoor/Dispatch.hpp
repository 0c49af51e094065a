// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command dispatch: one entry per RunCommand kind, each running its
// command once with what start-up hands it.
//
// Entries not yet joined to the database, scanning and backup layers check
// their words and convert their number options as their command will, then
// stop with CommandUnavailable.

#include "gravenmoor/RunConf.hpp"

#include "GVM/FS/RealFS.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace gvm {

// What every entry receives from start-up.
struct CommandInputs {
  std::vector<Text> leftover; // the words that are no option, in order
  RunConf conf;               // the fields the command reads; its RunCommand
  Text environmentId;
};

// A command this build cannot run: reported as "<program>: <message>", exit
// status 1.
class CommandUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The word a user types for the command ("scan", "show coverage", ...).
std::string commandWord(RunCommand::Kind k);

// Runs the entry of in.conf.rc_command. `io` is the process's own output,
// for what an entry prints outside any command context.
void dispatchCommand(const CommandInputs &in, RealFS &io);

// "Extra arguments: " and the words joined with ", ", as one line.
void reportExtraArguments(const std::vector<Text> &words, RealFS &io);

} // namespace gvm
