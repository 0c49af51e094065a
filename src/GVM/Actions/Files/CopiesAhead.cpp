// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/CopiesAhead.hpp"

#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Files/Transfers.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Utils/Descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gvm {

namespace {

// Enough files ahead to keep every worker busy while the walk flushes,
// names and records the earlier ones (a batch's flushes take longer than
// copying it). A pending temporary is unnamed (holding a descriptor) only
// while the process has descriptors to spare for it; past that it is
// named in the destination's root.
size_t filesAheadFor(size_t workers) { return std::clamp<size_t>(32 * workers, 64, 1024); }

// A job's hand-over costs more than a small file's copy: a few consecutive
// files to a job, while every worker still has two or so jobs ahead.
size_t batchFilesFor(size_t workers, size_t filesAhead) {
  return std::clamp<size_t>(filesAhead / (2 * std::max<size_t>(workers, 1)), 1, 16);
}

// The bytes of the copies ahead (but for the first): written to the
// temporaries before the walk's batch flushes them.
constexpr int64_t kBytesAhead = int64_t{256} << 20;

using Step = CopyAheadAnswers::Step;

bool failedAt(const CopyAheadAnswers &a, Step step) { return a.failure && a.failedAt == step; }

template <class T> bool outOfDescriptors(const Result<T> &r) {
  return !r && isOutOfDescriptors(r.error());
}

} // namespace

bool isOutOfDescriptors(const Failure &failure) {
  return failure.errnum() == EMFILE || failure.errnum() == ENFILE;
}

CopiesAhead::CopiesAhead(FileSystem &reader, size_t workers,
                         std::function<bool(const PlaceStatus &)> copiesAfter,
                         bool needsDirectories, bool readsPresent)
    : reader_(reader), copiesAfter_(std::move(copiesAfter)), needsDirectories_(needsDirectories),
      readsPresent_(readsPresent), workers_(copyWorkersWithin(workers)),
      maxFiles_(filesAheadFor(workers_)), batchFiles_(batchFilesFor(workers_, maxFiles_)),
      pool_(workers_) {}

CopiesAhead::~CopiesAhead() { pool_.stop(); }

bool CopiesAhead::hasRoom() const {
  return ahead_.size() < maxFiles_ && (ahead_.empty() || bytesAhead_ < kBytesAhead);
}

void CopiesAhead::add(size_t key, CopyAsked asked) {
  auto answers = std::make_shared<CopyAheadAnswers>();
  const int64_t bytes = asked.expected.size;
  ahead_.push_back(Entry{key, bytes, answers, nullptr});
  bytesAhead_ += bytes;
  batch_.push_back(Work{std::move(asked), std::move(answers)});
  ++unsubmitted_;
  if (batch_.size() >= batchFiles_)
    submit();
}

void CopiesAhead::submit() {
  if (batch_.empty())
    return;
  auto works = std::make_shared<std::vector<Work>>(std::move(batch_));
  batch_.clear();
  auto job = pool_.submit([this, works] {
    for (Work &w : *works)
      runOne(w);
  });
  for (size_t k = ahead_.size() - unsubmitted_; k < ahead_.size(); ++k)
    ahead_[k].job = job;
  unsubmitted_ = 0;
  // The workers awake take the next job as they finish one; a sleeping one
  // is woken only when jobs pile up.
  pool_.wakeFor(2);
}

void CopiesAhead::runOne(Work &w) const {
  CopyAheadAnswers &a = *w.answers;
  const CopyAsked &asked = w.asked;
  try {
    a.failedAt = Step::Look;
    a.there = reader_.statBelow(asked.place);
    if (a.there.blocked && isOutOfDescriptors(*a.there.blocked)) {
      a.leftToWalk = true;
      return;
    }
    if (!copiesAfter_(a.there)) {
      if (readsPresent_ && asked.readsPresent && a.there.kind == PlaceStatus::Kind::RegularFile)
        readPresent(asked, a);
      return;
    }
    a.failedAt = Step::Directories;
    a.directories = reader_.createDirectoriesBelow(asked.place.parent());
    if (outOfDescriptors(*a.directories)) {
      a.leftToWalk = true;
      return;
    }
    if (!*a.directories && needsDirectories_)
      return;
    // The candidate loop of verifiedCopyToTemporary.
    a.failedAt = Step::Copy;
    CandidateFailures failures;
    for (const Text &c : asked.candidates) {
      a.attempts.push_back(CopyAheadAnswers::Attempt{c, {}});
      auto r = copyToTemporaryOn(reader_, asked.expected, c, asked.place, a.attempts.back().steps);
      if (r) {
        a.copy.emplace(std::move(*r));
        return;
      }
      if (isOutOfDescriptors(r.error())) {
        a.leftToWalk = true;
        return;
      }
      failures.add(r.error().text());
    }
    a.copy.emplace(fail(std::move(failures).text()));
  } catch (...) {
    a.failure = std::current_exception();
  }
}

void CopiesAhead::readPresent(const CopyAsked &asked, CopyAheadAnswers &a) const {
  const Text path = asked.place.path();
  a.failedAt = Step::PresentSize;
  a.presentSize = reader_.fileSize(path);
  if (outOfDescriptors(*a.presentSize)) {
    a.leftToWalk = true;
    return;
  }
  if (!*a.presentSize || **a.presentSize != asked.expected.size)
    return;
  a.failedAt = Step::PresentContent;
  a.presentContent = localFileId(reader_, path);
  if (outOfDescriptors(*a.presentContent))
    a.leftToWalk = true;
}

void CopiesAhead::passBefore(size_t key) {
  // What the walk passed by goes, its temporary dropped with it (by the job
  // once it has run, where it has not yet).
  while (!ahead_.empty() && ahead_.front().key < key) {
    bytesAhead_ -= ahead_.front().bytes;
    ahead_.pop_front();
  }
  unsubmitted_ = std::min(unsubmitted_, ahead_.size());
}

CopyAheadAnswers *CopiesAhead::take(size_t key) {
  current_.reset();
  passBefore(key);
  if (ahead_.empty() || ahead_.front().key != key)
    return nullptr;
  if (!ahead_.front().job)
    submit();
  Entry e = std::move(ahead_.front());
  ahead_.pop_front();
  bytesAhead_ -= e.bytes;
  // Its whole job has run once one of its files has been waited for.
  if (e.job != waited_) {
    pool_.wait(*e.job);
    waited_ = e.job;
  }
  current_ = std::move(e.answers);
  // A file a worker left (its copy, if any, dropped) is done by the walk.
  if (current_->leftToWalk) {
    current_.reset();
    return nullptr;
  }
  return current_.get();
}

PlaceStatus takeLookBelow(ActionContext &ctx, CopyAheadAnswers *ahead, const PlaceBelow &place) {
  if (!ahead)
    return ctx.statBelow(place);
  ctx.takeAhead(AheadStep::StatBelow, place.path(), false);
  if (failedAt(*ahead, Step::Look))
    std::rethrow_exception(ahead->failure);
  return ahead->there;
}

Result<void> takeDirectoriesBelow(ActionContext &ctx, CopyAheadAnswers *ahead,
                                  const PlaceBelow &dir) {
  if (!ahead || !(ahead->directories || failedAt(*ahead, Step::Directories)))
    return ctx.createDirectoriesBelow(dir);
  ctx.takeAhead(AheadStep::DirectoriesBelow, dir.path(), true);
  if (failedAt(*ahead, Step::Directories))
    std::rethrow_exception(ahead->failure);
  return *ahead->directories;
}

bool takeHoldsContent(ActionContext &ctx, CopyAheadAnswers *ahead, const Text &path,
                      const FileId &expected) {
  Result<int64_t> size = 0;
  if (!ahead || !(ahead->presentSize || failedAt(*ahead, Step::PresentSize))) {
    size = ctx.fileSize(path);
  } else {
    ctx.takeAhead(AheadStep::FileSize, path, false);
    if (failedAt(*ahead, Step::PresentSize))
      std::rethrow_exception(ahead->failure);
    size = *ahead->presentSize;
  }
  if (!size || *size != expected.size)
    return false;
  Result<FileId> id = FileId{};
  if (!ahead || !(ahead->presentContent || failedAt(*ahead, Step::PresentContent))) {
    id = localFileId(ctx, path);
  } else {
    ctx.takeAhead(AheadStep::Digest, path, false);
    if (failedAt(*ahead, Step::PresentContent))
      std::rethrow_exception(ahead->failure);
    id = *ahead->presentContent;
  }
  return id && *id == expected;
}

Result<std::unique_ptr<PendingFile>> takeVerifiedCopy(ActionContext &ctx, CopyAheadAnswers *ahead,
                                                      const FileId &expected,
                                                      const std::vector<Text> &candidates,
                                                      const PlaceBelow &dst,
                                                      const Text &statusPrefix) {
  if (!ahead || !(ahead->copy || failedAt(*ahead, Step::Copy)))
    return verifiedCopyToTemporary(ctx, expected, candidates, dst, statusPrefix);
  const Text dstPath = dst.path();
  for (const CopyAheadAnswers::Attempt &a : ahead->attempts) {
    sayCopying(ctx, a.source, dst, statusPrefix);
    for (int k = 0; k < a.steps.reads; ++k)
      ctx.takeAhead(AheadStep::CopySource, a.source, false);
    if (a.steps.wrote)
      ctx.takeAhead(AheadStep::TemporaryBelow, dstPath, false);
  }
  if (ahead->failure)
    std::rethrow_exception(ahead->failure);
  Result<std::unique_ptr<PendingFile>> copy = std::move(*ahead->copy);
  ahead->copy.reset();
  return copy;
}

} // namespace gvm
