// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ScanRecorder.hpp"

#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"

#include <algorithm>

namespace gvm {

void recordScanned(ActionContext &ctx, ScanRecord &r) {
  recordStorage(ctx, r.sid, r.sPath);
  for (const Text &path : r.missing) {
    recordStorage(ctx, r.sid, r.sPath);
    recordPath(ctx, path);
    recordOp(ctx, op::Missing{});
  }
  if (!r.seen)
    return;
  if (r.missFirst) {
    // Another content than the known one is here now: its miss first, so
    // the knowledge no longer places the old content at this path.
    recordPath(ctx, r.relPath);
    recordOp(ctx, op::Missing{});
  }
  recordFid(ctx, std::move(r.fid));
  recordPath(ctx, r.relPath);
  for (const auto &p : r.properties)
    recordOp(ctx, attrToOp(p));
  recordOp(ctx, op::SeenMark{});
}

ScanRecorder::ScanRecorder(ActionContext &ctx) : ctx_(ctx), slots_(kSlots) {
  atOnce_ = !thread_.trySpawn([this] { serve(); });
}

ScanRecorder::~ScanRecorder() {
  if (atOnce_)
    return;
  {
    std::lock_guard l(queue_);
    if (!stopped_)
      published_ = handed_ = filled_;
  }
  work_.notify_one();
  waitMade();
  {
    std::lock_guard l(queue_);
    closing_ = true;
  }
  work_.notify_one();
  try {
    thread_.join();
  } catch (...) {
    // serve keeps its stop in failure_; nothing else can fail there.
  }
}

ScanRecord &ScanRecorder::next() {
  if (atOnce_) {
    slots_[0].clear();
    return slots_[0];
  }
  if (filled_ - madeSeen_ >= kSlots) {
    std::unique_lock l(queue_);
    published_ = handed_ = filled_;
    work_.notify_one();
    room_.wait(l, [&] { return filled_ - made_ < kSlots || stopped_; });
    madeSeen_ = made_;
    throwStop(l);
  }
  ScanRecord &r = slots_[filled_ % kSlots];
  r.clear();
  return r;
}

void ScanRecorder::submit() {
  if (atOnce_) {
    recordScanned(ctx_, slots_[0]);
    return;
  }
  ++filled_;
  if (filled_ - handed_ >= kGroup)
    publish();
}

void ScanRecorder::finish() {
  publish();
  if (std::exception_ptr e = waitMade())
    std::rethrow_exception(e);
}

void ScanRecorder::publish() {
  if (atOnce_ || filled_ == handed_)
    return;
  std::unique_lock l(queue_);
  throwStop(l);
  published_ = handed_ = filled_;
  madeSeen_ = made_;
  l.unlock();
  work_.notify_one();
}

std::exception_ptr ScanRecorder::waitMade() {
  if (atOnce_)
    return nullptr;
  std::unique_lock l(queue_);
  room_.wait(l, [&] { return made_ == published_ || stopped_; });
  return failure_;
}

void ScanRecorder::throwStop(std::unique_lock<std::mutex> &l) {
  if (!stopped_)
    return;
  std::exception_ptr e = failure_;
  l.unlock();
  std::rethrow_exception(e);
}

void ScanRecorder::serve() {
  // Made a few at a time, so the walk waiting for room or for the end
  // hears of them soon.
  constexpr size_t kStretch = 64;
  std::unique_lock l(queue_);
  for (;;) {
    work_.wait(l, [&] { return made_ != published_ || closing_; });
    if (made_ == published_)
      return;
    const size_t from = made_;
    const size_t to = std::min(published_, from + kStretch);
    l.unlock();
    size_t k = from;
    try {
      for (; k < to; ++k) {
        std::lock_guard g(state_);
        recordScanned(ctx_, slots_[k % kSlots]);
      }
    } catch (...) {
      l.lock();
      made_ = k;
      failure_ = std::current_exception();
      stopped_ = true;
      room_.notify_all();
      return;
    }
    l.lock();
    made_ = to;
    room_.notify_all();
  }
}

} // namespace gvm
