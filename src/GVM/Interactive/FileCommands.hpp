// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's commands on files: the per-file report behind "info --fid"
// and "info --file" (storage and local forms), the summary of a directory's
// files, and "restore" / "symlink". Only the tracked restore records
// operations (into the running session); nothing here changes the status.
//
// REQUIRES: inside a session, the program's composite knowledge.

#include "GVM/Actions/Backup/RestoreEngine.hpp"
#include "GVM/FileTree.hpp"
#include "GVM/Interactive/Status.hpp"

#include <vector>

namespace gvm {

// The identity line; then, for a registered content, "Locally at:" with the
// copies here whose size is right (only the size is looked at), its
// priority, attributes and every place it was seen.
void printFileReport(ActionContext &ctx, const FileId &fid);

// The report of every identity, "Summary:", and the coverage rows of the
// list (every occurrence counts) as one line.
void printFilesSummary(ActionContext &ctx, const std::vector<FileId> &files);

// The identities of everything below a local path, hashed one file at a
// time. What cannot be examined contributes no file: a vanished entry or a
// dangling link gives a "File ... not found" status line, an unreadable
// file or directory a "Warning: " line. Links to directories are followed;
// a directory met again below itself is not entered ("Warning:
// symbolic-link cycle: ..."), so a loop of links ends.
FileTree<FileId> hashLocalTree(ActionContext &ctx, const Text &path);

// "info --fid PREFIX": the report of every identity whose hexadecimal
// digest begins with the text as typed, earliest registered first.
void shellInfoFid(ActionContext &ctx, const Text &prefix);
// "info --file PATH" inside storage sid, at the reference time: a file's
// report, or a directory's summary; nothing when there is no node.
void shellInfoStorageFile(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                          const Text &path);
// "info --file PATH" locally: hashed on the spot; "PATH not found" (as
// typed) when it is neither a file nor a directory.
void shellInfoLocalFile(const InteractionStatus &s, ActionContext &ctx, const Text &path);

// The counts of a restore's outcomes.
struct RestoreCounts {
  int64_t alreadyPresent = 0;
  int64_t notFound = 0;
  int64_t restored = 0;
  bool operator==(const RestoreCounts &) const = default;
};
RestoreCounts countRestoreOutcomes(const std::vector<RestoreResult> &results);

// "restore --track/--notrack PATH LOCALPATH" and "symlink PATH LOCALPATH"
// inside storage sid: the files below PATH at the reference time into
// LOCALPATH (joined onto the local directory, canonical), then the three
// counts; when nothing is known at PATH then, the restore's refusal
// (nothingKnownText) alone; any other failure as "Error: " and its message.
void shellRestore(const InteractionStatus &s, ActionContext &ctx, bool track, const Text &sid,
                  const Text &path, const Text &localPath);
void shellSymlink(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                  const Text &path, const Text &localPath);

} // namespace gvm
