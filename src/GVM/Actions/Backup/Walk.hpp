// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The storage path walk: the source side of every restore. It finds every
// file that lay below a path of a storage at a reference time and runs the
// caller's per-file handler once for each, in a fixed order (entry names
// ascending as bytes, depth first), telling it where the file is to go.
//
// What the handlers receive is fixed before the first of them runs: the
// storages found on this environment, the file data of every file of the
// walk and their identities are copies taken then, so a handler that records
// (a tracked restore) never changes what later handlers are told.
//
// Nothing is placed outside the destination: a file whose stored name is
// empty, ".", "..", or holds "/" or a NUL is skipped with one "Warning: "
// line naming it (a database can come from someone else's by a merge, so
// its names are outside input). No storage identity file (".gvm-id", at
// any depth) is handed to the handlers: a copy or link of one would make the
// destination claim the source storage; each is left out with one Chatty
// "Skipping" line. A source path that names a single file puts
// that file under its own name (the source path's last component) below the
// destination path.

#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/FileTree.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/Knowledge.hpp"
#include "GVM/StoryTree.hpp"

#include <functional>
#include <map>
#include <vector>

namespace gvm {

// A view of a storage's tree: file leaves carry the file index.
using ContentFileTree = FileTree<FidIndex>;

// File index -> a copy of its file data, for the files of one walk (an index
// the known data did not hold is absent).
using FileDataTable = std::map<FidIndex, FileData>;

// A file of a storage's tree: its path components below the walk's source
// node, and its file index.
using StorageLeaf = std::pair<std::vector<Text>, FidIndex>;

// The per-file handler: (storages found, file data table, file index, its
// identity, destination root, path relative to the destination root).
template <class R>
using StorageWalkHandler = std::function<R(const EnvironmentRoots &, const FileDataTable &,
                                           FidIndex, const FileId &, const Text &, const Text &)>;

// The storage's tree at the reference time as a directory node: the root's
// children at t, or with every time merged. An unknown storage, or a root
// that is not a directory, gives an empty directory.
ContentFileTree storageTreeAt(const Knowledge &k, const TimeSpec &when, const Text &sid);

// Whether the known data holds a tree for the storage of exactly this id
// (a file was once recorded on it), so that a walk of it can find files.
bool isKnownStorage(const Knowledge &k, const Text &sid);

// What a walk of `sourcePath` of the storage at the reference time would
// hand to its handlers: nothing is known there (the storage has no tree,
// or the path names no node of it), no file (an empty directory, or only
// files the walk leaves out), or files.
enum class WalkFinds { NothingKnown, NoFile, Files };
WalkFinds whatWalkFinds(const Knowledge &k, const TimeSpec &when, const Text &sid,
                        const Text &sourcePath);

// "Nothing known at \"<path>\" on storage <sid>".
Text nothingKnownText(const Text &sourcePath, const Text &sid);
// Whether a restore's failure is its own refusal for this path and storage
// (that text, and no operating-system failure), which its callers report
// apart from I/O failures.
bool isNothingKnownFailure(const Failure &failure, const Text &sourcePath, const Text &sid);
// The same as a line of output (the path quoted: OutputLine::quoted).
OutputLine nothingKnownLine(const Text &sourcePath, const Text &sid);

// The files below `sourcePath` of the tree (split into components, a
// leading "/" being a component of its own, "." and ".." looked up as
// names). Names are kept as stored. Nothing found: no files.
std::vector<StorageLeaf> storageLeavesAt(const ContentFileTree &tree, const Text &sourcePath);

// "[([\"a\"],4),([\"b\",\"c\"],9)]".
Text showStorageLeaves(const std::vector<StorageLeaf> &leaves);

// The first stored name of the leaf that would take a restore out of its
// destination, or nothing.
std::optional<Text> unsafeLeafName(const std::vector<Text> &components);

namespace walk_detail {
struct PreparedLeaf {
  FidIndex index;
  FileId fid;
  Text relPath;
};
struct PreparedWalk {
  EnvironmentRoots roots;
  FileDataTable files;
  std::vector<PreparedLeaf> leaves;
};
// Steps before the handlers: the environment, the leaves (printed at Timid,
// unsafe ones warned about and left out), the copies.
PreparedWalk prepareWalk(ActionContext &ctx, const TimeSpec &when, const Text &sid,
                         const Text &sourcePath, const Text &destPath);
// Steps after them: the status line cleared, the storage cache emptied.
void finishWalk(ActionContext &ctx);
} // namespace walk_detail

// Runs the handler for every file of the walk, in order, and gives their
// values. REQUIRES: inside a session; a knowledge with known data. Never
// fails; an index the registry lacks is a fatal stop.
template <class R>
std::vector<R> treeAtStoragePath(ActionContext &ctx, const StorageWalkHandler<R> &handler,
                                 const TimeSpec &when, const Text &sid, const Text &sourcePath,
                                 const Text &destRoot, const Text &destPath) {
  auto walk = walk_detail::prepareWalk(ctx, when, sid, sourcePath, destPath);
  std::vector<R> out;
  out.reserve(walk.leaves.size());
  for (const auto &leaf : walk.leaves)
    out.push_back(handler(walk.roots, walk.files, leaf.index, leaf.fid, destRoot, leaf.relPath));
  walk_detail::finishWalk(ctx);
  return out;
}

} // namespace gvm
