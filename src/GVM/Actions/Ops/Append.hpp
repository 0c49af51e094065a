// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appending one session to the database file.
//
// The append holds an exclusive advisory lock on the file for its whole
// length (FileSystem::withLockedAppend), so two runs never interleave their
// bytes and neither sees the other's session half-written. Under the lock:
//
// 1. The session headers are walked from the last whole session the run
//    read or wrote (LogPosition), found again in its place, else from the
//    start of the file. When the
//    last session is cut off by the end of the file (a run killed during
//    its append), the file is cut back to the end of the last whole session,
//    and that cut session's whole operations are written again as a session
//    of their own: its header with the body length they take and an
//    EndSession after them, so that every body ends as the tool writes it.
//    Readers of the cut file folded exactly those operations into the
//    knowledge, so the file and the knowledge built from it stay in step
//    (later sessions name file identities by registry keys that those
//    operations may have made). A cut session with no whole operation but
//    EndSessions (keepsCutSession), and a header cut off by the end of the
//    file, are dropped instead. One "Warning: " line says which was done.
//    When writing the closed session again fails, the cut session's bytes
//    are put back as they were. Damage (see GVM/Actions/Ops/Framing.hpp)
//    stops the program and nothing is written.
// 2. The body is chosen: as recorded when the file is now as long as the
//    log the run's registry reflects (LogPosition), since nothing was then
//    appended in between and the file's replay gives every registry key the
//    identity it has in the run's registry; otherwise (another run has
//    appended since, now or before an earlier session of this run) the body
//    with full identities (GVM/Actions/Ops/FullIdentities.hpp). The header
//    is made for the body chosen.
//
//    Equal lengths mean that the file holds nothing the run has not folded
//    in. The length compared is the one the run's registry reflects of the
//    file as it stands before step 1 closes anything (LogPosition): its
//    whole operations, without a cut session that step 1 drops. The log
//    only grows past such a length: step 1 cuts back only what that length
//    leaves out and a closed session gains an EndSession, and what another
//    run leaves otherwise makes the file longer (a whole session stays, a
//    closed one keeps all that the length counted of it).
// 3. The header and the body are written after it, in this order, and the
//    file is flushed to the disk (FileSystem::LockedFile::sync).
// 4. When a write or the flush fails, the file is cut back to its length
//    before step 3 and the failure is returned.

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
  int64_t sessionStart = 0;    // where the session written starts
  bool fullIdentities = false; // the body was written with full identities
};

// Appends the session to the file at `dbPath`; `position` is the run's
// (a detached one always takes the full body). When the file no longer
// matches a position that was not detached, one Timid line says so. Fails
// with the file system's message, the file as it was before step 3.
[[nodiscard]] Result<AppendedSession> appendSession(FileSystem &fs, VerboseMonad &say,
                                                    const Text &dbPath, const SessionToAppend &s,
                                                    const LogPosition &position);

// What step 1 did with a cut-off last session.
enum class CutRepair { HeaderDropped, SessionDropped, Closed };

// The warning of step 1; `droppedBytes` are those of the file that are gone
// (for Closed, the bytes after the last whole operation, which may be none).
Text cutOffAppendWarning(const Text &dbPath, CutRepair repair, int64_t droppedBytes);

// The Timid line of step 2.
Text fullIdentitiesNote(const Text &dbPath);

} // namespace gvm
