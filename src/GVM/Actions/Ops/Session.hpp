// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sessions: the unit in which the database file grows. An action run as a
// session records operations into the operation buffer; when it ends and the
// buffer holds something, an EndSession is recorded and the header and the
// buffered body are appended to the database file in one locked append
// (GVM/Actions/Ops/Append.hpp). A session that recorded nothing writes
// nothing. The buffer is emptied at the end of every session.
//
// While the action runs, the session slot holds the session's environment id
// and time; afterwards it holds what it held before. The knowledge and the
// operation environment keep what the session left. A failed append is a
// fatal stop (the file is cut back to its length before the append), except
// for a HeldSession, which stays open with all it recorded. An exception out
// of the action ends the session without writing anything; where the session
// set up storages, the stop says that their identity files are kept (their
// labels are lost with the session).
//
// The EndSession joins the knowledge only once the session is in the file:
// until then the session can still go on.
//
// The body names registered identities by their registry keys, which only
// the registry rebuilt from the same file gives them. When other runs have
// appended to the file since this run read it (two scans in two terminals),
// the body is written with full identities instead, and so is every later
// session of the run (GVM/Actions/Ops/Append.hpp); the state's log position
// follows the file.

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/GVMMonad.hpp"

#include <type_traits>
#include <utility>

namespace gvm {

namespace session_detail {
struct Started {
  std::optional<ActiveSession> outer; // the slot's previous value
  int64_t fidsBefore = 0;             // the registry's size at the start
};
// Fills the session slot and applies the StartSession that starts the
// session's operation environment.
Started begin(ActionContext &ctx, const Text &envId, TimeStamp time);
// Steps after the action: the append of the buffer and an EndSession, the
// EndSession applied, the emptied buffer, the slot given back. When the
// append fails none of them is taken: the buffer, the state (its log
// position among it) and the slot stay as they were, and the failure is
// given.
[[nodiscard]] Result<void> tryEnd(ActionContext &ctx, const Text &envId, TimeStamp time,
                                  const Text &sessionId, Started &started);
// tryEnd, a failed append an I/O failure stop (one line).
void end(ActionContext &ctx, const Text &envId, TimeStamp time, const Text &sessionId,
         Started started);
// The stop that ends the session before its append, saying which identity
// files the session set up are kept on disk without their labels; the stop
// as it came when there are none. Other exceptions: the same said in a
// warning line (Quiet) before they pass on. Never returns.
[[noreturn]] void lost(ActionContext &ctx);
// Runs f; whatever stops it stops the session as lost() says.
template <class F> decltype(auto) guarded(ActionContext &ctx, F &&f) {
  try {
    return f();
  } catch (...) {
    lost(ctx);
  }
}
} // namespace session_detail

// Runs action() as a session with the given environment id, time and session
// id (written into its header) and gives the action's result unchanged.
template <class F>
auto runSession(ActionContext &ctx, const Text &envId, TimeStamp time, const Text &sessionId,
                F &&action) -> std::invoke_result_t<F &> {
  auto started = session_detail::begin(ctx, envId, time);
  if constexpr (std::is_void_v<std::invoke_result_t<F &>>) {
    session_detail::guarded(ctx, action);
    session_detail::guarded(
        ctx, [&] { session_detail::end(ctx, envId, time, sessionId, std::move(started)); });
  } else {
    auto result = session_detail::guarded(ctx, action);
    session_detail::guarded(
        ctx, [&] { session_detail::end(ctx, envId, time, sessionId, std::move(started)); });
    return result;
  }
}

// runSession at the current time (read first) with a new random session id.
template <class F>
auto withSession(ActionContext &ctx, const Text &envId, F &&action) -> std::invoke_result_t<F &> {
  TimeStamp time = ctx.getTime();
  Text sessionId = ctx.newRandomId();
  return runSession(ctx, envId, time, sessionId, std::forward<F>(action));
}

// A session that its owner ends, and may try to end again when the append
// fails (the shell, whose user can make room and commit again). Begun as
// withSession begins one: the current time read first, then a new random
// session id. An exception that leaves the owner while the session is open
// leaves it unwritten.
class HeldSession {
public:
  HeldSession(ActionContext &ctx, const Text &envId)
      : ctx_(ctx), envId_(envId), time_(ctx.getTime()), sessionId_(ctx.newRandomId()),
        started_(session_detail::begin(ctx, envId, time_)) {}
  HeldSession(const HeldSession &) = delete;
  HeldSession &operator=(const HeldSession &) = delete;

  // Ends the session as runSession does after its action. A failed append
  // is given back and the session goes on as if end had not been called;
  // a later end writes it with all it recorded meanwhile, under the same
  // header fields. Once it succeeded, not to be called again.
  [[nodiscard]] Result<void> end() {
    return session_detail::tryEnd(ctx_, envId_, time_, sessionId_, started_);
  }

private:
  ActionContext &ctx_;
  Text envId_;
  TimeStamp time_;
  Text sessionId_;
  session_detail::Started started_;
};

// The header of a session the tool writes: a V0_1 StartSession.
Bytes sessionHeader(const Text &sessionId, const Text &envId, TimeStamp time, int64_t bodyLength);

} // namespace gvm
