// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copies of a restore, made durable a batch at a time, as a backup's
// are: each copy is written and verified into a temporary (the restore's
// transfer), then for the whole batch the data is flushed, the names are
// given, the names are flushed, and only then are the copies recorded. So no
// name is given before its data is on the disk and nothing is recorded
// before its name is; a crash leaves each place whole or untouched.

#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include <memory>
#include <unordered_set>

namespace gvm {

class RestoreBatch {
public:
  // `destination`: a directory on the file system the copies go to (the
  // flushes' target); `record`: run, in the order the copies were placed,
  // for each copy once it is durable under its name.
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
  // The rest made durable; then each result whose copy did not reach its
  // name after all says so (outcome false).
  void finish(std::vector<RestoreResult> &results);

private:
  struct Pending;
  void flush();
  void abandon(const Pending &p, const std::string &failure);

  ActionContext &ctx_;
  Text destination_;
  RestoreRecord record_;
  std::vector<Pending> pending_;
  int64_t bytes_ = 0;
  std::unordered_set<Text> failed_; // relative paths
};

} // namespace gvm
