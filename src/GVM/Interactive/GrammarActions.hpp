// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell actions of the grammar's own commands that reach beyond the
// shell status: the scan, the coverage lines, the three backups, the two
// settings and the two labels. None changes the shell status. Local path
// words are joined onto the shell's local directory (not the process's
// working directory, which "cd" never changes) and made canonical.
//
// The scan, the backups and the labels record into the running session.
// REQUIRES (those): inside a session, the program's composite knowledge.

#include "GVM/Interactive/Status.hpp"
#include "GVM/Knowledge/KnownData.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gvm {

// A local path word joined onto the local directory and made canonical.
Text canonicalLocalPath(const InteractionStatus &s, ActionContext &ctx, const Text &word);

// "scan": every word a local path, canonical, in order, scanned with the
// priority (addFiles with the state's EXIF and rescan settings). Prints
// nothing of its own.
void shellScan(const InteractionStatus &s, ActionContext &ctx, std::optional<Priority> priority,
               const std::vector<Text> &words);

// "show coverage": one line "(copies,files,percentage)" per coverage row
// of every known content, in ascending order of copies; nothing when no
// content is known.
void shellShowCoverage(ActionContext &ctx);

// "backup -s SIZE LOCALDIR": the ranked backup of all known contents
// within the budget, into LOCALDIR as a local path.
void shellBackupSize(const InteractionStatus &s, ActionContext &ctx, int64_t budget,
                     const Text &localDir);

// "backup PATH LOCALDIR" inside storage sid: the files recorded below PATH
// (joined onto the storage's directory, below its root) at the latest time.
void shellBackupStoragePath(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                            const Text &path, const Text &localDir);

// "backup PATH LOCALDIR" locally: PATH (joined onto the local directory)
// looked up on the known storages; outside them one line "The path is not
// contained in a known storage. Scan it first"; inside one, "Warning:
// backup from <sid>:<relative path> as of last scan" and "To backup current
// contents, perform a scan first", then the storage path's backup.
void shellBackupLocalPath(const InteractionStatus &s, ActionContext &ctx, const Text &path,
                          const Text &localDir);

// "set rescan" and "set verbosity" (the tracing flag stays as it is).
void shellSetRescan(ActionContext &ctx, bool rescan);
void shellSetVerbosity(ActionContext &ctx, VerbosityLevel level);

// "label --storage" / "label --environment": one label operation recorded
// with the id and the label exactly as parsed.
void shellLabelStorage(ActionContext &ctx, const Text &sid, const Text &label);
void shellLabelEnvironment(ActionContext &ctx, const Text &envid, const Text &label);

// The debug dump's drawing of a storage's story tree: one line per
// directory, entry, version and file (its index), each ended by "\n".
Text showDebugStoryTree(const ContentTree &tree);

} // namespace gvm
