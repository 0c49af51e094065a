// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Session.hpp"

#include "GVM/Actions/Ops/Append.hpp"
#include "GVM/Op/Encoding.hpp"

namespace gvm {

Bytes sessionHeader(const Text &sessionId, const Text &envId, TimeStamp time, int64_t bodyLength) {
  return beEncode([&](BeWriter &w) {
    putOp(w, op::StartSession{SessionVersion::V0_1, sessionId, envId, time, bodyLength});
  });
}

namespace session_detail {

std::optional<ActiveSession> begin(ActionContext &ctx, const Text &envId, TimeStamp time) {
  std::optional<ActiveSession> outer = ctx.state()._st_session;
  ctx.state()._st_session = ActiveSession{envId, time};
  // Only the environment id and the time are read by the interpreter.
  applyOp(ctx.state(), op::StartSession{SessionVersion::V0_1, Text(), envId, time, 0});
  return outer;
}

void end(ActionContext &ctx, const Text &envId, TimeStamp time, const Text &sessionId,
         std::optional<ActiveSession> outer) {
  if (ctx.bufferLength() > 0) {
    Text db = ctx.state()._conf_db.mdb_file;
    recordOp(ctx, op::EndSession{});
    BufferContents body = ctx.bufferContents();
    Bytes header = sessionHeader(sessionId, envId, time, body.count);
    auto r = appendSession(ctx, ctx, db, header,
                           std::string_view(body.array).substr(0, static_cast<size_t>(body.count)));
    if (!r)
      fatalError(r.error());
  }
  ctx.clearBuffer();
  ctx.state()._st_session = std::move(outer);
}

} // namespace session_detail

} // namespace gvm
