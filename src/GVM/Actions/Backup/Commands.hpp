// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two ways a backup starts; both hand a list of contents, a target
// directory and a byte budget to the backup engine, which does all the
// printing, copying and recording, in the caller's session.

#include "GVM/GVMMonad.hpp"

#include <cstdint>

namespace gvm {

// The command line's budget when no size is given.
inline constexpr int64_t kDefaultBackupBudget = 1000000;
// The budget of a storage path's backup.
inline constexpr int64_t kTreeBackupBudget = 1000000000000;

// Every known content recorded at some place, best candidate first
// (backupCandidates), within the budget; the engine's answer. REQUIRES: inside a session. Fatal stops:
// those of the ranking.
bool backupFiles(ActionContext &ctx, const Text &target, int64_t budget);

// The files below `path` of storage `sid` at the latest time, in tree order
// (names ascending as bytes, depth first; not ranked), with the budget
// kTreeBackupBudget; the engine's answer. An unknown storage or path gives
// an empty list. REQUIRES: inside a session.
bool backupTree(ActionContext &ctx, const Text &sid, const Text &path, const Text &target);

} // namespace gvm
