// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the database tests: an action context over a scratch directory
// whose database file is "db.gvm" there, sessions of a few operations, and a
// plain replay of a log (every whole operation applied in order).

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "support/ScriptedFS.hpp"
#include "support/TempDir.hpp"

#include <map>
#include <string>
#include <vector>

namespace gvm::opstest {

inline const Text kEnv = "e0123456789abcdef0123456789abcde"; // 32 characters
inline const Text kSid = "s0123456789abcdef0123456789abcde";

inline std::string fatalMessage(const std::function<void()> &f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "no stop";
}

template <class FS = testsupport::ScriptedFS> struct Db {
  fstest::TempDir dir;
  Text path = dir / "db.gvm";
  FS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{path}, Verbosity{}, Ask{}, true,
                                            false, std::nullopt)};

  std::string bytes() { return fstest::readFile(path); }
};

// A session's worth of operations: a storage, a file seen at a path.
inline void recordSighting(ActionContext &ctx, const Text &sid, const Text &path, const FileId &f) {
  recordOp(ctx, op::WithStorage{sid, "/root/" + sid});
  recordPath(ctx, path);
  recordFid(ctx, f);
  recordOp(ctx, op::Seen{});
}

inline FileId fid(int64_t size, uint8_t first, uint8_t second = 0) {
  Bytes d(20, '\x11');
  d[0] = static_cast<char>(first);
  d[1] = static_cast<char>(second);
  return FileId{size, d};
}

// Applies every whole operation of the log to `s` in order (a cut-off last
// session up to its cut); gives the bytes left unread at the end.
inline int64_t replayInto(GVMState &s, std::string_view log) {
  SessionSplitter split(log);
  int64_t unread = 0;
  while (auto slice = split.next()) {
    SessionOpDecoder ops(*slice);
    while (const Op *op = ops.nextOp())
      applyOp(s, *op);
    unread = ops.unreadBytes();
  }
  return unread + split.cutHeaderBytes();
}

inline GVMState freshState(const Text &db = "db.gvm") {
  return initialGVMState(*appKnowledge(), MetaDB{db}, Verbosity{}, Ask{}, true, false,
                         std::nullopt);
}

// ---- runs that register identities at the same time (runs 0 and 1)

// The k-th new identity of run c's session i. Both runs start their
// digests with the same few bytes, so each run's registry gives its own
// identities keys that the other run's identities take in the shared file.
inline FileId runFid(int c, int i, int k) {
  Bytes d(20, '\x11');
  d[0] = static_cast<char>((i + k) % 3);
  d[1] = static_cast<char>(k);
  d[2] = static_cast<char>(i);
  d[3] = static_cast<char>(c);
  return FileId{100 * c + 10 * i + k, d};
}

// The identity of the seed session that both runs read.
inline FileId seedFid() { return fid(7, 0, 0xEE); }

inline void recordSeed(ActionContext &ctx) { recordSighting(ctx, "st", "seed", seedFid()); }

// Session i of run c: three new identities, the first named again in the
// same session, one of the run's previous session and the seed's: the
// last three by their keys in the run's registry.
inline void recordRunSession(ActionContext &ctx, int c, int i) {
  Text dir = "c" + std::to_string(c) + "/" + std::to_string(i) + "/";
  for (int k = 0; k < 3; ++k)
    recordSighting(ctx, "st", dir + std::to_string(k), runFid(c, i, k));
  recordSighting(ctx, "st", dir + "again", runFid(c, i, 0));
  if (i > 0)
    recordSighting(ctx, "st", dir + "previous", runFid(c, i - 1, 1));
  recordSighting(ctx, "st", dir + "seed", seedFid());
}

inline Text runEnv(int c) { return "env" + std::to_string(c); }

// The sessions of `log` (the seed's and those of the runs, by their
// environment ids and times) recorded again one after the other by one
// run, into `into`'s empty database; record(ctx, c, i) records session i
// of run c.
template <class DB, class Record>
void recordSequentially(DB &into, std::string_view log, Record record) {
  for (const SessionSlice &s : splitSessions(log).sessions) {
    const SessionData &h = s.header;
    runSession(into.ctx, h.sdat_env, h.sdat_ts, h.sdat_id, [&] {
      if (h.sdat_env == kEnv)
        recordSeed(into.ctx);
      else
        record(into.ctx, h.sdat_env.back() - '0', static_cast<int>(h.sdat_ts));
    });
  }
}
template <class DB> void recordSequentially(DB &into, std::string_view log) {
  recordSequentially(into, log, recordRunSession);
}

// Path -> the identity current at each Seen of the log (a plain replay of
// the operation environment).
inline std::map<Text, FileId> seenIdentities(std::string_view log) {
  std::map<Text, FileId> out;
  OpEnv env = initialOpEnv();
  for (const SessionSlice &s : splitSessions(log).sessions) {
    SessionOpDecoder ops(s);
    while (const Op *op = ops.nextOp()) {
      interpretOp(env, *op);
      if (std::holds_alternative<op::Seen>(*op) && env._openv_fid)
        out.insert_or_assign(env._openv_path, *env._openv_fid);
    }
  }
  return out;
}

// The bytes of the operations, one after another, as the log holds them.
inline Bytes encodeOps(const std::vector<Op> &ops) {
  return beEncode([&](BeWriter &w) {
    for (const auto &op : ops)
      putOp(w, op);
  });
}

} // namespace gvm::opstest
