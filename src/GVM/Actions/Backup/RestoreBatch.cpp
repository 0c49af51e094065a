// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/RestoreBatch.hpp"

namespace gvm {

namespace {

constexpr size_t kBatchFiles = 256;
constexpr int64_t kBatchBytes = int64_t{256} << 20;
// A flush of the file system also carries whatever else waits on it: a
// batch of fewer files flushes each one's own data instead.
constexpr size_t kFlushEachBelow = 4;

} // namespace

struct RestoreBatch::Pending {
  std::unique_ptr<PendingFile> copy;
  Text dest;
  FileId fid;
  Text relPath;
};

RestoreBatch::RestoreBatch(ActionContext &ctx, Text destination, RestoreRecord record)
    : ctx_(ctx), destination_(std::move(destination)), record_(std::move(record)) {}

RestoreBatch::~RestoreBatch() = default;

void RestoreBatch::add(std::unique_ptr<PendingFile> copy, const PlaceBelow &place, int64_t size) {
  if (pending_.size() >= kBatchFiles || bytes_ >= kBatchBytes)
    flush();
  bytes_ += size;
  pending_.push_back(Pending{std::move(copy), place.path(), FileId{}, Text()});
}

void RestoreBatch::placed(const FileId &fid, const Text &relPath) {
  pending_.back().fid = fid;
  pending_.back().relPath = relPath;
}

void RestoreBatch::finish(std::vector<RestoreResult> &results) {
  flush();
  if (failed_.empty())
    return;
  for (RestoreResult &r : results)
    if (failed_.contains(r.relPath))
      r.outcome = false;
}

void RestoreBatch::abandon(const Pending &p, const std::string &failure) {
  ctx_.sayAtLevel(VerbosityLevel::Quiet, "Warning: not restored: " + p.dest + ": " + failure);
  failed_.insert(p.relPath);
}

void RestoreBatch::flush() {
  if (pending_.empty())
    return;
  std::vector<Pending> batch = std::move(pending_);
  pending_.clear();
  bytes_ = 0;
  // The data first: one flush for the batch, or each file's own. A failed
  // flush of the whole file system leaves each file to its own, so that a
  // failure lands on the file it is of.
  bool flushed = batch.size() >= kFlushEachBelow && ctx_.syncFileSystem(destination_).has_value();
  std::vector<const Pending *> named;
  for (const Pending &p : batch) {
    if (!flushed)
      if (auto s = p.copy->sync(); !s) {
        abandon(p, dropAfterFailure(*p.copy, s.error()));
        continue;
      }
    if (auto r = p.copy->name(false); !r) {
      abandon(p, dropAfterFailure(*p.copy, r.error()));
      continue;
    }
    named.push_back(&p);
  }
  if (named.empty())
    return;
  // The copies under their names are whole and verified; when their names
  // may not be on the disk they are not recorded.
  if (auto s = ctx_.syncFileSystem(destination_); !s) {
    for (const Pending *p : named)
      abandon(*p, s.error());
    return;
  }
  for (const Pending *p : named)
    record_(p->fid, p->relPath);
}

} // namespace gvm
