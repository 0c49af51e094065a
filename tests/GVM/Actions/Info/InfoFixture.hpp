// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the report tests: knowledge built by recording sightings and
// missing marks in a session of environment "E", and distinct file
// identities.

#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/StorageFixture.hpp"

#include <string>

namespace gvm::infotest {

// The identity numbered n (distinct digests for distinct n).
inline FileId fidNo(int64_t n, int64_t size = 10) {
  Bytes d(20, '\x5a');
  for (int k = 0; k < 8; ++k)
    d[static_cast<size_t>(k)] = static_cast<char>((n >> (8 * k)) & 0xff);
  return FileId{size, d};
}

// Records, in the session's environment, the storage at `root`, then the
// content f seen at `path` there.
inline void see(ActionContext &ctx, const Text &sid, const Text &root, const Text &path,
                const FileId &f) {
  recordOp(ctx, op::WithStorage{sid, root});
  recordPath(ctx, path);
  recordFid(ctx, f);
  recordOp(ctx, op::Seen{});
}

// Records the file at `path` of that storage as gone.
inline void miss(ActionContext &ctx, const Text &sid, const Text &root, const Text &path) {
  recordOp(ctx, op::WithStorage{sid, root});
  recordPath(ctx, path);
  recordOp(ctx, op::Missing{});
}

} // namespace gvm::infotest
