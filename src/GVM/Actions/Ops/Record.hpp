// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording operations. An operation that goes into the database goes
// through recordOp: its bytes join the running session's operation buffer
// (appended to the file when the session ends, GVM/Actions/Ops/Session.hpp)
// and it is applied at once, so the knowledge in memory always holds every
// operation recorded so far. applyOp applies without recording: at the start
// of a session and when the log is replayed.
//
// Failures inside the interpreter or the fold are fatal stops; when that
// happens in recordOp the operation is already in the buffer, but the
// session is never appended.

#include "GVM/GVMMonad.hpp"
#include "GVM/Op/Interpreter.hpp"

#include <vector>

namespace gvm {

// Interprets `op` in the state's operation environment, then folds its facts
// in order into the knowledge with the registry as the operation left it.
// Gives the facts.
std::vector<Fact> applyOp(GVMState &s, const Op &op);
// The same, leaving the facts in `facts` (a long replay reuses it).
void applyOpInto(GVMState &s, const Op &op, FactBuffer &facts);

// Appends the encoding of `op` (none for Nop) to the operation buffer, then
// applies it.
void recordOp(ActionContext &ctx, const Op &op);
// Its halves: the encoding appended, and the facts buffer recordOp
// interprets into on this thread (the current file's index lasts from one
// operation to the next), for a recorder that applies an operation itself.
void appendOp(ActionContext &ctx, const Op &op);
FactBuffer &recordingFacts();
// Drops this thread's settled index of the current file
// (FactBuffer::settleCurrentIndex): it holds for the registry and the
// current file it was settled with, which live in the state, and a state
// put back (a session's end, a restore) leaves it behind. Called at the
// start and the end of each session, and once a registered file's
// operations are recorded.
void forgetSettledIndex();

} // namespace gvm
