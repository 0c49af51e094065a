// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandRun.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Maintenance.hpp"
#include "GVM/Actions/Ops/Open.hpp"

namespace gvm {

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

void touchDatabase(ActionContext &ctx) { dieOnLeft(runAndTouchResult(ctx, ctx.state())); }

void openDatabase(ActionContext &ctx, CacheSerialization mode) {
  dieOnLeft(openDB(ctx, mode, kReplayThreshold));
}

} // namespace gvm
