// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies made durable a batch at a time: the one sequence of backups and
// restores by copy. Each copy comes written and verified into a pending file
// (a temporary, see FileSystem::writeTemporaryBelow); for the whole batch
// then, in this order:
//   1. the data is flushed: one flush (syncfs) of each file system the
//      batch's files lie on, after which each file's own write-back state
//      is asked (PendingFile::checkWritten): a file system tells a failed
//      write-back to one flush only, which may be another process's or one
//      for the copies written ahead of this batch. A file system that holds
//      fewer than kFlushEachBelow of them, or whose flush failed (now or
//      in an earlier batch: the failure may have been of a copy written
//      ahead, not yet added), leaves each of its files to its own flush
//      instead, so that a failure lands on the file it is of;
//   2. each file whose data is durable is given its name;
//   3. the names are flushed, one flush of each file system again;
//   4. the owner records the copies whose names are durable, in the order
//      they were added.
// So no name is given before its data is on the disk and nothing is recorded
// before its name is; a crash leaves each place whole or untouched. The
// files are grouped by the device each lies on (PendingFile::device): a
// destination with another file system mounted below it has each flushed.
// Files a run finds already under their names are made durable by the same
// batch (flushNamesOfFound), which knows the file systems whose flush failed.

#include "GVM/FS/FileSystem.hpp"
#include "GVM/GVMMonad/Context.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gvm {

// A flush of a whole file system also carries whatever else waits on it:
// fewer files than this on one are flushed each on its own.
inline constexpr size_t kFlushEachBelow = 4;
// The batch sizes. A backup of small files spends most of its time in the
// flushes, whose cost hardly depends on how many files they carry. A
// restore's batch holds each copy's descriptor open until it is named (an
// unnamed temporary, in its own directory): kept within the share of
// descriptors that unnamed temporaries may take at the usual limit of 1,024,
// since the named temporaries beyond it lie in the destination's root and
// cannot be renamed onto a file system mounted below it. A backup's copies
// all lie on its directory's own file system.
inline constexpr size_t kBackupBatchFiles = 4096;
inline constexpr size_t kRestoreBatchFiles = 256;
inline constexpr int64_t kBatchBytes = int64_t{256} << 20;

// A failed flush of a file system: the directory it was flushed at (one
// for the whole run) and the failure's text.
struct NamesFlushFailure {
  Text flushed;
  std::string failure;
};

class DurableBatch {
public:
  // What became of the copies of a flush, each told by its number among them
  // (from 0, in the order added).
  struct Outcomes {
    // Not placed: its data flush or its naming failed (the failure's text),
    // and the pending file is dropped.
    std::function<void(size_t, const std::string &failure)> notPlaced;
    // The flush of the names on one file system failed: these copies stay
    // under their names, whole and verified, but are not known durable.
    // `flushed`: the directory whose file system was flushed.
    std::function<void(const Text &flushed, const std::string &failure,
                       const std::vector<size_t> &copies)>
        namesNotDurable;
    // Durable under its name: to be recorded now.
    std::function<void(size_t)> durable;
  };

  // `root`: the directory the copies go below, flushed for the copies on its
  // own file system (and for those of a file system without device numbers).
  DurableBatch(ActionContext &ctx, Text root);

  // The copy for the place, to be made durable and named by the next flush.
  void add(std::unique_ptr<PendingFile> copy, const PlaceBelow &place);
  size_t size() const { return copies_.size(); }

  // Runs the sequence above over the copies added since the last flush and
  // tells `out` what became of each; the batch is empty after it. Nothing
  // is told of an empty batch.
  void flush(const Outcomes &out);

  // Files already under their names (copies the run found in place, which
  // it did not write itself): reading a name back does not make it durable,
  // so each file system they lie on is flushed once. For each file, in
  // order: nothing when its name is durable, else the failure of its file
  // system. A file system whose flush failed earlier in the run (the data
  // or the names) is not asked again: a file system tells a failure to one
  // flush only, the failure may have been of these very names, and a later
  // flush that passes says nothing of them. They take that first failure.
  std::vector<std::optional<NamesFlushFailure>> flushNamesOfFound(const std::vector<Text> &files);
  // "Warning: not recorded: <directory flushed>: <why>" (Quiet), once per
  // file system for the run, whichever copies it left unrecorded.
  void sayNotRecorded(const NamesFlushFailure &failed);

private:
  struct Copy {
    std::unique_ptr<PendingFile> file;
    Text path; // of the place
  };
  struct Group {
    Text flushed; // a directory on the file system
    std::vector<size_t> copies;
  };
  std::vector<Group> groups(const std::vector<Copy> &batch);
  // The device of the group's files (nothing: the root's, of no number).
  std::optional<uint64_t> deviceOf(const std::vector<Copy> &batch, const Group &g) const;
  void failedAt(std::optional<uint64_t> device, const Text &flushed, const Failure &failure);

  ActionContext &ctx_;
  Text root_;
  std::optional<uint64_t> rootDevice_;
  std::vector<Copy> copies_;
  // The device of each directory flushed, so that a file system is said
  // once whichever of its directories a batch flushed it at.
  std::map<Text, std::optional<uint64_t>> deviceAt_;
  // The devices whose flush failed, with the first failure: the rest of
  // their copies are each flushed on their own, and nothing found in place
  // there is taken for durable.
  std::map<std::optional<uint64_t>, NamesFlushFailure> failed_;
  std::set<std::optional<uint64_t>> said_; // devices said not recorded
};

} // namespace gvm
