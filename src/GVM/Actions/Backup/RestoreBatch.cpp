// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/RestoreBatch.hpp"

namespace gvm {

// Gathers the verified copies of a restore and has them named, flushed and recorded together. The
// transfer calls add, and the step then calls placed to say which file that copy is; finish
// flushes the rest and corrects the results. placed_ runs parallel to the copies in batch_, so the
// index an outcome reports picks its entry. Failures collect in failed_ across flushes until
// finish applies them.
RestoreBatch::RestoreBatch(ActionContext &ctx, Text destination, RestoreRecord record)
    : ctx_(ctx), record_(std::move(record)), batch_(ctx, std::move(destination)) {}

RestoreBatch::~RestoreBatch() = default;

void RestoreBatch::add(std::unique_ptr<PendingFile> copy, const PlaceBelow &place, int64_t size) {
  // Made durable before the next copy rather than after this one: the walk
  // tells which file this copy is of (placed) only once it is added.
  if (batch_.size() >= kRestoreBatchFiles || bytes_ >= kBatchBytes)
    flush();
  // Counted after the limit check, so the last copy may take a batch past kBatchBytes.
  bytes_ += size;
  batch_.add(std::move(copy), place);
  placed_.push_back(Placed{place.path(), FileId{}, Text()});
}

void RestoreBatch::placed(const FileId &fid, const Text &relPath) {
  // Needs an add just before it: back() of an empty placed_ is undefined.
  placed_.back().fid = fid;
  placed_.back().relPath = relPath;
}

void RestoreBatch::finish(std::vector<RestoreResult> &results,
                          const std::vector<FoundInPlace> &found) {
  flush();
  if (!found.empty()) {
    std::vector<Text> places;
    places.reserve(found.size());
    for (const FoundInPlace &f : found)
      places.push_back(f.path);
    // One flush of each file system they lie on, none where one failed.
    const auto failures = batch_.flushNamesOfFound(places);
    for (size_t i = 0; i < found.size(); ++i) {
      if (!failures[i]) {
        record_(found[i].fid, found[i].relPath);
        placedAny_ = true;
        continue;
      }
      batch_.sayNotRecorded(*failures[i]);
      failed_.insert(found[i].relPath);
    }
  }
  if (failed_.empty())
    return;
  // Matched by relative path, so a failure also turns an outcome of true, set by the step before
  // the flush, into false.
  for (RestoreResult &r : results)
    if (failed_.contains(r.relPath))
      r.outcome = false;
}

void RestoreBatch::flush() {
  // Moved to a local so the outcome callbacks below can index this batch while placed_ starts
  // again empty.
  std::vector<Placed> placed = std::move(placed_);
  placed_.clear();
  bytes_ = 0;
  batch_.flush(DurableBatch::Outcomes{
      .notPlaced =
          [&](size_t i, const std::string &failure) {
            ctx_.sayAtLevel(VerbosityLevel::Quiet,
                            "Warning: not restored: " + placed[i].dest + ": " + failure);
            failed_.insert(placed[i].relPath);
          },
      .namesNotDurable =
          [&](const Text &flushed, const std::string &failure, const std::vector<size_t> &copies) {
            batch_.sayNotRecorded(NamesFlushFailure{flushed, failure});
            for (size_t i : copies)
              failed_.insert(placed[i].relPath);
            // These copies have their names, so the run did place something although their results
            // become false.
            placedAny_ = placedAny_ || !copies.empty();
          },
      .durable =
          [&](size_t i) {
            record_(placed[i].fid, placed[i].relPath);
            placedAny_ = true;
          },
  });
}

} // namespace gvm
