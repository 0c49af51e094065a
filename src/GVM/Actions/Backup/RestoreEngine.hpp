// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-file step of every restore: put one known content at one place
// below the destination, from the first usable copy, and say what happened.
// Restore by copy and restore by symbolic link build their step here (a
// transfer, a recording, a verb); the storage path walk runs it once per
// file. No failure of one file stops the walk: each ends as an outcome.

#include "GVM/Actions/Backup/Walk.hpp"
#include "GVM/Actions/Files/CopiesAhead.hpp"

#include <functional>
#include <optional>

namespace gvm {

struct RestoreResult {
  FileId fid;
  Text relPath; // relative to the destination root
  // Nothing: a file was already at the destination and was left alone;
  // false: not restored (no data, no usable copy, transfer failed, its
  // directory could not be made); true: restored.
  std::optional<bool> outcome;
  bool operator==(const RestoreResult &) const = default;
};

// Places the content at the destination place from the candidate copies
// (identity, candidates, destination, status-line prefix).
using RestoreTransfer = std::function<Result<void>(const FileId &, const std::vector<Text> &,
                                                   const PlaceBelow &, const Text &)>;
// Run after a successful transfer with the identity and the relative path.
using RestoreRecord = std::function<void(const FileId &, const Text &)>;

// The step, for the walk, whose relative paths begin with `below` (the
// destination directory's path below the walk's destination root). What
// lies below that directory is reached without following symbolic links
// (PlaceBelow): the directory itself may be one the user chose. Shows
// "<verb> <FileId> to <destination>" on the status line, and prints
// "Warning: Skipping \"<destination>\": <failure>" (Quiet) when a symbolic
// link stands on the way to it (not restored, nothing written through it),
// "Skipping <destination>: already present" (Chatty) for a destination
// already present (a file, or a link that reaches one), and for any other
// file not restored one "Warning: not restored: <destination>: <why>"
// (Quiet; "not found anywhere" for a content without data or copies,
// "no reachable copy; copies on <storages>" for one whose every copy lies on
// a storage not found here (unreachableCopiesText), "the look for its
// copies failed: <failure>" where a look at one of those storages' roots
// failed (failedLookFor), else the failure of its directory or of its
// transfer, the attempts told apart by "; "). The line "<verb> <FileId> to
// <destination>" (Timid) follows a transfer made.
//
// With `found`, a regular file already at the destination that is not
// known there yet is read back (on a worker when one got to it) and, when it
// holds exactly the content, handed to its `record` with its identity and
// relative path; its outcome stays "already present". A file that differs
// is left alone.
//
// With `ahead`, the walk sets ahead->answers before each file to what was
// done for it ahead (GVM/Actions/Files/CopiesAhead), or to null: the step
// takes the look at the place and the making of its directories from
// there, and the transfer reads it too.
struct RestoreAhead {
  CopyAheadAnswers *answers = nullptr;
};
// What a recording restore does with the files it finds in place.
struct RestoreFoundInPlace {
  // Whether the content of this index is known at the relative path already
  // (then nothing is read back).
  std::function<bool(FidIndex, const Text &)> known;
  RestoreRecord record;
};
StorageWalkHandler<RestoreResult> restoreEngine(ActionContext &ctx, RestoreTransfer transfer,
                                                RestoreRecord record, Text verb, Text below,
                                                const RestoreAhead *ahead = nullptr,
                                                const RestoreFoundInPlace *found = nullptr);

// "no reachable copy; copies on \"<label>\" (<id>), <id>": the storages of
// the content's sightings, each once in id order, each with its latest
// label where the knowledge holds the storages' labels. A label is quoted
// as a name is (OutputLine::quoted), so a terminal shows it escaped once.
OutputLine unreachableCopiesText(const Knowledge &k, const FileData &data);

// The place of the walk's file at relPath (below the destination directory
// `below` of the walk's destination root), and whether the step goes on to
// its directories and its transfer after what it found there.
PlaceBelow restorePlaceOf(const Text &destRoot, const Text &below, const Text &relPath);
bool restoreGoesOnAfterLook(const PlaceStatus &there);

// The directory part of a path ("." for a bare name, "/" for a name at the
// root).
Text parentDirectory(const Text &path);

// Whether nothing is at the path and the nearest of its parents that is
// there is a directory, so that making the path a directory (with its
// parents) would make new ones: a run then asks its questions first and
// makes them after. Never for a path that holds a NUL (it names nothing).
bool isNewDirectoryPath(FileSystem &fs, const Text &path);

// The directories that making such a path would make: the path and each of
// its parents that is not there, the deepest first; nothing where
// isNewDirectoryPath says no. Looks as isNewDirectoryPath does.
std::vector<Text> newDirectoryLevels(FileSystem &fs, const Text &path);

// Removes, where it is empty, each directory below its root on the way to
// each of `dirs` (the roots themselves never), the deepest first, each
// reached as places are: one that is a symbolic link, or whose way is
// blocked, is passed. What a run made for places and left empty.
void removeEmptyPlaceDirectories(FileSystem &fs, const std::vector<PlaceBelow> &dirs);

} // namespace gvm
