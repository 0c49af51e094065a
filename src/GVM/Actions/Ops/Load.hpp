// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replaying an operation log into the state's operation environment and
// knowledge, exactly as the operations were applied when they were recorded
// (applyOp), sessions and operations in file order, each session's own
// StartSession first. Legacy sessions reach the hooks converted to the
// current form.
//
// The replay starts from whatever the state holds (the caller installs a
// cache's content, or the initial environment and an empty knowledge).
// Every 1000 operations the status line shows "Loaded <ops> ops <facts>
// facts" (numbers grouped by ","); it is cleared at the end, also when
// nothing was replayed. A log whose last session the file cuts off (inside
// its header, inside an operation or between two) is replayed through its
// last whole operation and one "Warning: " line tells how many bytes were
// not read (0 for a cut between two operations);
// every other damage stops the program when the replay reaches it
// (GVM/Actions/Ops/Framing.hpp), after everything before it was applied.

#include "GVM/FS/FileSystem.hpp"
#include "GVM/GVMMonad.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace gvm {

// Hooks watch the replay through the file-system layer only (the layer
// under the action context): they cannot reach the application state.
using OpHook = std::function<void(FileSystem &fs, const Op &op)>;
using FactHook = std::function<void(FileSystem &fs, const Fact &fact)>;

struct LoadCounts {
  int64_t ops = 0;   // every operation applied, headers and EndSession included
  int64_t facts = 0; // the facts they produced
  // The bytes at the end of the log left unread (see above; 0 for a whole log).
  int64_t unreadBytes = 0;
  bool operator==(const LoadCounts &) const = default;
};

// Replays `log`; after each operation the operation hook runs on it, then
// the fact hook on each of its facts in order. Empty hooks are skipped.
LoadCounts loadOps(ActionContext &ctx, const OpHook &onOp, const FactHook &onFact,
                   std::string_view log);

// loadOps without hooks.
LoadCounts loadOpsQuietly(ActionContext &ctx, std::string_view log);

// How a replay without hooks runs. loadOps decides by itself: a large log
// (a megabyte or more) on a machine of two cores or more is replayed on two
// threads, one decoding and interpreting, one folding, with batches of
// operations handed between them, and with three cores or more the second
// member of a knowledge pair is folded on a third; anything else on the
// caller's thread alone. The effects are the same either way, stops
// included.
struct ReplayPlan {
  unsigned threads = 1;   // 1, 2 or 3, whatever the size of the log
  size_t batchOps = 4096; // operations per batch
};
// loadOpsQuietly as the plan says (for tests that compare the two ways).
LoadCounts loadOpsWith(ActionContext &ctx, std::string_view log, ReplayPlan plan);

} // namespace gvm
