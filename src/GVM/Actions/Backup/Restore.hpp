// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Restoring the files that lay below a path of a storage at a reference time
// into a local directory: by verified copy, optionally recorded as new
// places of their contents (tracking), or by symbolic links to the copies
// found now (never recorded). Nothing is made or recorded when nothing is
// known at the path on the storage at that time (the failure
// nothingKnownText) or the walk finds no file there; otherwise the
// destination directory is made, with its parents, and stays even when a
// later step fails: first, or, for a tracked restore into a directory that
// is not there yet, once the questions of its storage are answered (a run
// stopped at one leaves nothing). What lies below it
// is written without following symbolic links (restoreEngine); no storage
// identity file is restored (the walk leaves such files out).
//
// A restore by copy holds an exclusive lock of the destination directory
// for its walk and, under it, first removes the temporaries that stopped
// restores left there. Where the directory cannot be locked (a file system
// without locks) it says so in one "Warning: " line and goes on without.
// Its copies are made durable and named a batch at a time (RestoreBatch):
// a copy whose flush or naming fails then is not restored, said as a
// failed transfer is ("Warning: not restored: ..."), after the lines of the
// files its batch went on to.
//
// A tracked restore resolves the destination to the storage that holds it
// (possibly setting one up) and records, in the running session, the
// storage at its canonical root and for every file copied its identity,
// its path below that root and Seen. So is a file already present that the
// storage does not know there yet and that holds exactly the content (a
// copy a stopped restore put there): read back, and recorded after the walk
// once a flush of the destination's file system made its name durable
// (when that flush fails, "Warning: not recorded: <destination>: <why>"
// for each). Files that differ, not found or failed record nothing.
//
// A run that places nothing (no copy or link of its own given its name, no
// file found in place recorded), whatever the reason, leaves nothing it
// made: the storage a tracked restore set up (its identity file, in a
// directory that was there too; nothing of it recorded), the directories it
// made for places where everything below the destination is its own (it
// made the destination or found it empty), and the destination's new levels,
// each directory only where it is empty.

#include "GVM/Actions/Backup/RestoreEngine.hpp"

namespace gvm {

// REQUIRES: inside a session; a knowledge with known data. Fails when
// nothing is known at the path, and (with the file system's message) when
// the destination cannot be made or resolved; every per-file problem is an
// outcome.
[[nodiscard]] Result<std::vector<RestoreResult>>
restoreByCopy(ActionContext &ctx, bool track, const TimeSpec &when, const Text &sid,
              const Text &sourcePath, const Text &destination);

// The same with links whose targets are the first candidate copies of the
// right size (the digest is not checked); nothing is recorded.
[[nodiscard]] Result<std::vector<RestoreResult>>
restoreBySymlink(ActionContext &ctx, const TimeSpec &when, const Text &sid, const Text &sourcePath,
                 const Text &destination);

// "Warning: <n> files could not be restored".
Text restoreFailuresWarning(int64_t n);

// The number of files of a restore's results that were not restored
// (outcome false; those already present are no failure). When there are
// any, says restoreFailuresWarning (Quiet), as a backup does.
int64_t warnOfRestoreFailures(ActionContext &ctx, const std::vector<RestoreResult> &results);

} // namespace gvm
