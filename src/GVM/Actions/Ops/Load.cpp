// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Load.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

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
  if (c.unreadBytes > 0)
    ctx.sayAtLevel(VerbosityLevel::Quiet,
                   cutOffReadWarning(ctx.state()._conf_db.mdb_file, c.unreadBytes));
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
// reads the registry. This thread folds them in order, keeps the counts and
// gives the status lines, as the sequential replay does after each
// operation. A stop in the reader (damage, a broken invariant) travels with
// the batch of the operations before it and is raised once those are
// folded; a stop in the fold ends the reader and is raised once it is
// joined. Either way the first stop in log order is the one raised.

struct Batch {
  FactBuffer facts;                // the facts of its operations, in order
  std::vector<uint32_t> factsOfOp; // how many facts each operation gave
  std::exception_ptr stop;         // what ended the reading after these
  bool last = false;
};

// Batches go round: empty ones to the reader, full ones back, in order.
class BatchRing {
public:
  explicit BatchRing(size_t n) : batches_(n) {
    for (Batch &b : batches_)
      b.facts.resolveFileIndexes = true;
    for (Batch &b : batches_)
      empty_.push_back(&b);
  }

  // Null once the fold has given up.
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
      full_.push_back(b);
    }
    cv_.notify_all();
  }
  Batch *takeFull() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !full_.empty(); });
    Batch *b = full_.front();
    full_.pop_front();
    return b;
  }
  void giveEmpty(Batch *b) {
    {
      std::lock_guard lock(m_);
      empty_.push_back(b);
    }
    cv_.notify_all();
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
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Batch *> empty_, full_;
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

// Cancels and joins the reader however the fold ends.
struct JoinReader {
  BatchRing &ring;
  std::thread &reader;
  ~JoinReader() {
    ring.cancel();
    if (reader.joinable())
      reader.join();
  }
};

LoadCounts loadPipelined(ActionContext &ctx, std::string_view log, size_t batchOps) {
  LoadCounts c;
  SessionStream sessions(log);
  GVMState &s = ctx.state();
  OpEnv &env = s._st_opEnv.edit();
  BatchRing ring(kBatches);
  std::thread reader;
  try {
    reader = std::thread([&] { readBatches(sessions, env, ring, batchOps); });
  } catch (const std::system_error &) {
    return loadSequentially(ctx, {}, {}, log); // no thread: nothing was read yet
  }
  {
    JoinReader joined{ring, reader};
    // Every file index is known, so the fold never reads this registry.
    static const FidStore noRegistry;
    Knowledge *k = nullptr;
    for (;;) {
      Batch *b = ring.takeFull();
      size_t n = 0;
      for (uint32_t count : b->factsOfOp) {
        if (count != 0 && !k)
          k = &s._st_knowledge.edit();
        for (size_t end = n + count; n < end; ++n)
          k->learnFact(noRegistry, b->facts[n], b->facts.fileIndexAt(n));
        countOp(ctx, c, count);
      }
      if (b->last) {
        std::exception_ptr stop = b->stop;
        ring.giveEmpty(b);
        reader.join();
        if (stop)
          std::rethrow_exception(stop);
        break;
      }
      ring.giveEmpty(b);
    }
  }
  finish(ctx, c, sessions);
  return c;
}

unsigned replayThreads() { return std::min(8u, std::thread::hardware_concurrency()); }

} // namespace

LoadCounts loadOps(ActionContext &ctx, const OpHook &onOp, const FactHook &onFact,
                   std::string_view log) {
  if (!onOp && !onFact && log.size() >= kPipelineMinBytes && replayThreads() >= 2)
    return loadPipelined(ctx, log, kBatchOps);
  return loadSequentially(ctx, onOp, onFact, log);
}

LoadCounts loadOpsQuietly(ActionContext &ctx, std::string_view log) {
  return loadOps(ctx, {}, {}, log);
}

LoadCounts loadOpsWith(ActionContext &ctx, std::string_view log, ReplayPlan plan) {
  if (plan.threads)
    return loadPipelined(ctx, log, std::max<size_t>(1, plan.batchOps));
  return loadSequentially(ctx, {}, {}, log);
}

} // namespace gvm
