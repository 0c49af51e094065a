// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Dispatch.hpp"

#include "gravenmoor/Commands.hpp"
#include "gravenmoor/Options.hpp"

#include "GVM/Error.hpp"

namespace gvm {

namespace {

using K = RunCommand::Kind;

CommandOutcome help(const std::vector<Text> &leftover, RealFS &io) {
  if (!leftover.empty()) {
    reportExtraArguments(leftover, io);
    return CommandOutcome::NotDone;
  }
  io.putLine(versionBanner());
  io.putLine(usageText());
  return CommandOutcome::Done;
}

} // namespace

std::string commandWord(K k) {
  switch (k) {
  case K::Usage:
    return "help";
  case K::ScanFiles:
    return "scan";
  case K::Dump:
    return "dump";
  case K::Facts:
    return "facts";
  case K::ShowCoverage:
    return "show coverage";
  case K::ShowStats:
    return "show stats";
  case K::ShowStorages:
    return "show storages";
  case K::ShowSessions:
    return "show sessions";
  case K::SliceSessions:
    return "slice";
  case K::TruncateDB:
    return "truncate";
  case K::Merge:
    return "merge";
  case K::Query:
    return "query";
  case K::Backup:
    return "backup";
  case K::Restore:
    return "restore";
  case K::CheckBackup:
    return "check-backup";
  case K::Interact:
    return "interact";
  case K::Test:
    return "test";
  case K::ListStorageContents:
    return "list";
  }
  return "?";
}

CommandOutcome dispatchCommand(const CommandInputs &in, RealFS &real) {
  const K kind = in.conf.rc_command.kind;
  switch (kind) {
  case K::Usage:
    return help(in.leftover, real);
  case K::ScanFiles:
    return runScan(in, real);
  case K::Dump:
    return runDump(in, real);
  case K::Facts:
    return runFacts(in, real);
  case K::ShowCoverage:
    return runShowCoverage(in, real);
  case K::ShowStats:
    return runShowStats(in, real);
  case K::ShowStorages:
    return runShowStorages(in, real);
  case K::ShowSessions:
    return runShowSessions(in, real);
  case K::SliceSessions:
    return runSlice(in, real);
  case K::TruncateDB:
    return runTruncate(in, real);
  case K::Merge:
    return runMerge(in, real);
  case K::Query:
    fatalError("Not implemented");
  case K::Backup:
    return runBackup(in, real);
  case K::Restore:
    return runRestore(in, real);
  case K::CheckBackup:
    return runCheckBackup(in, real);
  case K::Interact:
    if (!noWordsLeft(in, real))
      return CommandOutcome::NotDone;
    return runInteract(in, real);
  case K::Test:
    return runSelfTest(in, real);
  case K::ListStorageContents:
    return runListStorageContents(in, real);
  }
  fatalError("unknown command kind");
}

} // namespace gvm
