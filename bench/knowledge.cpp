// SPDX-License-Identifier: GPL-3.0-or-later
// Folding a large fact stream into appKnowledge, then writing and reading it
// in both cache encodings.
//
// The stream (file sizes below 2^32, so the environment fits a "b" cache
// too): 1,000 storages of 100 directories with 10 files each
// (1,000,000 file sightings of distinct contents in 100,000 directories),
// a storage sighting per storage, and a path priority on every tenth
// directory, half of them set before its files are seen and half after
// (which moves occurrences).
//
// The facts are those of an operation log of one session per storage (a
// storage, then per file a path edit, a new identity and a sighting; a
// priority is a pending priority, a path edit and a mark), so the replay of
// that log (decode, interpret, fold) can be set against reading a cache of
// the same knowledge.
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Op/OpEnvEncoding.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace gvm {
namespace {

constexpr int kStorages = 1000, kDirsPerStorage = 100, kFilesPerDir = 10;

struct Workload {
  std::string log;  // the operation log
  FidStore fids;    // the registry the log builds
  OpEnv env;        // the environment after the log (what a cache holds beside the knowledge)
  std::vector<Fact> facts;
  int64_t sightings = 0;
};

Text storageId(int s) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x6e1f4c2a9d3b%012d", s * 2654435761u, s);
  return buf;
}

// The edit that turns the current path `prev` into `next`.
op::RetailPath pathEdit(const Text &prev, const Text &next) {
  size_t common = 0;
  while (common < prev.size() && common < next.size() && prev[common] == next[common])
    ++common;
  return {static_cast<int64_t>(prev.size() - common), next.substr(common)};  // ASCII paths
}

std::vector<Op> makeOps() {
  std::vector<Op> ops;
  int64_t n = 0;
  for (int s = 0; s < kStorages; ++s) {
    Text sid = storageId(s), path;
    ops.push_back(op::StartSession{SessionVersion::V0_1, "session-" + std::to_string(s), "env-0123456789abcdef",
                                   1000 + s, 0});
    ops.push_back(op::WithStorage{sid, "/media/disk" + std::to_string(s)});
    auto go = [&](const Text &next) {
      ops.push_back(pathEdit(path, next));
      path = next;
    };
    auto mark = [&](const Text &dir, Priority p) {
      ops.push_back(op::WithPriority{p});
      go(dir);
      ops.push_back(op::MarkPath{});
    };
    for (int d = 0; d < kDirsPerStorage; ++d) {
      Text dir = "photos/" + std::to_string(2000 + d % 20) + "/album-" + std::to_string(d);
      bool prio = d % 10 == 0;
      if (prio && d % 20 == 0)
        mark(dir, Priority::numbered(5));
      for (int f = 0; f < kFilesPerDir; ++f) {
        go(dir + "/IMG_" + std::to_string(10000 + f) + ".jpg");
        ops.push_back(op::WithFid{fileIdFromInt(++n * 4093)});
        ops.push_back(op::Seen{});
      }
      if (prio && d % 20 != 0)
        mark(dir, Priority::asManyAsPossible());
    }
    ops.push_back(op::EndSession{});
  }
  return ops;
}

const Workload &workload() {
  static const Workload w = [] {
    Workload w;
    w.log = beEncode([](BeWriter &out) {
      for (const Op &o : makeOps())
        putOp(out, o);
    });
    OpEnv env;
    BeReader r(w.log);
    Op op;
    while (!r.atEnd()) {
      getOpInto(r, op);
      interpretOp(env, op, w.facts);
    }
    for (const Fact &f : w.facts)
      w.sightings += std::holds_alternative<FileSeen>(f);
    w.fids = env._openv_fids;
    w.env = std::move(env);
    return w;
  }();
  return w;
}

KnowledgePtr folded() {
  const Workload &w = workload();
  KnowledgePtr k = appKnowledge();
  for (const Fact &f : w.facts)
    k->learnFact(w.fids, f);
  return k;
}

const Knowledge &foldedOnce() {
  static KnowledgePtr k = folded();
  return *k;
}

void BM_Fold(benchmark::State &state) {
  const Workload &w = workload();
  for (auto _ : state) {
    KnowledgePtr k = folded();
    benchmark::DoNotOptimize(k.get());
    state.PauseTiming();
    k.reset();
    state.ResumeTiming();
  }
  state.counters["facts/s"] =
      benchmark::Counter(static_cast<double>(w.facts.size()), benchmark::Counter::kIsIterationInvariantRate);
  double files = static_cast<double>(fs_files(foldedOnce()).size());
  for (const auto &[label, bytes] : foldedOnce().knowledgeSizes())
    if (label == "k3.files" || label == "k3.contents" || label == "k3.priorities")
      state.counters[label + " B/file"] = static_cast<double>(bytes) / files;
  state.counters["bytes/file"] = static_cast<double>(measureKnowledge(foldedOnce())) / files;
}
BENCHMARK(BM_Fold)->Unit(benchmark::kMillisecond)->Iterations(3);

// What opening the database without a cache costs: decode and interpret the
// whole log, folding every fact into a fresh knowledge.
double replaySeconds = 0;  // the fastest replay, for the cache readers' ratio

KnowledgePtr replay(const std::string &log) {
  OpEnv env;
  KnowledgePtr k = appKnowledge();
  BeReader r(log);
  OpDecoder decoder;
  FactBuffer facts;
  while (!r.atEnd()) {
    interpretOp(env, decoder.next(r), facts);
    for (const Fact &f : facts)
      k->learnFact(env._openv_fids, f);
  }
  return k;
}

double timeReplay() {
  auto t0 = std::chrono::steady_clock::now();
  KnowledgePtr k = replay(workload().log);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(k.get());
  return s;
}

void BM_Replay(benchmark::State &state) {
  const Workload &w = workload();
  if (!replay(w.log)->equals(foldedOnce()))
    state.SkipWithError("the replay differs from the fold");
  for (auto _ : state) {
    double s = timeReplay();
    if (replaySeconds == 0 || s < replaySeconds)
      replaySeconds = s;
  }
  state.counters["log MB"] = static_cast<double>(w.log.size()) / 1e6;
  state.counters["facts/s"] = benchmark::Counter(static_cast<double>(w.facts.size()),
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fastest of a few runs of f, in seconds; what f returns is freed
// outside the timing, as the knowledge readers' results are.
template <class F> double fastestOf(int runs, F &&f) {
  double fastest = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto result = f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(result);
    if (fastest == 0 || s < fastest)
      fastest = s;
  }
  return fastest;
}

// How many times faster the fastest of the reads was than the fastest
// replay: the knowledge alone, and with the environment (and its registry)
// that a cache holds beside it, read in `envSeconds`.
void reportRatio(benchmark::State &state, double fastestRead, double envSeconds) {
  if (replaySeconds == 0)
    replaySeconds = timeReplay();
  state.counters["replay/read"] = replaySeconds / fastestRead;
  state.counters["env ms"] = envSeconds * 1e3;
  state.counters["replay/(read+env)"] = replaySeconds / (fastestRead + envSeconds);
}

// The part of the fold that is the registry's: one digest lookup per sighting.
void BM_RegistryLookups(benchmark::State &state) {
  const Workload &w = workload();
  for (auto _ : state)
    for (const Fact &f : w.facts)
      if (const auto *s = std::get_if<FileSeen>(&f))
        benchmark::DoNotOptimize(lookupFileIdIndex(w.fids, s->fact_file));
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(w.sightings), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RegistryLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeBinaryCache(benchmark::State &state) {
  const Knowledge &k = foldedOnce();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = beEncode([&](BeWriter &w) { k.putKnowledge(workload().fids, w); });
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeBinaryCache)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times decode() once per iteration (freeing its result untimed) and gives
// the fastest time in seconds.
template <class Decode> double fastestDecode(benchmark::State &state, Decode &&decode) {
  double fastest = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = decode();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (fastest == 0 || s < fastest)
      fastest = s;
    if (!r)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r->get());
    state.PauseTiming();
    r->reset();
    state.ResumeTiming();
  }
  return fastest;
}

void BM_DecodeBinaryCache(benchmark::State &state) {
  const Knowledge &k = foldedOnce();
  std::string bytes = beEncode([&](BeWriter &w) { k.putKnowledge(workload().fids, w); });
  double fastest = fastestDecode(state, [&] {
    return runBe(bytes, [&](BeReader &rd) { return k.getKnowledge(workload().fids, rd); });
  });
  std::string env = beEncode([](BeWriter &w) { putOpEnv(w, workload().env); });
  double envSeconds = fastestOf(3, [&] {
    auto e = runBe(env, [](BeReader &rd) { return getOpEnv(rd); });
    if (!e)
      state.SkipWithError("environment decode failed");
    return e;
  });
  reportRatio(state, fastest, envSeconds);
}
BENCHMARK(BM_DecodeBinaryCache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeStoreCache(benchmark::State &state) {
  const Knowledge &k = foldedOnce();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = leEncodeKnowledge(k);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeStoreCache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeStoreCache(benchmark::State &state) {
  const Knowledge &k = foldedOnce();
  std::string bytes = leEncodeKnowledge(k);
  double fastest = fastestDecode(state, [&] {
    return leDecode(bytes, [&](LeReader &rd) { return k.peek(rd); });
  });
  std::string env = leEncode([](LeWriter &w) { pokeOpEnv(w, workload().env); });
  double envSeconds = fastestOf(3, [&] {
    auto e = leDecode(env, [](LeReader &rd) { return peekOpEnv(rd); });
    if (!e)
      state.SkipWithError("environment decode failed");
    return e;
  });
  reportRatio(state, fastest, envSeconds);
}
BENCHMARK(BM_DecodeStoreCache)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace gvm
