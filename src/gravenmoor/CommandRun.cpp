// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandRun.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Maintenance.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/IOError.hpp"

#include <cerrno>

namespace gvm {

// Holds the steps commands share before their own work: the environment identity, the check for
// surplus words, the initial state and opening the database. commandInitialState comes before
// either way of opening, since both act on a context that already holds the state, and
// openDatabaseToRecord reads the database path from it.
Text runEnvironmentId(const CommandInputs &in, RealFS &real) {
  return loadEnvironmentId(real, in.appDir);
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

bool noWordsLeft(const CommandInputs &in, RealFS &io) {
  if (in.leftover.empty())
    return true;
  reportExtraArguments(in.leftover, io);
  return false;
}

GVMState commandInitialState(const RunConf &conf, const Knowledge &knowledge) {
  Verbosity verbosity{verbosityLevelOfCount(conf.rc_verbosity), true};
  return initialGVMState(knowledge, MetaDB{conf.rc_dbFile}, verbosity, Ask{}, conf.rc_useExif,
                         conf.rc_rescan, std::nullopt);
}

void openDatabase(ActionContext &ctx, CacheSerialization mode) {
  (void)dieOnIOFailure(openDB(ctx, mode, kReplayThreshold));
}

void openDatabaseToRecord(ActionContext &ctx, CacheSerialization mode) {
  const Text db = ctx.state()._conf_db.mdb_file;
  // Anything at the path counts, a directory too, so only a path with nothing there is taken as an
  // empty log.
  if (ctx.doesFileOrDirectoryExist(db)) {
    openDatabase(ctx, mode);
    return;
  }
  // The first state is the empty log's: nothing to replay.
  const Text dir = cacheDirectory(db);
  // A plain file in the directory's place gives ENOTDIR, nothing there ENOENT.
  if (!ctx.doesDirectoryExist(dir))
    ioFailureStop(ioErrorText(db, "openFile", ctx.doesFileExist(dir) ? ENOTDIR : ENOENT));
}

} // namespace gvm
