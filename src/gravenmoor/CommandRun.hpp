// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command entries share: the inputs start-up hands them, the
// refusal of surplus words, the first application state, and the two steps
// before a command works on the knowledge (making sure the database file
// exists, opening the database). A failure result of either step stops the
// run with its message.

#include "gravenmoor/RunConf.hpp"

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Knowledge/Knowledge.hpp"

#include <vector>

namespace gvm {

// What a command did: everything it was asked (exit status 0), or not all
// of it (exit status 1, given after everything it printed and after its
// session was appended). A stop is no outcome: it is thrown. The shell
// that a hangup or SIGTERM ended at its prompt ends as at the end of its
// input, then by that signal (its default action), once the run is over.
enum class [[nodiscard]] CommandOutcome { Done, NotDone, HungUp, Terminated };

// Done when `done`, else NotDone.
inline CommandOutcome outcomeOf(bool done) {
  return done ? CommandOutcome::Done : CommandOutcome::NotDone;
}

// What every entry receives from start-up.
struct CommandInputs {
  std::vector<Text> leftover; // the words that are no option, in order
  RunConf conf;               // the fields the command reads; its RunCommand
  Text environmentId;
  CacheSerialization cacheMode = CacheSerialization::BinaryCache;
};

// "Extra arguments: " and the words joined with ", ", as one line on `io`.
void reportExtraArguments(const std::vector<Text> &words, RealFS &io);

// For the commands that take no words: true when there are none; otherwise
// prints the extra-arguments line, and the command must not run (its
// outcome is NotDone).
bool noWordsLeft(const CommandInputs &in, RealFS &io);

// The first state of a command: the run's database, the verbosity level of
// its count of verbose options (above 3 the highest) with the status line
// on, questions asked on the terminal, its EXIF and rescan settings, no
// session, and the empty value of `knowledge`'s composition.
GVMState commandInitialState(const RunConf &conf, const Knowledge &knowledge);

// Creates the state's database file when it is missing (an existing one is
// left as it is). Stops the run with the file system's text on failure.
void touchDatabase(ActionContext &ctx);

// Brings the state's knowledge up to date with the database (newest usable
// cache, then the sessions after it; a cache written in the background past
// 100000 replayed operations). Stops the run with the failure's text when
// the database cannot be read.
void openDatabase(ActionContext &ctx, CacheSerialization mode);

} // namespace gvm
