// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command entries share: the inputs start-up hands them, the
// environment identity of the commands that record, the refusal of surplus
// words, the first application state, and opening the database before a
// command works on the knowledge (a database not there yet opened as the
// empty log by the commands that record). A failure of the file system
// stops the run with its one line.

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
  Text appDir;                // where the environment identity is kept
  CacheSerialization cacheMode = CacheSerialization::BinaryCache;
};

// The environment identity of the run's machine, made at the first call on
// it: only the commands that record sessions ask for it, so one that opens
// no database creates nothing. Read on `real`, never logged.
Text runEnvironmentId(const CommandInputs &in, RealFS &real);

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

// For the commands that record sessions (scan, the shell): openDatabase,
// or, when nothing is at the database's path yet, the empty log, the file
// not created: the first append creates it, so a run that appends nothing
// leaves none. A database whose directory is missing stops the run before
// any question, with the failure its creation would meet.
void openDatabaseToRecord(ActionContext &ctx, CacheSerialization mode);

// Brings the state's knowledge up to date with the database (newest usable
// cache, then the sessions after it; a cache written, before the command
// runs, past 100000 replayed operations). Stops the run with the failure's text when
// the database cannot be read.
void openDatabase(ActionContext &ctx, CacheSerialization mode);

} // namespace gvm
