// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Dispatch.hpp"

#include "gravenmoor/Commands.hpp"
#include "gravenmoor/Options.hpp"

#include "GVM/Error.hpp"

namespace gvm {

namespace {

using K = RunCommand::Kind;

[[noreturn]] void notInThisBuild(K kind, std::string_view what = {}) {
  std::string m = "the \"" + commandWord(kind) + "\" command";
  if (!what.empty())
    m += " (" + std::string(what) + ")";
  throw CommandUnavailable(m + " is not available in this build");
}

void help(const std::vector<Text> &leftover, RealFS &io) {
  if (!leftover.empty()) {
    reportExtraArguments(leftover, io);
    return;
  }
  io.putLine(versionBanner());
  io.putLine(usageText());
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

void dispatchCommand(const CommandInputs &in, RealFS &real) {
  const K kind = in.conf.rc_command.kind;
  switch (kind) {
  case K::Usage:
    help(in.leftover, real);
    return;
  case K::ScanFiles:
    runScan(in, real);
    return;
  case K::Dump:
    runDump(in, real);
    return;
  case K::Facts:
    runFacts(in, real);
    return;
  case K::ShowCoverage:
    runShowCoverage(in, real);
    return;
  case K::ShowStats:
    runShowStats(in, real);
    return;
  case K::ShowStorages:
    runShowStorages(in, real);
    return;
  case K::ShowSessions:
    runShowSessions(in, real);
    return;
  case K::SliceSessions:
    runSlice(in, real);
    return;
  case K::TruncateDB:
    runTruncate(in, real);
    return;
  case K::Merge:
    runMerge(in, real);
    return;
  case K::Query:
    fatalError("Not implemented");
  case K::Backup:
    runBackup(in, real);
    return;
  case K::Restore:
    runRestore(in, real);
    return;
  case K::CheckBackup:
    runCheckBackup(in, real);
    return;
  case K::Interact:
    if (!noWordsLeft(in, real))
      return;
    notInThisBuild(kind, "the interactive shell");
  case K::Test:
    notInThisBuild(kind, "the built-in self-test");
  case K::ListStorageContents:
    runListStorageContents(in, real);
    return;
  }
  fatalError("unknown command kind");
}

} // namespace gvm
