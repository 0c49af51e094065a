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

// One stage of the recording: slots filled in order by one thread (the
// producer) and made in that order on a thread of the stage's own, or at
// once in submit when the system refuses one. Slots go over `group` at a
// time, each hand-over a lock. A stop in making a slot ends the stage: it
// is kept and thrown to the producer at its next hand-over.
//
// Plain mutexes and condition variables: the stage lets go of its lock
// while it makes slots, which the scoped MutexLock cannot say.
template <class Slot> class HandOff {
public:
  using Make = std::function<void(Slot &)>;
  // `idle` runs on the stage's thread when it has made every slot handed
  // over, before it waits for more.
  HandOff(size_t slots, size_t group, Make make, std::function<void()> idle)
      : make_(std::move(make)), idle_(std::move(idle)), slots_(slots), group_(group) {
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

  bool threaded() const { return !atOnce_; }

  // Waits until every slot handed over is made or the stage stopped (any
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
    // hears of them soon. Once every slot handed over is made, idle runs
    // before that is told: whoever sees the stage done sees idle's work.
    constexpr size_t kStretch = 64;
    std::unique_lock l(queue_);
    for (;;) {
      work_.wait(l, [&] { return made_ != published_ || closing_; });
      if (made_ == published_)
        return;
      const size_t from = made_;
      const size_t ready = published_;
      const size_t to = std::min(ready, from + kStretch);
      l.unlock();
      size_t k = from;
      try {
        for (; k < to; ++k)
          make_(slots_[k % slots_.size()]);
        if (to == ready)
          idle_();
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
  std::function<void()> idle_;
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
  // Guarded by queue_: slots [made_, published_) are the stage's.
  size_t published_ = 0;
  size_t made_ = 0;
  bool closing_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  // Last: joined first.
  TaskGroup thread_;
};

} // namespace

// The records go to the recording stage, which hands the facts of their
// operations, some hundreds to a batch, to the folding stage.
struct ScanRecorder::Impl final : FactSink {
  explicit Impl(ActionContext &ctx)
      : ctx(ctx), folding(
                      8, 1, [this](FactBuffer &facts) { fold(facts); }, [] {}),
        recording(
            1024, 16, [this](ScanRecord &r) { record(r); }, [this] { handOverFacts(); }) {}
  ~Impl() {
    recording.close();
    // The recording stage is over: its facts are this thread's to hand on.
    handOverFactsQuietly();
    folding.close();
  }

  void record(ScanRecord &r) {
    std::lock_guard g(state);
    FactsTo to(*this);
    recordScanned(ctx, r);
  }
  FactBuffer &facts() override {
    if (!batch) {
      batch = &folding.next();
      batch->resolveFileIndexes = true;
    }
    return *batch;
  }
  void after() override {
    if (batch && batch->size() >= kBatchFacts)
      handOverFacts();
  }
  void handOverFacts() {
    if (batch) {
      batch = nullptr;
      folding.submit();
    }
    folding.publish();
  }
  void handOverFactsQuietly() noexcept {
    try {
      handOverFacts();
    } catch (...) {
      // The folding stage keeps its stop; finish and the end read it there.
    }
  }
  void fold(const FactBuffer &facts) {
    // Every file fact comes with its index: the registry (the recording
    // stage's) is not read here.
    static const FidStore noRegistry{};
    Knowledge &k = ctx.state()._st_knowledge.edit();
    for (size_t n = 0; n < facts.size(); ++n)
      k.learnFact(noRegistry, facts[n], facts.fileIndexAt(n));
  }

  // The first stop in the order of the records: a fold's comes from an
  // earlier record than the recording stage is at.
  [[noreturn]] void throwFirstStop(std::exception_ptr recordingStop) {
    if (std::exception_ptr e = folding.wait())
      std::rethrow_exception(e);
    std::rethrow_exception(recordingStop);
  }

  static constexpr size_t kBatchFacts = 256;

  ActionContext &ctx;
  // Held while a record is made; a Hold takes it.
  std::mutex state;
  FactBuffer *batch = nullptr; // the folding slot being filled, on the recording thread
  // Declared in the order of their ends: recording first.
  HandOff<FactBuffer> folding;
  HandOff<ScanRecord> recording;
};

ScanRecorder::ScanRecorder(ActionContext &ctx) : impl_(std::make_unique<Impl>(ctx)) {}

ScanRecorder::~ScanRecorder() = default;

ScanRecord &ScanRecorder::next() {
  try {
    return impl_->recording.next();
  } catch (...) {
    impl_->throwFirstStop(std::current_exception());
  }
}

void ScanRecorder::submit() {
  try {
    impl_->recording.submit();
  } catch (...) {
    impl_->throwFirstStop(std::current_exception());
  }
}

void ScanRecorder::finish() {
  try {
    impl_->recording.publish();
  } catch (...) {
    impl_->throwFirstStop(std::current_exception());
  }
  if (std::exception_ptr e = impl_->recording.wait())
    impl_->throwFirstStop(e);
  // A recording stage of its own handed its facts over when it went idle;
  // one made at once is this thread's.
  if (!impl_->recording.threaded())
    impl_->handOverFacts();
  if (std::exception_ptr e = impl_->folding.wait())
    std::rethrow_exception(e);
}

ScanRecorder::Hold::Hold(ScanRecorder *r)
    : lock_(r ? std::unique_lock(r->impl_->state) : std::unique_lock<std::mutex>()) {}

} // namespace gvm
