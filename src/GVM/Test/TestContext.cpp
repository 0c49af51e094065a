// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/TestContext.hpp"

#include "GVM/Utils/Digest.hpp"

namespace gvm {

// Builds the mock file systems that tests run over, and reads a session log back either as digests
// or as a replay through hooks that do nothing. Each builder hands its caller sole ownership of a
// new state.
std::unique_ptr<MockFSState> oneTree(int64_t n) {
  return std::make_unique<Overlay>(emptyMemFS(), VirtualFS("/some/dir", n));
}

std::unique_ptr<MockFSState> someDirOverlay() { return oneTree(100); }

std::unique_ptr<MockFSState> twoTree(const Text &r1, int64_t p, const Text &r2, int64_t q) {
  return std::make_unique<Overlay>(emptyMemFS(), ReadOnlyOverlay(VirtualFS(r1, p), VirtualFS(r2, q)));
}

std::unique_ptr<MockFSState> memoryOnly(MemFS m) { return std::make_unique<MemFS>(std::move(m)); }

std::vector<SessionDigest> testSessionDigests(std::string_view log) {
  SplitLog split = splitSessions(log);
  Sha1 state;
  // The digests come back in session order, so digests[i] belongs to sessions[i]; the loop below
  // pairs them by index and needs one digest for each session.
  std::vector<Bytes> digests = sessionDigests(split.sessions, state);
  std::vector<SessionDigest> out;
  out.reserve(split.sessions.size());
  for (size_t i = 0; i < split.sessions.size(); ++i)
    out.push_back({split.sessions[i].header, Bytes(split.sessions[i].bytes), digests[i]});
  return out;
}

LoadCounts testLoadOps(ActionContext &ctx, std::string_view log) {
  return loadOps(ctx, ignoreLoadHook, ignoreLoadHook, log);
}

} // namespace gvm
