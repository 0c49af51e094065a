// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Record.hpp"

#include "GVM/Op/Encoding.hpp"

namespace gvm {

void applyOpInto(GVMState &s, const Op &op, FactBuffer &facts) {
  OpEnv &env = s._st_opEnv.edit();
  interpretOp(env, op, facts);
  if (facts.empty())
    return; // the knowledge is not touched, so a held save keeps sharing it
  Knowledge &k = s._st_knowledge.edit();
  for (size_t n = 0; n < facts.size(); ++n)
    k.learnFact(env._openv_fids, facts[n], facts.fileIndexAt(n));
}

std::vector<Fact> applyOp(GVMState &s, const Op &op) {
  FactBuffer facts;
  applyOpInto(s, op, facts);
  return std::vector<Fact>(facts.begin(), facts.end());
}

void appendOp(ActionContext &ctx, const Op &op) {
  thread_local std::string bytes;
  bytes.clear();
  BeWriter w(bytes);
  putOp(w, op);
  if (!bytes.empty())
    ctx.appendToBuffer(bytes);
}

FactBuffer &recordingFacts() {
  thread_local FactBuffer facts;
  return facts;
}

void forgetSettledIndex() {
  // The current index stays as a hint: the interpreter confirms it before
  // it takes it.
  FactBuffer &facts = recordingFacts();
  facts.noteCurrentIndex(facts.currentIndex());
}

void recordOp(ActionContext &ctx, const Op &op) {
  appendOp(ctx, op);
  applyOpInto(ctx.state(), op, recordingFacts());
}

} // namespace gvm
