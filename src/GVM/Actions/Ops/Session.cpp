// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Session.hpp"

#include "GVM/Actions/Ops/Append.hpp"
#include "GVM/Actions/Ops/FullIdentities.hpp"
#include "GVM/Error.hpp"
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
  ctx.state()._st_madeIdentities.clear();
  forgetSettledIndex();
  // Only the environment id and the time are read by the interpreter.
  applyOp(ctx.state(), op::StartSession{SessionVersion::V0_1, Text(), envId, time, 0});
  return started;
}

Result<void> tryEnd(ActionContext &ctx, const Text &envId, TimeStamp time,
                    const Text &sessionId, Started &started) {
  if (ctx.bufferLength() > 0) {
    Text db = ctx.state()._conf_db.mdb_file;
    // The body is the buffer and the EndSession; the buffer itself stays as
    // it is until the append is done, so a failed one keeps the session.
    // Seen in the buffer, the EndSession in its spare room: a large
    // session's body is not copied.
    Bytes end;
    BeWriter w(end);
    putOp(w, op::EndSession{});
    const std::string_view body = ctx.bufferWithTail(end);
    const FidStore &fids = ctx.state()._st_opEnv->_openv_fids;
    SessionToAppend s{sessionId, envId, time, body,
                      [&] { return withFullIdentities(body, fids, started.fidsBefore); }};
    LogPosition &position = ctx.state()._st_logPosition;
    auto r = appendSession(ctx, ctx, db, s, position);
    if (!r)
      return fail(std::move(r.error()));
    position = LogPosition{r->fileLength, position._lp_detached || r->fullIdentities,
                           r->sessionStart, r->fileLength};
    applyOp(ctx.state(), op::EndSession{});
  }
  ctx.clearBuffer();
  forgetSettledIndex();
  ctx.state()._st_madeIdentities.clear(); // recorded with their labels
  ctx.state()._st_session = std::move(started.outer);
  return {};
}

void end(ActionContext &ctx, const Text &envId, TimeStamp time, const Text &sessionId,
         Started started) {
  if (auto r = tryEnd(ctx, envId, time, sessionId, started); !r)
    ioFailureStop(r.error().text());
}

void lost(ActionContext &ctx) {
  forgetSettledIndex();
  std::vector<Text> made = std::move(ctx.state()._st_madeIdentities);
  ctx.state()._st_madeIdentities.clear();
  if (made.empty())
    throw;
  Text note = "the storage identity file";
  if (made.size() > 1)
    note += 's';
  for (size_t i = 0; i < made.size(); ++i)
    note += (i == 0 ? " " : ", ") + made[i];
  note += " set up in this session ";
  note += made.size() > 1 ? "are" : "is";
  note += " kept, without the label";
  try {
    throw;
  } catch (const IOFailureStop &e) {
    // Each kind keeps its report (an I/O failure is one line).
    throw IOFailureStop(e.message() + " (" + note + ")", e.where());
  } catch (const DamagedData &e) {
    throw DamagedData(e.message() + " (" + note + ")", e.where());
  } catch (const FatalError &e) {
    throw FatalError(e.message() + " (" + note + ")", e.where());
  } catch (...) {
    try {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: session lost: " + note);
    } catch (...) {
      // The failure that ends the run is the one reported.
    }
    throw;
  }
}

} // namespace session_detail

} // namespace gvm
