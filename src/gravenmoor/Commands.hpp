// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command entries the dispatch runs, each once, in a command context of
// its own (gravenmoor/CommandContext.hpp): the plain one, or the logging one
// when the run logs its file operations. `real` is the process's real file
// system; what an entry prints outside any command context (the
// extra-arguments line, show sessions) goes straight to it.
//
// Each gives its outcome (gravenmoor/CommandRun.hpp): NotDone for a
// command that refused words, a scan with a root it could not scan, a
// backup whose directory could not be set up, a backup or a restore with
// files it could not copy, a check that found a damaged copy; Done
// otherwise.
//
// The commands that refuse words print the extra-arguments line instead of
// running. The commands that need a number of words check it before
// anything else and stop with a one-line usage text. A number option
// (priority, size) is read at the start of the command that uses it, so a
// bad one stops the run before anything is read or written.

#include "gravenmoor/CommandRun.hpp"

#include <functional>
#include <vector>

namespace gvm {

// Reports: dump, facts and show sessions read the log once and never open
// the database; the three knowledge reports open it with the smallest
// knowledge that holds their data; list builds its own.
CommandOutcome runDump(const CommandInputs &in, RealFS &real);
CommandOutcome runFacts(const CommandInputs &in, RealFS &real);
CommandOutcome runShowSessions(const CommandInputs &in, RealFS &real);
CommandOutcome runShowCoverage(const CommandInputs &in, RealFS &real);
CommandOutcome runShowStats(const CommandInputs &in, RealFS &real);
CommandOutcome runShowStorages(const CommandInputs &in, RealFS &real);
CommandOutcome runListStorageContents(const CommandInputs &in, RealFS &real);

// The line of one storage in "show storages": the id unchanged, ": ", and
// its labels as a list of quoted texts ("s: [\"home\",\"old\"]"). At a
// terminal the id and the labels are escaped as names are there (the labels
// quoted by quoteForTerminal, so a label reads as the shell shows it).
OutputLine storageLabelsLine(const Text &storageId, const std::vector<Text> &labels);

// The database commands that take words: scan (the roots), merge (inputs
// then the destination), slice (id prefixes then the output) and truncate
// (the count, the input when three words are given, the output).
CommandOutcome runScan(const CommandInputs &in, RealFS &real);
CommandOutcome runMerge(const CommandInputs &in, RealFS &real);
CommandOutcome runSlice(const CommandInputs &in, RealFS &real);
CommandOutcome runTruncate(const CommandInputs &in, RealFS &real);

// The sessions slice takes: those whose id begins with one of the words
// (case matters; the empty word begins every id).
std::function<bool(const SessionData &)> sessionsWithIdPrefixes(std::vector<Text> prefixes);

// Backup (into the command's directory, up to the size option or 1000000
// bytes), restore by copy (the storage's whole id, path, destination;
// tracked, from the latest time; an id the knowledge holds no files of stops
// with "No storage with this ID found" before the session starts, and a path
// that names nothing on it with the restore's refusal, nothingKnownText,
// before anything is made or recorded) and the check of a
// backup directory (sizes only, contents too with the rescan option; the
// backup directory itself that cannot be listed stops the run).
CommandOutcome runBackup(const CommandInputs &in, RealFS &real);
CommandOutcome runRestore(const CommandInputs &in, RealFS &real);
CommandOutcome runCheckBackup(const CommandInputs &in, RealFS &real);

// The interactive shell on the opened database: the line editor when
// standard input is a terminal, plain lines otherwise; each shell session
// appended when it ends.
CommandOutcome runInteract(const CommandInputs &in, RealFS &real);

// The built-in self-test on the words (GVM/Test/Catalogue.hpp): NotDone
// when a test failed, after the whole report.
CommandOutcome runSelfTest(const CommandInputs &in, RealFS &real);

} // namespace gvm
