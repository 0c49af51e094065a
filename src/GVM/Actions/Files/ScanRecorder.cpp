// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ScanRecorder.hpp"

#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"

#include <algorithm>
#include <utility>

namespace gvm {

// Passes records from the walk through a ring of slots to two threads in turn: the registrar fills
// each record's registration, then the recorder writes its operations to the session. Counts that
// only grow mark who owns a slot, with made_ <= registered_ <= published_ <= filled_, so the
// threads can work on their stretch without holding queue_. The walk repeats next, fill and
// submit, and ends with finish, which also puts the lent registry back into the state.
void registerScanned(FidStore &fids, ScanRecord &r) {
  if (r.seen)
    r.registered = registerFid(fids, r.fid);
}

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
  recordRegisteredFid(ctx, std::move(r.fid), std::move(r.registered));
  recordPath(ctx, r.relPath);
  for (const auto &p : r.properties)
    recordOp(ctx, attrToOp(p));
  recordOp(ctx, op::SeenMark{});
  forgetSettledIndex();
}

ScanRecorder::ScanRecorder(ActionContext &ctx) : ctx_(ctx), slots_(kSlots) {
  if (!threads_.trySpawn([this] { serveRecorder(); })) {
    atOnce_ = true;
    return;
  }
  if (!threads_.trySpawn([this] { serveRegistrar(); })) {
    // Both or neither: the recorder alone would wait for registrations.
    {
      // With both counts still 0 the recorder has nothing to make, so closing_ lets it return and
      // the join below can end.
      std::lock_guard l(queue_);
      closing_ = true;
    }
    ready_.notify_one();
    threads_.join();
    atOnce_ = true;
  }
}

ScanRecorder::~ScanRecorder() {
  if (atOnce_)
    return;
  {
    std::lock_guard l(queue_);
    // Submitted records that did not fill a group are still held back: of 20, 16 went over and 4
    // go now. publish() would throw a kept stop out of the destructor.
    if (!stopped_)
      published_ = handed_ = filled_;
  }
  work_.notify_one();
  waitMade();
  {
    std::lock_guard l(queue_);
    // Set only after waitMade: the recorder returns on closing_ once it has caught up with the
    // registrar, which could be before the registrar's last stretch.
    closing_ = true;
  }
  work_.notify_one();
  ready_.notify_one();
  try {
    threads_.join();
  } catch (...) {
    // The threads keep their stops in failure_; nothing else can fail there.
  }
  putRegistryBack();
}

const FidStore &ScanRecorder::registry() const {
  return lent_ ? registry_ : ctx_.state()._st_opEnv->_openv_fids;
}

void ScanRecorder::lendRegistry() {
  FidStore &own = ctx_.state()._st_opEnv.edit()._openv_fids;
  registry_ = std::exchange(own, emptyFidStore());
  lent_ = true;
}

void ScanRecorder::putRegistryBack() {
  if (!lent_)
    return;
  ctx_.state()._st_opEnv.edit()._openv_fids = std::move(registry_);
  lent_ = false;
}

ScanRecord &ScanRecorder::next() {
  if (atOnce_) {
    slots_[0].clear();
    return slots_[0];
  }
  // The first record since the start or a finish: none is out.
  if (!lent_)
    lendRegistry();
  // madeSeen_ is the walk's own copy of made_, read without the lock. It may lag but never lead,
  // so no slot is reused early: with filled_ 1030 and madeSeen_ 6 the ring looks full, and made_
  // is looked up under the lock.
  if (filled_ - madeSeen_ >= kSlots) {
    if (testHook)
      testHook(Moment::WaitingForRoom);
    std::unique_lock l(queue_);
    published_ = handed_ = filled_;
    hurry();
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
    registerScanned(ctx_.state()._st_opEnv.edit()._openv_fids, slots_[0]);
    recordScanned(ctx_, slots_[0]);
    return;
  }
  ++filled_;
  if (filled_ - handed_ >= kGroup)
    publish();
}

void ScanRecorder::finish() {
  publish();
  std::exception_ptr e = waitMade();
  putRegistryBack();
  if (e)
    std::rethrow_exception(e);
}

void ScanRecorder::publish() {
  if (atOnce_ || filled_ == handed_)
    return;
  std::unique_lock l(queue_);
  throwStop(l);
  published_ = handed_ = filled_;
  madeSeen_ = made_;
  // A registrar asleep at registered_ 512 is left so at published_ 752 and woken at 768, when 256
  // records wait.
  const bool wake = registrarIdle_ && published_ - registered_ >= kWake;
  l.unlock();
  if (wake)
    work_.notify_one();
}

void ScanRecorder::hurry() {
  // A sleeper waits for kWake records, so a last 40 would leave it asleep; flushTo_ makes it go on
  // for fewer.
  flushTo_ = published_;
  work_.notify_one();
  ready_.notify_one();
}

// After a stop, what was registered before it is made (unless the
// recorder stopped), and the registrar is no longer at work.
std::exception_ptr ScanRecorder::waitMade() {
  if (atOnce_)
    return nullptr;
  std::unique_lock l(queue_);
  hurry();
  // Even after a stop registering_ must be down, as finish moves registry_ away right after this.
  room_.wait(l, [&] {
    return made_ == published_ ||
           (stopped_ && !registering_ && (made_ == registered_ || recorderEnded_));
  });
  return failure_;
}

void ScanRecorder::throwStop(std::unique_lock<std::mutex> &l) {
  if (!stopped_)
    return;
  std::exception_ptr e = failure_;
  l.unlock();
  std::rethrow_exception(e);
}

void ScanRecorder::stop(std::exception_ptr e) {
  if (!failure_)
    failure_ = std::move(e);
  stopped_ = true;
  work_.notify_all();
  ready_.notify_all();
  room_.notify_all();
}

void ScanRecorder::serveRegistrar() {
  std::unique_lock l(queue_);
  for (;;) {
    if (stopped_)
      return;
    if (registered_ == published_) {
      if (closing_)
        return;
      registrarIdle_ = true;
      work_.wait(l, [&] {
        return published_ - registered_ >= kWake || registered_ < flushTo_ || closing_ || stopped_;
      });
      registrarIdle_ = false;
      continue;
    }
    const size_t from = registered_;
    const size_t to = std::min(published_, from + kStretch);
    registering_ = true;
    l.unlock();
    size_t k = from;
    try {
      if (testHook)
        testHook(Moment::Registering);
      // Let go after each stretch, which gives a Hold of the walk its turn.
      std::lock_guard g(registryLock_);
      for (; k < to; ++k)
        registerScanned(registry_, slots_[k % kSlots]);
    } catch (...) {
      l.lock();
      // k is the record that threw: if 70 fails in a stretch from 64, then 64 to 69 count as
      // registered and are still made.
      registered_ = k;
      registering_ = false;
      stop(std::current_exception());
      return;
    }
    l.lock();
    registered_ = to;
    registering_ = false;
    if (recorderIdle_ && (registered_ - made_ >= kWake || made_ < flushTo_))
      ready_.notify_one();
    if (stopped_)
      room_.notify_all(); // the walk may wait for the registrar to rest
  }
}

void ScanRecorder::serveRecorder() {
  std::unique_lock l(queue_);
  for (;;) {
    if (made_ == registered_) {
      // closing_ comes once every record is made.
      if (closing_ || stopped_)
        return;
      recorderIdle_ = true;
      ready_.wait(l, [&] {
        // flushTo_ may lie ahead of the registrar. With made_ and registered_ at 40 and flushTo_
        // at 100, the minimum keeps the recorder asleep, where flushTo_ alone would have it spin
        // with nothing to make.
        return registered_ - made_ >= kWake || made_ < std::min(flushTo_, registered_) ||
               closing_ || stopped_;
      });
      recorderIdle_ = false;
      continue;
    }
    const size_t from = made_;
    const size_t to = std::min(registered_, from + kStretch);
    l.unlock();
    size_t k = from;
    try {
      if (testHook)
        testHook(Moment::Recording);
      for (; k < to; ++k)
        recordScanned(ctx_, slots_[k % kSlots]);
    } catch (...) {
      l.lock();
      made_ = k;
      recorderEnded_ = true;
      stop(std::current_exception());
      return;
    }
    l.lock();
    made_ = to;
    room_.notify_all();
  }
}

} // namespace gvm
