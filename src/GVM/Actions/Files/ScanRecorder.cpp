// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ScanRecorder.hpp"

#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>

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

namespace {

// Slots filled in order by one thread (the producer) and made in that
// order on a thread of their own, or at once in submit when the system
// refuses one. Slots go over `group` at a
// time, each hand-over a lock. A stop in making a slot ends the making: it
// is kept and thrown to the producer at its next hand-over.
//
// Plain mutexes and condition variables: the maker lets go of its lock
// while it makes slots, which the scoped MutexLock cannot say.
template <class Slot> class HandOff {
public:
  using Make = std::function<void(Slot &)>;
  HandOff(size_t slots, size_t group, Make make)
      : make_(std::move(make)), slots_(slots), group_(group) {
    atOnce_ = !thread_.trySpawn([this] { serve(); });
  }
  ~HandOff() { close(); }
  HandOff(const HandOff &) = delete;
  HandOff &operator=(const HandOff &) = delete;

  // Makes what was handed over, then joins the thread.
  void close() noexcept {
    if (atOnce_ || closed_)
      return;
    closed_ = true;
    publishQuietly();
    wait();
    {
      std::lock_guard l(queue_);
      closing_ = true;
    }
    work_.notify_one();
    try {
      thread_.join();
    } catch (...) {
      // serve keeps its stop itself; nothing else can fail there.
    }
  }

  Slot &next() {
    if (atOnce_) {
      slots_[0].clear();
      return slots_[0];
    }
    if (filled_ - madeSeen_ >= slots_.size()) {
      std::unique_lock l(queue_);
      published_ = handed_ = filled_;
      work_.notify_one();
      room_.wait(l, [&] { return filled_ - made_ < slots_.size() || stopped_; });
      madeSeen_ = made_;
      throwStop(l);
    }
    Slot &s = slots_[filled_ % slots_.size()];
    s.clear();
    return s;
  }

  void submit() {
    if (atOnce_) {
      make_(slots_[0]);
      return;
    }
    ++filled_;
    if (filled_ - handed_ >= group_)
      publish();
  }

  // Hands over every slot filled.
  void publish() {
    if (atOnce_ || filled_ == handed_)
      return;
    std::unique_lock l(queue_);
    throwStop(l);
    published_ = handed_ = filled_;
    madeSeen_ = made_;
    l.unlock();
    work_.notify_one();
  }
  void publishQuietly() noexcept {
    if (atOnce_)
      return;
    std::lock_guard l(queue_);
    if (!stopped_)
      published_ = handed_ = filled_;
    work_.notify_one();
  }

  // Waits until every slot handed over is made or the making stopped (any
  // thread may wait); the stop, if any.
  std::exception_ptr wait() {
    if (atOnce_)
      return nullptr;
    std::unique_lock l(queue_);
    room_.wait(l, [&] { return made_ == published_ || stopped_; });
    return failure_;
  }

private:
  void throwStop(std::unique_lock<std::mutex> &l) {
    if (!stopped_)
      return;
    std::exception_ptr e = failure_;
    l.unlock();
    std::rethrow_exception(e);
  }

  void serve() {
    // Made a few at a time, so a producer waiting for room or for the end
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
        for (; k < to; ++k)
          make_(slots_[k % slots_.size()]);
      } catch (...) {
        l.lock();
        made_ = k;
        stop(std::current_exception());
        return;
      }
      l.lock();
      made_ = to;
      room_.notify_all();
    }
  }
  void stop(std::exception_ptr e) {
    failure_ = std::move(e);
    stopped_ = true;
    room_.notify_all();
  }

  Make make_;
  std::vector<Slot> slots_;
  const size_t group_;
  bool atOnce_ = false;
  bool closed_ = false;
  // The producer's own counts: slots filled, handed over, known made.
  size_t filled_ = 0;
  size_t handed_ = 0;
  size_t madeSeen_ = 0;

  std::mutex queue_;
  std::condition_variable work_, room_;
  // Guarded by queue_: slots [made_, published_) are the maker's.
  size_t published_ = 0;
  size_t made_ = 0;
  bool closing_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  // Last: joined first.
  TaskGroup thread_;
};

} // namespace

struct ScanRecorder::Impl {
  explicit Impl(ActionContext &ctx)
      : ctx(ctx), recording(1024, 16, [this](ScanRecord &r) { record(r); }) {}

  void record(ScanRecord &r) {
    std::lock_guard g(state);
    recordScanned(ctx, r);
  }

  ActionContext &ctx;
  // Held while a record is made; a Hold takes it.
  std::mutex state;
  HandOff<ScanRecord> recording;
};

ScanRecorder::ScanRecorder(ActionContext &ctx) : impl_(std::make_unique<Impl>(ctx)) {}

ScanRecorder::~ScanRecorder() = default;

ScanRecord &ScanRecorder::next() { return impl_->recording.next(); }

void ScanRecorder::submit() { impl_->recording.submit(); }

void ScanRecorder::finish() {
  impl_->recording.publish();
  if (std::exception_ptr e = impl_->recording.wait())
    std::rethrow_exception(e);
}

ScanRecorder::Hold::Hold(ScanRecorder *r)
    : lock_(r ? std::unique_lock(r->impl_->state) : std::unique_lock<std::mutex>()) {}

} // namespace gvm
