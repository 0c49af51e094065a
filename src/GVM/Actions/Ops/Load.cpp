// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Load.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace gvm {

namespace {

constexpr int64_t kStatusEvery = 1000;
// Below this many bytes of log (some 100,000 operations) a thread costs more
// than it saves.
constexpr size_t kPipelineMinBytes = size_t{1} << 20;
constexpr size_t kBatchOps = 4096;
constexpr size_t kBatches = 4;

Text loadedStatus(const LoadCounts &c) {
  return "Loaded " + showNumberGrouped(c.ops) + " ops " + showNumberGrouped(c.facts) + " facts";
}

// After each operation: the counts, and the status line every kStatusEvery.
void countOp(ActionContext &ctx, LoadCounts &c, size_t facts) {
  ++c.ops;
  c.facts += static_cast<int64_t>(facts);
  if (c.ops % kStatusEvery == 0 && ctx.state()._st_verbosity._verb_tracing)
    ctx.sayStatus(loadedStatus(c));
}

void finish(ActionContext &ctx, LoadCounts &c, const SessionStream &sessions) {
  ctx.clearStatusLine();
  c.unreadBytes = sessions.unreadBytes();
  warnIfLastSessionCutOff(ctx, ctx.state()._conf_db.mdb_file, sessions);
}

LoadCounts loadSequentially(ActionContext &ctx, const OpHook &onOp, const FactHook &onFact,
                            std::string_view log) {
  LoadCounts c;
  FactBuffer facts;
  FileSystem &layer = ctx.inner();
  SessionStream sessions(log);
  while (SessionOpDecoder *ops = sessions.next()) {
    while (const Op *op = ops->nextOp()) {
      applyOpInto(ctx.state(), *op, facts);
      if (onOp)
        onOp(layer, *op);
      if (onFact)
        for (const Fact &f : facts)
          onFact(layer, f);
      countOp(ctx, c, facts.size());
    }
  }
  finish(ctx, c, sessions);
  return c;
}

// ---------------------------------------------------------------- pipeline
//
// The reader thread decodes and interprets (the operation environment and
// its registry are its own until it is joined) and hands the facts over in
// batches, each with its facts' file indexes looked up, so the fold never
// reads the registry. This thread folds them in order; when the knowledge
// is a pair and a third thread is there, this thread folds the first member
// and a helper thread the second, each over every batch. Once a batch is
// folded by both, this thread counts its operations and gives their status
// lines, as the sequential replay does after each operation, and raises the
// first stop in log order: of the fold's stops the one at the earliest fact
// (at one fact, the first member's, which learns first), else the reader's
// (damage, a broken invariant), which travels with the batch of the
// operations before it. Nothing after a stop is counted or shown.

constexpr size_t kNoStop = ~size_t{0};

struct Batch {
  FactBuffer facts;                // the facts of its operations, in order
  std::vector<uint32_t> factsOfOp; // how many facts each operation gave
  std::exception_ptr stop;         // what ended the reading after these
  bool last = false;
  // Under the ring's lock: the consumers still reading it, and the
  // helper's end of it (its stop and the fact it stopped at).
  int readers = 0;
  bool helperDone = false;
  size_t helperStopAt = kNoStop;
  std::exception_ptr helperStop;
};

// Batches go round: empty ones to the reader, full ones to each consumer in
// order, and back to the reader once every consumer has released them.
class BatchRing {
public:
  BatchRing(size_t n, int consumers) : batches_(n), consumers_(consumers) {
    for (Batch &b : batches_) {
      b.facts.resolveFileIndexes = true;
      empty_.push_back(&b);
    }
  }

  // Null once cancelled.
  Batch *takeEmpty() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return cancelled_ || !empty_.empty(); });
    if (cancelled_)
      return nullptr;
    Batch *b = empty_.front();
    empty_.pop_front();
    return b;
  }
  void giveFull(Batch *b) {
    {
      std::lock_guard lock(m_);
      b->readers = consumers_;
      b->helperDone = false;
      b->helperStopAt = kNoStop;
      b->helperStop = nullptr;
      for (int k = 0; k < consumers_; ++k)
        full_[k].push_back(b);
    }
    cv_.notify_all();
  }
  // Consumer k's next batch; null once cancelled.
  Batch *takeFull(int k) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return cancelled_ || !full_[k].empty(); });
    if (cancelled_)
      return nullptr;
    Batch *b = full_[k].front();
    full_[k].pop_front();
    return b;
  }
  void release(Batch *b) {
    {
      std::lock_guard lock(m_);
      if (--b->readers == 0)
        empty_.push_back(b);
    }
    cv_.notify_all();
  }
  void helperFinished(Batch *b, size_t stopAt, std::exception_ptr stop) {
    {
      std::lock_guard lock(m_);
      b->helperDone = true;
      b->helperStopAt = stopAt;
      b->helperStop = std::move(stop);
      if (--b->readers == 0)
        empty_.push_back(b);
    }
    cv_.notify_all();
  }
  // The helper's stop in the batch (null for none), once it is done with it.
  std::pair<size_t, std::exception_ptr> helperEnd(Batch *b) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return b->helperDone; });
    return {b->helperStopAt, b->helperStop};
  }
  void cancel() {
    {
      std::lock_guard lock(m_);
      cancelled_ = true;
    }
    cv_.notify_all();
  }

private:
  std::vector<Batch> batches_;
  int consumers_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Batch *> empty_, full_[2];
  bool cancelled_ = false;
};

void readBatches(SessionStream &sessions, OpEnv &env, BatchRing &ring, size_t batchOps) {
  Batch *b = ring.takeEmpty();
  if (!b)
    return;
  auto start = [](Batch &fresh, FidIndex current) {
    fresh.facts.clear();
    fresh.facts.noteCurrentIndex(current); // the file set before the batch
    fresh.factsOfOp.clear();
    fresh.stop = nullptr;
  };
  start(*b, 0);
  size_t kept = 0; // facts of the operations done
  try {
    while (SessionOpDecoder *ops = sessions.next()) {
      while (const Op *op = ops->nextOp()) {
        interpretOpAppending(env, *op, b->facts);
        b->factsOfOp.push_back(static_cast<uint32_t>(b->facts.size() - kept));
        kept = b->facts.size();
        if (b->factsOfOp.size() == batchOps) {
          FidIndex current = b->facts.currentIndex();
          ring.giveFull(b);
          b = ring.takeEmpty();
          if (!b)
            return;
          start(*b, current);
          kept = 0;
        }
      }
    }
  } catch (...) {
    b->facts.truncate(kept);
    b->stop = std::current_exception();
  }
  b->last = true;
  ring.giveFull(b);
}

// Every file index is known, so the fold never reads this registry.
const FidStore &noRegistry() {
  static const FidStore none;
  return none;
}

// Folds the batch's facts into k; the fact it stopped at and the stop.
std::pair<size_t, std::exception_ptr> foldBatch(const Batch &b, Knowledge &k) {
  size_t n = 0;
  try {
    for (; n < b.facts.size(); ++n)
      k.learnFact(noRegistry(), b.facts[n], b.facts.fileIndexAt(n));
  } catch (...) {
    return {n, std::current_exception()};
  }
  return {kNoStop, nullptr};
}

// The helper: the second member over every batch, until the last one or a
// stop (after which it only hands the batches on).
void foldSecond(BatchRing &ring, Knowledge &second) {
  bool stopped = false;
  while (Batch *b = ring.takeFull(1)) {
    std::pair<size_t, std::exception_ptr> end{kNoStop, nullptr};
    if (!stopped)
      end = foldBatch(*b, second);
    stopped = stopped || end.second;
    bool last = b->last;
    ring.helperFinished(b, end.first, std::move(end.second));
    if (last)
      return;
  }
}

// Cancels and joins the threads however the fold ends.
struct JoinThreads {
  BatchRing &ring;
  TaskGroup &threads;
  ~JoinThreads() {
    ring.cancel();
    threads.join(); // the threads keep their stops in the batches
  }
};

LoadCounts loadPipelined(ActionContext &ctx, std::string_view log, size_t batchOps,
                         bool splitPair) {
  LoadCounts c;
  SessionStream sessions(log);
  GVMState &s = ctx.state();
  OpEnv &env = s._st_opEnv.edit();
  // With a helper, both members are needed at once; alone, the knowledge
  // is taken for a change only at the first fact, like the sequential
  // replay.
  Knowledge *k = nullptr;
  Knowledge *first = nullptr;
  std::optional<BatchRing> ring;
  TaskGroup threads; // after the ring: joined before it goes
  if (splitPair && s._st_knowledge->kind() == ComponentKind::Pair) {
    auto &pair = static_cast<KnowledgePair &>(s._st_knowledge.edit());
    ring.emplace(kBatches, 2);
    if (threads.trySpawn([&ring, &pair] { foldSecond(*ring, pair.second()); }))
      k = first = &pair.first();
    else
      ring.reset(); // no helper: one consumer
  }
  if (!ring)
    ring.emplace(kBatches, 1);
  JoinThreads joined{*ring, threads};
  if (!threads.trySpawn([&] { readBatches(sessions, env, *ring, batchOps); })) {
    // No reader: nothing was read yet, so the helper goes and this thread
    // replays alone.
    ring->cancel();
    threads.join();
    return loadSequentially(ctx, {}, {}, log);
  }
  for (;;) {
    Batch *b = ring->takeFull(0);
    if (!k && !b->facts.empty())
      k = &s._st_knowledge.edit();
    auto [stopAt, stop] = k ? foldBatch(*b, *k) : std::pair{kNoStop, std::exception_ptr{}};
    if (first) {
      auto [helperAt, helperStop] = ring->helperEnd(b);
      if (helperStop && helperAt < stopAt) {
        stopAt = helperAt;
        stop = helperStop;
      }
    }
    size_t n = 0;
    for (uint32_t count : b->factsOfOp) {
      if (stopAt < n + count)
        break;
      n += count;
      countOp(ctx, c, count);
    }
    bool last = b->last;
    if (!stop && last)
      stop = b->stop;
    ring->release(b);
    if (stop)
      std::rethrow_exception(stop);
    if (last)
      break;
  }
  threads.join();
  finish(ctx, c, sessions);
  return c;
}

} // namespace

LoadCounts loadOps(ActionContext &ctx, const OpHook &onOp, const FactHook &onFact,
                   std::string_view log) {
  if (!onOp && !onFact && log.size() >= kPipelineMinBytes && workerLimit() >= 2)
    return loadPipelined(ctx, log, kBatchOps, workerLimit() >= 3);
  return loadSequentially(ctx, onOp, onFact, log);
}

LoadCounts loadOpsQuietly(ActionContext &ctx, std::string_view log) {
  return loadOps(ctx, {}, {}, log);
}

LoadCounts loadOpsWith(ActionContext &ctx, std::string_view log, ReplayPlan plan) {
  if (plan.threads >= 2)
    return loadPipelined(ctx, log, std::max<size_t>(1, plan.batchOps), plan.threads >= 3);
  return loadSequentially(ctx, {}, {}, log);
}

} // namespace gvm
