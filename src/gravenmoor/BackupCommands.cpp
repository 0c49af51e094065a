// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/Commands.hpp"

#include "GVM/Actions/Backup/Check.hpp"
#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <limits>

namespace gvm {

void runBackup(const CommandInputs &in, RealFS &real) {
  const int64_t budget = runMaxSize(in.conf).value_or(kDefaultBackupBudget);
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *knownDataKnowledge()));
  ActionContext &ctx = c.action();
  openDatabase(ctx, in.cacheMode);
  withSession(ctx, in.environmentId,
              [&] { backupFiles(ctx, in.conf.rc_command.argument, budget); });
}

void runRestore(const CommandInputs &in, RealFS &real) {
  const std::vector<Text> &w = in.leftover;
  if (w.size() != 3)
    fatalError("Usage: restore srcstor srcpath destpath");
  // What is restored comes from the knowledge, so the database is opened as
  // for a backup; a failed restore stops the run before its session is
  // written.
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *knownDataKnowledge()));
  ActionContext &ctx = c.action();
  openDatabase(ctx, in.cacheMode);
  const TimeSpec latest = TimeSpec::At(std::numeric_limits<TimeStamp>::max());
  withSession(ctx, in.environmentId,
              [&] { (void)dieOnLeft(restoreByCopy(ctx, true, latest, w[0], w[1], w[2])); });
}

void runCheckBackup(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return;
  FileSystemSide side(real, in.conf.rc_ioLog);
  checkBackup(side.fs(), !in.conf.rc_rescan, in.conf.rc_command.argument);
}

} // namespace gvm
