// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Session.hpp"

#include "GVM/Actions/Ops/Append.hpp"
#include "GVM/Actions/Ops/FullIdentities.hpp"
#include "GVM/Op/Encoding.hpp"

namespace gvm {

Bytes sessionHeader(const Text &sessionId, const Text &envId, TimeStamp time, int64_t bodyLength) {
  return beEncode([&](BeWriter &w) {
    putOp(w, op::StartSession{SessionVersion::V0_1, sessionId, envId, time, bodyLength});
  });
}

namespace session_detail {

Started begin(ActionContext &ctx, const Text &envId, TimeStamp time) {
  Started started{ctx.state()._st_session, ctx.state()._st_opEnv->_openv_fids._fs_size};
  ctx.state()._st_session = ActiveSession{envId, time};
  // Only the environment id and the time are read by the interpreter.
  applyOp(ctx.state(), op::StartSession{SessionVersion::V0_1, Text(), envId, time, 0});
  return started;
}

void end(ActionContext &ctx, const Text &envId, TimeStamp time, const Text &sessionId,
         Started started) {
  if (ctx.bufferLength() > 0) {
    Text db = ctx.state()._conf_db.mdb_file;
    recordOp(ctx, op::EndSession{});
    BufferContents contents = ctx.bufferContents();
    std::string_view body =
        std::string_view(contents.array).substr(0, static_cast<size_t>(contents.count));
    const FidStore &fids = ctx.state()._st_opEnv->_openv_fids;
    SessionToAppend s{sessionId, envId, time, body,
                      [&] { return withFullIdentities(body, fids, started.fidsBefore); }};
    LogPosition &position = ctx.state()._st_logPosition;
    auto r = appendSession(ctx, ctx, db, s, position);
    if (!r)
      fatalError(r.error());
    position = LogPosition{r->fileLength, position._lp_detached || r->fullIdentities,
                           r->sessionStart, r->fileLength};
  }
  ctx.clearBuffer();
  ctx.state()._st_session = std::move(started.outer);
}

} // namespace session_detail

} // namespace gvm
