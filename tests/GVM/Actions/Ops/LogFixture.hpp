// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the log-reading and opening tests: sessions laid out as the
// writer lays them, and a fresh action context that opens a database file.

#include "../OpsFixture.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Op/Encoding.hpp"

#include <string>
#include <vector>

namespace gvm::opstest {

// A session: header, then the body's operations.
inline Bytes session(const Text &id, TimeStamp ts, const std::vector<Op> &body) {
  Bytes b = encodeOps(body);
  return sessionHeader(id, kEnv, ts, static_cast<int64_t>(b.size())) + b;
}

// A command's context over the database file `path`, its terminal scripted.
struct Opener {
  explicit Opener(const Text &path, VerbosityLevel level = VerbosityLevel::Quiet)
      : ctx(buffer, initialGVMState(*appKnowledge(), MetaDB{path}, Verbosity{level, true}, Ask{},
                                    true, false, std::nullopt)) {}
  testsupport::ScriptedFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx;

  const OpEnv &env() { return ctx.state()._st_opEnv.get(); }
  const Knowledge &knowledge() { return ctx.state()._st_knowledge.get(); }
};

// The state and the bytes left unread after a plain replay of the log.
struct Replayed {
  GVMState state;
  int64_t unread = 0;
};
inline Replayed replayed(std::string_view log, const Text &db = "db.gvm") {
  Replayed r{freshState(db), 0};
  r.unread = replayInto(r.state, log);
  return r;
}

} // namespace gvm::opstest
