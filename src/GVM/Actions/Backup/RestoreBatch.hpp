// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copies of a restore, made durable a batch at a time as a backup's are
// (GVM/Actions/Backup/DurableBatch): each copy is written and verified into
// a temporary (the restore's transfer); for the whole batch the data is
// flushed, the names are given, the names are flushed on every file system
// they lie on, and only then are the copies recorded.

#include "GVM/Actions/Backup/DurableBatch.hpp"
#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include <memory>
#include <unordered_set>

namespace gvm {

class RestoreBatch {
public:
  // `destination`: the directory the copies go below; `record`: run, in the
  // order the copies were placed, for each copy once it is durable under
  // its name.
  RestoreBatch(ActionContext &ctx, Text destination, RestoreRecord record);
  RestoreBatch(const RestoreBatch &) = delete;
  RestoreBatch &operator=(const RestoreBatch &) = delete;
  // A run stopped on the way leaves no temporaries behind: the pending
  // copies are dropped with the batch.
  ~RestoreBatch();

  // The verified copy for the place, to be named with the batch. The batch
  // is made durable when it is full.
  void add(std::unique_ptr<PendingFile> copy, const PlaceBelow &place, int64_t size);
  // The copy added last is the file of (fid, relPath) of the walk.
  void placed(const FileId &fid, const Text &relPath);
  // A file found under its name holding the content the walk would have
  // put there (not written by this run): `path` is its place.
  struct FoundInPlace {
    FileId fid;
    Text relPath;
    Text path;
  };
  // The rest made durable, then the files found in place recorded once a
  // flush of their file systems made their names durable (an earlier run
  // may have named them and been stopped before its flush); none on a file
  // system whose flush failed in this run (DurableBatch::flushNamesOfFound);
  // then each
  // result whose copy did not reach its name after all, or whose name is
  // not known durable, says so (outcome false). A copy not placed is said as
  // "Warning: not restored: <file>: <failure>"; a file system that leaves
  // files unrecorded as one "Warning: not recorded: <directory flushed>:
  // <failure>" for the run (those files stay in place, unrecorded), whether
  // the batch named them or found them.
  void finish(std::vector<RestoreResult> &results, const std::vector<FoundInPlace> &found);
  // Whether a copy of the run's own reached its name (recorded or not), or
  // one found in place was recorded.
  bool placedAny() const { return placedAny_; }

private:
  struct Placed {
    Text dest;
    FileId fid;
    Text relPath;
  };
  void flush();

  ActionContext &ctx_;
  RestoreRecord record_;
  DurableBatch batch_;
  std::vector<Placed> placed_; // beside the batch's copies
  int64_t bytes_ = 0;
  std::unordered_set<Text> failed_; // relative paths
  bool placedAny_ = false;
};

} // namespace gvm
