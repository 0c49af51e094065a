// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Merge.hpp"

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Op/Interpreter.hpp"

#include <algorithm>

namespace gvm {

// Interprets each operation, not just a WithKnownFid, because later keys are looked up in the
// registry that earlier operations built up in `env`.
Op expandKnownFid(const VOp &v, OpEnv &env) {
  Op op = vopToOp(v);
  thread_local FactBuffer facts; // the facts are not wanted
  interpretOp(env, op, facts);
  if (auto *k = std::get_if<op::WithKnownFid>(&op)) {
    // The interpreter has just resolved the key, so it is there.
    auto found = lookupDigest(env._openv_fids, k->key);
    if (!found)
      noKnownFidError(k->key);
    return op::WithFid{found->first};
  }
  return op;
}

void importSession(ActionContext &dest, const SessionData &header, std::span<const Op> ops) {
  runSession(dest, header.sdat_env, header.sdat_ts, header.sdat_id, [&] {
    // The leading StartSession is skipped because runSession is given the header's values; the
    // empty check matters since subspan(1) of an empty span is undefined.
    for (const Op &op : ops.subspan(ops.empty() ? 0 : 1)) {
      if (std::holds_alternative<op::StartSession>(op))
        damagedData("StartSession within a session");
      if (std::holds_alternative<op::EndSession>(op))
        continue;
      if (auto *f = std::get_if<op::WithFid>(&op)) {
        if (auto key = lookupKnownPrefix(dest.state()._st_opEnv->_openv_fids, f->fid)) {
          recordOp(dest, op::WithKnownFid{std::move(*key)});
          continue;
        }
      }
      recordOp(dest, op);
    }
  });
}

SourceSessions::SourceSessions(Text path, Bytes log)
    : path_(std::move(path)), log_(std::make_unique<const Bytes>(std::move(log))),
      traversal_(*log_), env_(initialOpEnv()) {
  advance();
}

void SourceSessions::advance() {
  // Taken before front_ is replaced, as the counts go with the old session. If the last session
  // leaves 7 bytes unread, the advance that finds no successor sets unread_ to 7 + 0; a cut
  // between two operations gives 0 with cutOff_ still true.
  int64_t lastUnread = front_ ? front_->unreadBytes() : 0;
  bool lastCutOff = front_ && front_->slice().cutOff;
  front_ = namingDamageIn(path_, [&] { return traversal_.next(); });
  if (!front_) {
    unread_ = lastUnread + traversal_.cutHeaderBytes();
    cutOff_ = lastCutOff || traversal_.cutHeaderBytes() > 0;
  }
}

std::vector<Op> SourceSessions::takeFront() {
  std::vector<Op> ops = namingDamageIn(
      path_, [&] { return front_->run([&](const VOp &v) { return expandKnownFid(v, env_); }); });
  // Only after the run, since this replaces the session being run.
  advance();
  return ops;
}

void SourceSessions::dropFront() {
  namingDamageIn(path_, [&] {
    (void)front_->run([&](const VOp &v) {
      expandKnownFid(v, env_);
      // A placeholder result, so no expanded operations are collected.
      return 0;
    });
  });
  advance();
}

void mergeSessionStreams(ActionContext &dest,
                         std::vector<std::unique_ptr<SourceSessions>> &streams) {
  std::vector<SourceSessions *> order;
  for (auto &s : streams)
    order.push_back(s.get());
  for (;;) {
    // Emptied streams go first, because the sort reads every front header.
    std::erase_if(order, [](SourceSessions *s) { return s->empty(); });
    if (order.empty())
      return;
    // `order` persists between rounds: with fronts A=10 and B=5, B moves ahead, and if its next
    // session is also 10 it stays ahead of A.
    std::stable_sort(order.begin(), order.end(), [](SourceSessions *a, SourceSessions *b) {
      return a->frontHeader().sdat_ts < b->frontHeader().sdat_ts;
    });
    SourceSessions *from = order.front();
    // A copy, because takeFront moves the stream on and the id is still needed below.
    SessionData header = from->frontHeader();
    std::vector<Op> ops = from->takeFront();
    importSession(dest, header, ops);
    for (SourceSessions *other : order)
      if (other != from)
        while (!other->empty() && other->frontHeader().sdat_id == header.sdat_id)
          other->dropFront();
  }
}

} // namespace gvm
