// SPDX-License-Identifier: GPL-3.0-or-later
// The replay on two threads against the replay on one, and both against a
// plain fold that looks every file index up in the registry: random logs of
// every kind of operation over a few storages, identities registered anew
// and named again by their keys (digests of one length, or of several,
// which the known-index shortcut must not trust), registries damaged before
// the replay starts, and logs that stop (in the reader: damage, a key that
// names nothing, a collision, a backup path without a file; in the fold: a
// file set size that overflows), with batches from one operation up.
#include "GVM/Actions/Ops/Load.hpp"

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Knowledge/Fold.hpp"
#include "LogFixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace gvm {
namespace {

using namespace opstest;

struct LogMaker {
  std::mt19937_64 rng;
  bool mayStop = false; // operations that stop the replay
  std::vector<FileId> made;

  explicit LogMaker(uint64_t seed) : rng(seed) {}

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  // Digests over two byte values, so keys share long prefixes. The log
  // holds digests of 20 bytes only; a decoded registry, any.
  FileId newFid(bool mixedLengths = false) {
    size_t len = mixedLengths && chance(30) ? 1 + pick(6) : 20;
    Bytes d(len, '\0');
    for (char &c : d)
      c = chance(50) ? 'a' : 'b';
    return FileId{static_cast<int64_t>(pick(1000)), d};
  }

  Op op() {
    static const Text storages[] = {"st-a", "st-b", "st-c"};
    static const Text pieces[] = {"a", "b/", "c/d", "/", "x/y/", "é"};
    switch (pick(16)) {
    case 0:
      return op::WithStorage{storages[pick(3)], "/root" + std::to_string(pick(2))};
    case 1:
    case 2:
      if (mayStop && chance(2)) {
        Text deep; // too deep for a story tree: the fold stops at a sighting
        for (int k = 0; k < maxStoryDepth + 10; ++k)
          deep += "d/";
        return op::RetailPath{0, deep};
      }
      return op::RetailPath{static_cast<int64_t>(pick(4)), pieces[pick(6)]};
    case 3: {
      if (!made.empty() && chance(30)) {
        FileId again = made[pick(made.size())];
        if (mayStop && chance(10))
          again.size += 1; // the same digest, another size
        return op::WithFid{again};
      }
      made.push_back(newFid());
      return op::WithFid{made.back()};
    }
    case 4:
      if (!made.empty()) {
        const Bytes d(made[pick(made.size())].digest);
        Bytes key = d.substr(0, 1 + pick(std::min<size_t>(d.size(), 6)));
        if (!mayStop || !chance(5))
          return op::WithKnownFid{key};
        return op::WithKnownFid{Bytes(7, 'z')};
      }
      return op::Nop{};
    case 5:
    case 6:
      return op::Seen{};
    case 7:
      return op::SeenMark{};
    case 8:
      return op::Mark{};
    case 9:
      return op::WithTag{"t" + std::to_string(pick(3))};
    case 10:
      return op::WithProperty{"k", "v" + std::to_string(pick(2))};
    case 11:
      return op::WithPriority{chance(50) ? Priority::numbered(static_cast<int64_t>(pick(4)))
                                         : Priority::defaultPriority()};
    case 12:
      return op::MarkPath{};
    case 13:
      return op::Missing{};
    case 14:
      return chance(50) ? Op{op::AddStorageLabel{storages[pick(3)], "l"}}
                        : Op{op::AddEnvironmentLabel{kEnv, "m"}};
    default:
      return mayStop && chance(2) ? Op{op::BackupPath{}} : Op{op::Nop{}};
    }
  }

  Bytes log(size_t sessions) {
    Bytes out;
    for (size_t s = 0; s < sessions; ++s) {
      std::vector<Op> body;
      for (size_t n = pick(60); n > 0; --n)
        body.push_back(op());
      body.push_back(op::EndSession{});
      out += session("s" + std::to_string(s), static_cast<TimeStamp>(10 + pick(5)), body);
    }
    if (mayStop && chance(20) && out.size() > 8)
      out[pick(out.size())] ^= static_cast<char>(1 + pick(255)); // damage
    if (chance(20))
      out.resize(out.size() - pick(std::min<size_t>(out.size(), 12))); // cut off
    return out;
  }
};

// A registry as a damaged cache may hold: keys naming other identities or
// none, identities under odd indexes.
FidStore damagedRegistry(LogMaker &m) {
  FidStore s;
  for (int k = 0; k < 6; ++k) {
    FileId f = m.newFid(true);
    auto i = static_cast<FidIndex>(m.pick(8));
    s._fs_idx.assign(i, f);
    s._fs_by_short.assign(f.digest.substr(0, 1 + m.pick(f.digest.size())),
                          static_cast<FidIndex>(m.pick(8)));
  }
  s._fs_size = static_cast<int64_t>(m.pick(8));
  return s;
}

struct Outcome {
  std::optional<std::string> stop;
  LoadCounts counts;
  std::vector<std::string> events;
  OpEnv env;
  KnowledgePtr knowledge;
};

Outcome replay(std::string_view log, const FidStore *start, std::optional<size_t> batch,
               unsigned threads = 2) {
  Opener o("db.gvm");
  if (start)
    o.ctx.state()._st_opEnv.edit()._openv_fids = *start;
  Outcome r;
  try {
    r.counts = batch ? loadOpsWith(o.ctx, log, ReplayPlan{threads, *batch})
                     : loadOpsWith(o.ctx, log, ReplayPlan{1, 0});
  } catch (const FatalError &e) {
    r.stop = e.message();
  }
  r.events = o.real.events();
  if (!r.stop) {
    r.env = o.env();
    r.knowledge = o.knowledge().clone();
  }
  return r;
}

// Every operation interpreted into a list of facts, each folded with its
// index looked up in the registry (no index known beforehand) into a fresh
// copy of the knowledge (which remembers nothing of the fact before).
KnowledgePtr plainFold(std::string_view log, const FidStore *start) {
  GVMState s = freshState();
  if (start)
    s._st_opEnv.edit()._openv_fids = *start;
  SessionSplitter split(log);
  while (auto slice = split.next()) {
    SessionOpDecoder ops(*slice);
    while (const Op *op = ops.nextOp()) {
      OpEnv &env = s._st_opEnv.edit();
      for (const Fact &f : interpretOp(env, *op)) {
        KnowledgePtr fresh = s._st_knowledge.get().clone();
        fresh->learnFact(env._openv_fids, f);
        s._st_knowledge = CopyOnWrite<Knowledge>(std::move(fresh));
      }
    }
  }
  return s._st_knowledge.get().clone();
}

TEST(OpsLoadPipeline, EqualsTheSequentialReplayAndThePlainFold) {
  int stops = 0, whole = 0;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    LogMaker m(seed);
    m.mayStop = seed % 4 == 1;
    std::optional<FidStore> start;
    if (seed % 5 == 2)
      start = damagedRegistry(m);
    Bytes log = m.log(1 + m.pick(6));
    const FidStore *from = start ? &*start : nullptr;
    Outcome one = replay(log, from, std::nullopt);
    for (auto [threads, batch] :
         {std::pair{2u, size_t{1}}, std::pair{2u, size_t{64}}, std::pair{3u, size_t{1}},
          std::pair{3u, size_t{3}}, std::pair{3u, size_t{64}}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                   " batch " + std::to_string(batch));
      Outcome two = replay(log, from, batch, threads);
      ASSERT_EQ(two.stop, one.stop);
      EXPECT_EQ(two.events, one.events);
      if (one.stop)
        continue;
      EXPECT_EQ(two.counts, one.counts);
      EXPECT_EQ(two.env, one.env);
      EXPECT_TRUE(two.knowledge->equals(*one.knowledge));
    }
    if (one.stop) {
      ++stops;
      continue;
    }
    ++whole;
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_TRUE(plainFold(log, from)->equals(*one.knowledge));
  }
  // Both kinds are met.
  EXPECT_GT(stops, 5);
  EXPECT_GT(whole, 50);
}

// Sightings in one directory, the later session older than the earlier,
// with a miss and a priority between: what the fold remembers of the walk
// before must not change what it records.
TEST(OpsLoadPipeline, SightingsInOneDirectoryOutOfTimeOrder) {
  auto seenIn = [](const Text &path, char d) {
    return std::vector<Op>{op::RetailPath{200, path}, op::WithFid{FileId{1, Bytes(20, d)}},
                           op::Seen{}};
  };
  auto body = [&](std::vector<std::vector<Op>> parts) {
    std::vector<Op> ops{op::WithStorage{"st", "/r"}};
    for (auto &p : parts)
      ops.insert(ops.end(), p.begin(), p.end());
    ops.push_back(op::EndSession{});
    return ops;
  };
  std::vector<Op> mark{op::RetailPath{200, "d"}, op::WithPriority{Priority::numbered(3)},
                       op::MarkPath{}};
  std::vector<Op> miss{op::RetailPath{200, "d/a"}, op::Missing{}};
  Bytes log = session("a", 20, body({seenIn("d/a", 'a'), seenIn("d/b", 'b')})) +
              session("b", 10, body({seenIn("d/c", 'c'), seenIn("d/a", 'd')})) +
              session("c", 30, body({seenIn("d/e", 'e'), mark, seenIn("d/f", 'f')})) +
              session("d", 5, body({seenIn("d/g", 'g'), miss, seenIn("d/h", 'h')})) +
              session("e", 40, body({seenIn("d", 'i'), seenIn("d/j", 'j')}));
  Outcome one = replay(log, nullptr, std::nullopt);
  ASSERT_FALSE(one.stop);
  EXPECT_TRUE(plainFold(log, nullptr)->equals(*one.knowledge));
}

TEST(OpsLoadPipeline, AFoldStopBeatsALaterReaderStop) {
  Text deep;
  for (int k = 0; k < maxStoryDepth + 1; ++k)
    deep += "d/";
  Bytes log = session("a", 1,
                      {op::WithStorage{"st", "/r"}, op::RetailPath{0, deep},
                       op::WithFid{FileId{5, Bytes(20, 'a')}}, op::Seen{}, op::WithTag{"t"},
                       op::WithKnownFid{"zz"}, op::EndSession{}});
  Outcome one = replay(log, nullptr, std::nullopt);
  ASSERT_TRUE(one.stop);
  EXPECT_EQ(one.stop->rfind("Path too deep for a story tree: ", 0), 0u) << *one.stop;
  for (unsigned threads : {2u, 3u})
    for (size_t batch : {size_t{1}, size_t{2}, size_t{100}})
      EXPECT_EQ(replay(log, nullptr, batch, threads).stop, one.stop);
}

TEST(OpsLoadPipeline, AnIndexFoundMissingStopsOnlyWhereItIsAskedFor) {
  FidStore none;
  FileSeen seen{1, FileId{3, Bytes(20, 'q')}, "st", "p"};
  auto k = appKnowledge();
  EXPECT_THROW(
      {
        try {
          k->learnFact(none, Fact{seen}, FactFileIndex{FactFileIndex::State::Missing, 0});
        } catch (const FatalError &e) {
          EXPECT_EQ(e.message(), "Nothing: Unknown FileId " + showFileId(seen.fact_file));
          throw;
        }
      },
      FatalError);
  // A composition that never asks for the index learns the fact.
  auto storages = storagesKnowledge();
  storages->learnFact(none, Fact{seen}, FactFileIndex{FactFileIndex::State::Missing, 0});
}

} // namespace
} // namespace gvm
