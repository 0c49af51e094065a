// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Load.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Utils/Time.hpp"

namespace gvm {

namespace {

constexpr int64_t kStatusEvery = 1000;

Text loadedStatus(const LoadCounts &c) {
  return "Loaded " + showNumberGrouped(c.ops) + " ops " + showNumberGrouped(c.facts) + " facts";
}

} // namespace

LoadCounts loadOps(ActionContext &ctx, const OpHook &onOp, const FactHook &onFact,
                   std::string_view log) {
  LoadCounts c;
  FactBuffer facts;
  FileSystem &layer = ctx.inner();
  SessionStream sessions(log);
  while (SessionOpDecoder *ops = sessions.next()) {
    while (const Op *op = ops->nextOp()) {
      applyOpInto(ctx.state(), *op, facts);
      if (onOp)
        onOp(layer, *op);
      if (onFact)
        for (const Fact &f : facts)
          onFact(layer, f);
      ++c.ops;
      c.facts += static_cast<int64_t>(facts.size());
      if (c.ops % kStatusEvery == 0 && ctx.state()._st_verbosity._verb_tracing)
        ctx.sayStatus(loadedStatus(c));
    }
  }
  ctx.clearStatusLine();
  c.unreadBytes = sessions.unreadBytes();
  if (c.unreadBytes > 0)
    ctx.sayAtLevel(VerbosityLevel::Quiet,
                   cutOffReadWarning(ctx.state()._conf_db.mdb_file, c.unreadBytes));
  return c;
}

LoadCounts loadOpsQuietly(ActionContext &ctx, std::string_view log) {
  return loadOps(ctx, {}, {}, log);
}

} // namespace gvm
