// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copies of a backup or a restore written ahead on a bounded pool of
// worker threads, and handed to the walk that asked for them in its order.
// The walk stays what decides, prints, names and records: at each file it
// takes what a worker did where it would have done it (logged there,
// FileSystem::takeAhead), so the session, the messages and the
// file-operation log are those of a walk that copies as it goes.
//
// The walk's own planner says which of its files it will copy (a key, the
// identity, the candidates and the place), ahead of where it is. A worker
// then does, for one file from start to end, what the walk would: it looks
// at the place (statBelow); when the walk would go on from what it found
// (`copiesAfter`), it makes the place's directories; when that worked or
// the walk goes on all the same, it tries the candidates in order as
// verifiedCopyToTemporary does, leaving the verified copy pending (never
// named: the walk names it with its batch, after the batch's data flush).
// Files go to the workers a few consecutive ones to a job, at most a window
// of files and of bytes ahead, so neither the memory nor the temporaries
// held grow with the tree; a copy streams from its source to its temporary.
// The workers are as many as the process's descriptors leave room for
// (copyWorkersWithin), and a worker whose step meets the end of them (too
// many open files) leaves that whole file to the walk, which then does it
// itself as where no worker got to it.
//
// For a walk that records what it finds in place, a worker that finds a
// regular file at the place also reads it back: its size, and its identity
// when the size is the one expected.
//
// A copy taken by nothing (the walk's decision went another way, or the
// walk ended) is dropped with its answers, its temporary with it. A stop
// of a worker (a fatal stop in a read) is thrown on the walk's thread where
// it takes that step of that file. However the walk ends, the pool is
// joined and every temporary not taken is dropped before it returns.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Files/Transfers.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/Utils/WorkerPool.hpp"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gvm {

// A copy the walk will ask for at one of its files.
struct CopyAsked {
  FileId expected;
  std::vector<Text> candidates;
  PlaceBelow place;
  // A regular file found at the place is read back (CopiesAhead's
  // `readsPresent` too).
  bool readsPresent = true;
};

// What a worker did for one file, in the order it did it.
struct CopyAheadAnswers {
  PlaceStatus there;
  // Made when the look let the walk go on.
  std::optional<Result<void>> directories;
  // The candidates tried, each with the steps its attempt asked for.
  struct Attempt {
    Text source;
    CopySteps steps;
  };
  std::vector<Attempt> attempts;
  // The candidate loop's outcome, when the candidates were tried.
  std::optional<Result<std::unique_ptr<PendingFile>>> copy;
  // A regular file found at the place, read back: its size, then its
  // identity when the size is the one expected.
  std::optional<Result<int64_t>> presentSize;
  std::optional<Result<FileId>> presentContent;
  // A step met the end of the process's descriptors: the file is the walk's.
  bool leftToWalk = false;
  // A stop met at one of the steps, thrown where the walk takes that step.
  enum class Step { Look, Directories, Copy, PresentSize, PresentContent };
  std::exception_ptr failure;
  Step failedAt = Step::Look;
};

class CopiesAhead {
public:
  // `reader` (FileSystem::aheadReader) must outlive it. `copiesAfter`: whether
  // the walk goes on to the directories after the look (run on the
  // workers); `needsDirectories`: whether a failure to make them ends the
  // file (else the copy is tried all the same); `readsPresent`: whether a
  // regular file found at the place is read back. `workers` is the most
  // wanted: fewer where the descriptors are few.
  CopiesAhead(FileSystem &reader, size_t workers,
              std::function<bool(const PlaceStatus &)> copiesAfter, bool needsDirectories,
              bool readsPresent = false);
  ~CopiesAhead();
  CopiesAhead(const CopiesAhead &) = delete;
  CopiesAhead &operator=(const CopiesAhead &) = delete;

  // Whether another file may go ahead now.
  bool hasRoom() const;
  // The copy of the walk's file `key` (keys ascending), made ahead.
  void add(size_t key, CopyAsked asked);
  // Hands the files added to the workers (call once the planner is done for
  // now: what the walk waits for next is never held back).
  void submit();
  // The walk is at its file `key`: the files added before it that it did
  // not take are dropped.
  void passBefore(size_t key);
  // What was done ahead for the walk's file `key`, once its job has run
  // (valid until the next call), or nothing when it was not added or was
  // left to the walk. The files added before it that the walk did not take
  // are dropped.
  CopyAheadAnswers *take(size_t key);
  // The threads copying (the tests look).
  size_t workers() const { return workers_; }

private:
  struct Entry {
    size_t key;
    int64_t bytes;
    std::shared_ptr<CopyAheadAnswers> answers;
    std::shared_ptr<WorkerPool::Job> job;
  };
  struct Work {
    CopyAsked asked;
    std::shared_ptr<CopyAheadAnswers> answers;
  };
  void runOne(Work &w) const;
  void readPresent(const CopyAsked &asked, CopyAheadAnswers &a) const;

  FileSystem &reader_;
  const std::function<bool(const PlaceStatus &)> copiesAfter_;
  const bool needsDirectories_;
  const bool readsPresent_;
  const size_t workers_;
  const size_t maxFiles_;
  const size_t batchFiles_;
  int64_t bytesAhead_ = 0;
  std::deque<Entry> ahead_;
  size_t unsubmitted_ = 0; // the last entries of ahead_, in `batch_`
  std::vector<Work> batch_;
  std::shared_ptr<CopyAheadAnswers> current_;
  std::shared_ptr<WorkerPool::Job> waited_;
  // Last: joined first, before the answers its jobs fill go.
  WorkerPool pool_;
};

// The walk's side of each step: what the worker found or did, the
// operation logged at the walk's place; where the worker did not get to the
// step (`ahead` null, or the step not taken), the walk does it itself.
PlaceStatus takeLookBelow(ActionContext &ctx, CopyAheadAnswers *ahead, const PlaceBelow &place);
[[nodiscard]] Result<void> takeDirectoriesBelow(ActionContext &ctx, CopyAheadAnswers *ahead,
                                                const PlaceBelow &dir);
// Whether the regular file at `path` holds exactly `expected`: its size,
// then (when that is the one expected) its identity read whole. A failure
// to read is no.
[[nodiscard]] bool takeHoldsContent(ActionContext &ctx, CopyAheadAnswers *ahead, const Text &path,
                                    const FileId &expected);
// Whether the failure is the end of the process's descriptors, or of the
// system's (EMFILE, ENFILE): told by its errno, as a full disk's text says
// "resource exhausted" as well.
bool isOutOfDescriptors(const Failure &failure);
// verifiedCopyToTemporary with the lines of each attempt shown here.
[[nodiscard]] Result<std::unique_ptr<PendingFile>>
takeVerifiedCopy(ActionContext &ctx, CopyAheadAnswers *ahead, const FileId &expected,
                 const std::vector<Text> &candidates, const PlaceBelow &dst,
                 const Text &statusPrefix);

} // namespace gvm
