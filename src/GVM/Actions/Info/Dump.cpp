// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Dump.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Op/Show.hpp"

namespace gvm {

// Prints a log in two raw forms: dumpDB decodes the stored operations session by session, while
// dumpFacts replays them through loadOps and prints from its callback.
void dumpDB(ActionContext &ctx, std::string_view log) {
  SessionStream sessions(log);
  while (SessionOpDecoder *ops = sessions.next()) {
    bool header = true; // each session's own StartSession comes first
    while (std::optional<VOp> v = ops->nextVOp()) {
      if (!header)
        ctx.putLine(OutputLine::printed(showVOp(*v)));
      header = false;
    }
  }
  // The walk has to be finished first, as the warning concerns the last session.
  warnIfLastSessionCutOff(ctx, ctx.state()._conf_db.mdb_file, sessions);
}

LoadCounts dumpFacts(ActionContext &ctx, std::string_view log) {
  return loadOps(
      ctx, {}, [](FileSystem &fs, const Fact &f) { fs.putLine(OutputLine::printed(showFact(f))); },
      log);
}

} // namespace gvm
