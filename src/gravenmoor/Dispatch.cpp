// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Dispatch.hpp"

#include "gravenmoor/CommandTable.hpp"
#include "gravenmoor/Commands.hpp"
#include "gravenmoor/Options.hpp"

#include "GVM/Error.hpp"

#include <array>

namespace gvm {

namespace {

using K = RunCommand::Kind;

// Leftover words win over the usage text: "help" with an extra word reports that word, prints no
// usage and gives NotDone, which runProgram turns into exit status 1 when the run itself reported
// none.
CommandOutcome help(const CommandInputs &in, RealFS &io) {
  if (!in.leftover.empty()) {
    reportExtraArguments(in.leftover, io);
    return CommandOutcome::NotDone;
  }
  io.putLine(versionBanner());
  io.putLine(OutputLine::printed(usageText()));
  return CommandOutcome::Done;
}

CommandOutcome query(const CommandInputs &, RealFS &) { fatalError("Not implemented"); }

CommandOutcome interact(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  return runInteract(in, real);
}

// A row's position must equal the number of its kind, because commandRow indexes by it. The words
// do more than label: showOptionParser looks up "show " plus the user's word here, so changing
// "show stats" also changes what --show accepts.
constexpr std::array<CommandRow, RunCommand::kCount> kTable = {{
    {K::Usage, "help", help},
    {K::ScanFiles, "scan", runScan},
    {K::Dump, "dump", runDump},
    {K::Facts, "facts", runFacts},
    {K::ShowCoverage, "show coverage", runShowCoverage},
    {K::ShowStats, "show stats", runShowStats},
    {K::ShowStorages, "show storages", runShowStorages},
    {K::ShowSessions, "show sessions", runShowSessions},
    {K::SliceSessions, "slice", runSlice},
    {K::TruncateDB, "truncate", runTruncate},
    {K::Merge, "merge", runMerge},
    {K::Query, "query", query},
    {K::Backup, "backup", runBackup},
    {K::Restore, "restore", runRestore},
    {K::CheckBackup, "check-backup", runCheckBackup},
    {K::Interact, "interact", interact},
    {K::Test, "test", runSelfTest},
    {K::ListStorageContents, "list", runListStorageContents},
}};

// Evaluated at compile time, so swapping two rows breaks the build instead of running the wrong
// command.
constexpr bool inKindOrder() {
  for (size_t k = 0; k < kTable.size(); ++k)
    if (static_cast<size_t>(kTable[k].kind) != k)
      return false;
  return true;
}
static_assert(inKindOrder(), "row k of the command table is the kind numbered k");

} // namespace

const CommandRow &commandRow(K kind) {
  auto k = static_cast<size_t>(kind);
  // The cast makes a negative kind a huge index, so this one test catches values off either end of
  // the table.
  if (k >= kTable.size())
    fatalError("unknown command kind");
  return kTable[k];
}

// Compares the whole word, blanks included: "show stats" finds a row, "show" or "stats" alone
// gives null.
const CommandRow *commandRowOfWord(std::string_view word) {
  for (const CommandRow &r : kTable)
    if (r.word == word)
      return &r;
  return nullptr;
}

std::string commandWord(K k) { return std::string(commandRow(k).word); }

CommandOutcome dispatchCommand(const CommandInputs &in, RealFS &real) {
  return commandRow(in.conf.rc_command.kind).entry(in, real);
}

} // namespace gvm
