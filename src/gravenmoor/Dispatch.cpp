// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Dispatch.hpp"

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

// The commands that take no words print the extra-arguments line instead of
// running; true when they may go on.
bool noWordsLeft(const CommandInputs &in, RealFS &io) {
  if (in.leftover.empty())
    return true;
  reportExtraArguments(in.leftover, io);
  return false;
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

void reportExtraArguments(const std::vector<Text> &words, RealFS &io) {
  Text line = "Extra arguments: ";
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0)
      line += ", ";
    line += words[k];
  }
  io.putLine(line);
}

void dispatchCommand(const CommandInputs &in, RealFS &io) {
  const K kind = in.conf.rc_command.kind;
  switch (kind) {
  case K::Usage:
    help(in.leftover, io);
    return;
  case K::Query:
    fatalError("Not implemented");
  case K::Interact:
    notInThisBuild(kind, "the interactive shell");
  case K::Test:
    notInThisBuild(kind, "the built-in self-test");

  // Not yet joined to the layers they run on (see the file comment).
  case K::ScanFiles:
    (void)runPriority(in.conf);
    notInThisBuild(kind);
  case K::Backup:
    (void)runMaxSize(in.conf);
    notInThisBuild(kind);
  case K::Dump:
  case K::Facts:
  case K::ShowCoverage:
  case K::ShowStats:
  case K::ShowStorages:
  case K::ShowSessions:
  case K::CheckBackup:
  case K::ListStorageContents:
    if (!noWordsLeft(in, io))
      return;
    notInThisBuild(kind);
  case K::Merge:
    if (in.leftover.empty())
      fatalError("Usage: merge DBfile ... destDB");
    notInThisBuild(kind);
  case K::SliceSessions:
    if (in.leftover.empty())
      fatalError("Arguments: session1 ... outputFile");
    notInThisBuild(kind);
  case K::TruncateDB:
    if (in.leftover.size() != 2 && in.leftover.size() != 3)
      fatalError("Arguments: n [ inputFile ] outputFile");
    notInThisBuild(kind);
  case K::Restore:
    if (in.leftover.size() != 3)
      fatalError("Usage: restore srcstor srcpath destpath");
    notInThisBuild(kind);
  }
  fatalError("unknown command kind");
}

} // namespace gvm
