// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unreachable files report: the contents none of whose current copies
// lies on a storage present here, and the absent storages holding them.
//
// A storage is present when showEnvironment finds at least one of the roots
// this environment recorded for it holding exactly its id. A content with no
// current copy at all is unreachable too.

#include "GVM/GVMMonad.hpp"

#include <vector>

namespace gvm {

struct UnreachableFiles {
  // The unreachable contents' file indexes, highest first.
  std::vector<FidIndex> files;
  // The storages holding copies of them, each once, ascending.
  std::vector<Text> storages;
  bool operator==(const UnreachableFiles &) const = default;
};

// Says "Env: <env id>" (Timid) and reads the identity files of the roots
// recorded from this environment (showEnvironment), then walks the known
// contents once. Records nothing, changes no state, cannot fail.
// REQUIRES: inside a session; a knowledge with known data.
UnreachableFiles showUnreachableFiles(ActionContext &ctx);

} // namespace gvm
