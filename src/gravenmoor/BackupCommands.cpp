// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/Commands.hpp"

#include "GVM/Actions/Backup/Check.hpp"
#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Utils/Descriptors.hpp"

#include <limits>

namespace gvm {

namespace {

// A run the descriptors cannot carry stops before it does anything.
void needOpenFilesFor(std::string_view what) {
  if (auto tooFew = tooFewOpenFilesFor(what))
    ioFailureStop(std::move(*tooFew));
}

} // namespace

CommandOutcome runBackup(const CommandInputs &in, RealFS &real) {
  needOpenFilesFor("A backup");
  const int64_t budget = runMaxSize(in.conf).value_or(kDefaultBackupBudget);
  const Text environmentId = runEnvironmentId(in, real);
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *knownDataKnowledge()));
  ActionContext &ctx = c.action();
  openDatabase(ctx, in.cacheMode);
  return outcomeOf(withSession(
      ctx, environmentId, [&] { return backupFiles(ctx, in.conf.rc_command.argument, budget); }));
}

CommandOutcome runRestore(const CommandInputs &in, RealFS &real) {
  const std::vector<Text> &w = in.leftover;
  if (w.size() != 3)
    fatalError("Usage: restore srcstor srcpath destpath");
  needOpenFilesFor("A restore");
  const Text environmentId = runEnvironmentId(in, real);
  // What is restored comes from the knowledge, so the database is opened as
  // for a scan (the storages' labels name those out of reach); a failed
  // restore stops the run before its session is written.
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *scanKnowledge()));
  ActionContext &ctx = c.action();
  openDatabase(ctx, in.cacheMode);
  // An id that names nothing would restore nothing: stopped before the
  // destination is made or a session begun.
  if (!isKnownStorage(ctx.state()._st_knowledge.get(), w[0]))
    fatalError("No storage with this ID found");
  const TimeSpec latest = TimeSpec::At(std::numeric_limits<TimeStamp>::max());
  const int64_t failed = withSession(ctx, environmentId, [&] {
    auto restored = restoreByCopy(ctx, true, latest, w[0], w[1], w[2]);
    // So is a path that names nothing there (a typo would look like
    // success): the restore refuses it before it makes or records anything,
    // and the stop leaves the session unwritten.
    if (!restored && isNothingKnownFailure(restored.error(), w[1], w[0]))
      fatalError(restored.error().line());
    return warnOfRestoreFailures(ctx, dieOnIOFailure(std::move(restored)));
  });
  return outcomeOf(failed == 0);
}

CommandOutcome runCheckBackup(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  FileSystemSide side(real, in.conf.rc_ioLog);
  const int64_t damaged =
      dieOnIOFailure(checkBackup(side.fs(), !in.conf.rc_rescan, in.conf.rc_command.argument));
  return outcomeOf(damaged == 0);
}

} // namespace gvm
