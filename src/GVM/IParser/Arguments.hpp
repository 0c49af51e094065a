// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The typed value arguments: priorities, truth values, verbosity levels
// and reference times.
//
// A vocabulary argument is one keyword per word, its value replaced by the
// word's value, joined by choiceOf nested to the left. Its completion offers
// every word, in table order, with its help text. A word counts only as the
// whole argument: a word gives way where a longer word of the table that
// begins with it stands, so "10" is Priority 10 (and a refused word lists
// the expected words in table order).

#include "GVM.hpp"
#include "GVM/GVMMonad/State.hpp"
#include "GVM/IParser/Words.hpp"
#include "GVM/Utils/Time.hpp"

namespace gvm {

// "none" Skip ("don't request backups"), "auto" DefaultPriority
// ("standard"), "top" AsManyAsPossible ("highest priority"), then "1" to
// "10" (Priority n, no help).
IParser<Priority> priorityArgument();

// "true" then "false", no help.
IParser<bool> booleanArgument();

// "0" Quiet, "1" Timid, "2" Chatty, "3" SayAll, no help.
IParser<VerbosityLevel> verbosityArgument();

// The newest time: what the word "latest" stands for.
constexpr TimeStamp kLatestTime = INT64_MAX;

// Reads nothing: a word in the timestamp form ("%Y-%m-%dT%H:%M:%S", UTC)
// gives that time, else "latest" gives kLatestTime; any other word fails
// both sides with "Invalid timestamp " and the word.
IParser<TimeStamp> timestampFromWord(const Text &word);

// idArgument(CompleteTimeStamp) bound to timestampFromWord: an invalid word
// fails just after itself.
IParser<TimeStamp> timestampArgument();

} // namespace gvm
