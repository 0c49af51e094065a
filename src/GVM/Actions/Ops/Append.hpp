// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appending one session to the database file.
//
// The append holds an exclusive advisory lock on the file for its whole
// length (FileSystem::withLockedAppend), so two runs never interleave their
// bytes and neither sees the other's session half-written. Under the lock:
//
// 1. The session headers are walked from the start of the file. When the
//    last session is cut off by the end of the file (a run killed during
//    its append), the file is cut back to the end of the last whole session,
//    and that cut session's whole operations are written again as a session
//    of their own: its header with the body length they take. Readers of
//    the cut file folded exactly those operations into the knowledge, so
//    the file and the knowledge built from it stay in step (later sessions
//    name file identities by registry keys that those operations may have
//    made). One "Warning: " line says so. A header cut off by the end of the
//    file is dropped. Damage (see GVM/Actions/Ops/Framing.hpp) stops the
//    program and nothing is written.
// 2. The header and the body are written after it, in this order.
// 3. When a write fails, the file is cut back to its length before step 2
//    and the failure is returned.

#include "GVM/FS/FileSystem.hpp"
#include "GVM/GVMMonad/Context.hpp"

#include <string_view>

namespace gvm {

[[nodiscard]] Result<void> appendSession(FileSystem &fs, VerboseMonad &say, const Text &dbPath,
                                         std::string_view header, std::string_view body);

// The warning of step 1.
Text cutOffAppendWarning(const Text &dbPath, int64_t droppedBytes);

} // namespace gvm
