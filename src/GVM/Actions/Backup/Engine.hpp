// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup engine: copies the contents of an ordered list of identities
// into a backup directory, verified, within a byte budget, and records every
// copy in the running session, so the knowledge learns that the content now
// also lives on the backup storage.
//
// Backup layout: the directory is a storage (".gvm-id" at its root, set up
// when missing) and holds each content once, at d1d2/d3d4/<digest>_<size>
// (fileIdNames: the 40 lower-case hexadecimal digits of the SHA-1 digest,
// its first and second pair of digits, the size in decimal), and no other
// file of ours.
//
// A run holds an exclusive lock of the directory itself from before the
// storage is set up to its end, so two backups into one directory wait for
// each other; a directory that cannot be locked ends the run with a
// "Warning: " line. Under it, the run first removes the temporaries that
// stopped runs left (removeTemporariesOfStoppedRuns: at the root and at the
// top of each mount point below it) and the lock file
// ".gvm-lock" that earlier versions kept at the root (a Chatty line), once
// the hidden ".<digest>_<size>.<32 hex>.tmp" files those wrote beside the
// copies are removed (an empty lock file says they were not looked for).
// Nothing below the directory is reached through a symbolic link: a link on
// the way to a content's place, or at the place itself, is neither written
// through nor taken for a copy, and only a regular file at the place can be
// a copy already present. Whatever else stands at a place is left there and
// is a content not backed up, said with its own reason: "a link in the way",
// the failure that met a link on the way, "not a regular file in the way",
// "present with non-matching FileId" for a file of other bytes, or the
// failure to read the file.
//
// Per content, in list order: contents the knowledge already places on the
// backup storage (at the start of the run) are dropped silently; a content
// whose size rounded up to 4096 bytes exceeds what is left of the budget is
// skipped silently; a file already at the content's place is checked
// (identity read back) and, when it matches, recorded after the rest of the
// list once a flush of its file system made its name durable, else left
// alone (a file system whose flush failed in the run is not trusted again
// for it: "Warning: not recorded: <directory flushed>: <why>" once for the
// file system, its files counted as not backed up); otherwise the content is copied
// from its known copies on this environment, verified, and recorded once
// it is durable under its name (copies are written to temporaries and made
// durable in batches of up to 1,024 files or 256 MiB, then named; a failure
// there drops only temporaries, reports the batch's copies as failed and
// gives their sizes back to the budget), and the budget shrinks by its
// rounded size. Each content not backed up gets one Quiet "Warning: " line
// that names it and says why ("Warning: not backed up: <path>: <why>", the
// path being the source a copy was tried from, the place in the backup
// once copied or for a file in the way, or the identity when no copy is
// known here; the why being the failure to make the place's directories,
// where they could not be made, and no copy is tried then, or the
// attempts' failures told apart by "; "), and the run goes on; a run in
// which contents could not be backed up ends with one Quiet "Warning: "
// line that counts them.
// Nothing at a content's place is ever overwritten.
//
// The ops recorded: WithStorage (the backup directory's canonical path,
// when it is not the current storage already), then for each recorded
// content its identity, BackupPath and Seen.

#include "GVM/GVMMonad.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace gvm {

// The lock file that earlier versions left at a backup directory's root.
inline constexpr std::string_view kEarlierLockName = ".gvm-lock";

// REQUIRES: inside a session; a knowledge with known data; every identity
// of the list registered (an unregistered one is a fatal stop when the run
// reaches it). Never fails: a target that cannot be made, or made a
// storage, ends the run with a "Warning: " line. A run that places nothing
// (no copy of its own named, none found in place recorded), for whatever
// reason, leaves nothing it made: the storage it set up (its identity file;
// nothing of it recorded) and the target's new levels. True when every
// content of the list within the budget is on the backup now; false after
// such a warning, after the one that counts the contents not backed up, or
// after the one of a run that placed nothing where there was something to
// do: "Warning: nothing backed up: no file to back up is known" for an
// empty list, "Warning: nothing backed up: no copy fits in the budget of
// <budget> bytes (the smallest takes <rounded size>)" where the budget left
// every content to copy out. Below the open files a backup needs it does
// nothing and says "Error: " and why.
bool backupEngine(ActionContext &ctx, const std::vector<FileId> &fids, const Text &target,
                  int64_t budget);

// "Warning: <n> files could not be backed up".
Text backupFailuresWarning(int64_t n);

} // namespace gvm
