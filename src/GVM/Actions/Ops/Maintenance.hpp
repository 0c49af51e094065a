// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands that make a new database out of existing ones and leave their
// sources as they are: truncate (the first n sessions, byte for byte), slice
// (the sessions with the given ids) and merge (the sessions of several
// databases, interleaved by time, each once). Slice and merge write the
// sessions again (GVM/Actions/Ops/Merge.hpp). None of them writes over an
// existing file ("Not proceeding: file <path> already exists"). Each writes
// its output under a name of its own beside it ("<output>.tmp-<32 hex>") and
// names it once whole and flushed, never over what came to be at the name
// meanwhile (refused as a file there first), under the lock of the output's
// directory, where it first removes the regular files that stopped runs left
// for that output (a directory it cannot open or lock keeps them): a failure
// (a fatal stop) takes its file away again and a killed run leaves only such
// a name, so a retry is never refused for it; a file that was there before
// is never touched.
//
// `fs` is the command's file system with the operation buffer beneath
// (IOWithBuffer); slice and merge write through an action context over it
// holding a copy of `state` whose database is the output's file.

#include "GVM/GVMMonad.hpp"

#include <functional>
#include <vector>

namespace gvm {

[[noreturn]] void refuseExistingFile(const Text &path);

// Makes sure the state's database file exists (an empty append); changes
// nothing in an existing one.
[[nodiscard]] Result<void> runAndTouchResult(FileSystem &fs, const GVMState &state);

// The first n sessions of the input, byte for byte; a header cut off by the
// end of the input is left out with the readers' warning (cutOffReadWarning)
// on standard output. `count` gives n once the output is known not to exist,
// before the input is read.
void truncateDB(FileSystem &fs, const std::function<int64_t()> &count, const Text &input,
                const Text &output);
void truncateDB(FileSystem &fs, int64_t n, const Text &input, const Text &output);

using SessionSelection = std::function<bool(const SessionData &)>;
// The sessions whose id is one of `ids`, exactly.
SessionSelection sessionsWithIds(std::vector<Text> ids);

void sliceSessions(FileSystem &fs, const SessionSelection &chosen, const Text &input,
                   const Text &output, GVMState state);

void mergeDBs(FileSystem &fs, const std::vector<Text> &inputs, const Text &destination,
              GVMState state);

} // namespace gvm
