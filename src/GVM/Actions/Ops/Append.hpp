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
// 2. The body is chosen: as recorded when the file is now as long as the
//    log the run's registry reflects (LogPosition), since nothing was then
//    appended in between and the file's replay gives every registry key the
//    identity it has in the run's registry; otherwise (another run has
//    appended since, now or before an earlier session of this run) the body
//    with full identities (GVM/Actions/Ops/FullIdentities.hpp). The header
//    is made for the body chosen.
//
//    Equal lengths mean that the file holds nothing the run has not folded
//    in: the log only grows, except where step 1 drops a cut-off header or
//    closes a cut-off session after its whole operations, and the run's
//    length counts exactly the whole operations of the log it read. What
//    another run leaves otherwise makes the file longer: a whole session
//    stays, and a closed one keeps at least its header.
// 3. The header and the body are written after it, in this order.
// 4. When a write fails, the file is cut back to its length before step 3
//    and the failure is returned.

#include "GVM/FS/FileSystem.hpp"
#include "GVM/GVMMonad/Context.hpp"

#include <functional>
#include <string_view>

namespace gvm {

// A session as the recorder made it.
struct SessionToAppend {
  Text sessionId;
  Text envId;
  TimeStamp time = 0;
  std::string_view body; // its operations, EndSession last
  // The same body with full identities; called only when it is written.
  std::function<Bytes()> fullBody;
};

struct AppendedSession {
  int64_t fileLength = 0;      // the file's length after the append
  bool fullIdentities = false; // the body was written with full identities
};

// Appends the session to the file at `dbPath`; `position` is the run's
// (a detached one always takes the full body). When the file no longer
// matches a position that was not detached, one Timid line says so. Fails
// with the file system's message, the file as it was before step 3.
[[nodiscard]] Result<AppendedSession> appendSession(FileSystem &fs, VerboseMonad &say,
                                                    const Text &dbPath, const SessionToAppend &s,
                                                    const LogPosition &position);

// The warning of step 1.
Text cutOffAppendWarning(const Text &dbPath, int64_t droppedBytes);

// The Timid line of step 2.
Text fullIdentitiesNote(const Text &dbPath);

} // namespace gvm
