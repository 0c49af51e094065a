// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the database tests: an action context over a scratch directory
// whose database file is "db.gvm" there, sessions of a few operations, and a
// plain replay of a log (every whole operation applied in order).

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "support/TempDir.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "support/ScriptedFS.hpp"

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

} // namespace gvm::opstest
