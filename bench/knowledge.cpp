// SPDX-License-Identifier: GPL-3.0-or-later
// Folding a large fact stream into appKnowledge, then writing and reading it
// in both cache encodings.
//
// The stream: 1,000 storages of 100 directories with 10 files each
// (1,000,000 file sightings of distinct contents in 100,000 directories),
// a storage sighting per storage, and a path priority on every tenth
// directory, half of them set before its files are seen and half after
// (which moves occurrences).
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace gvm {
namespace {

constexpr int kStorages = 1000, kDirsPerStorage = 100, kFilesPerDir = 10;

struct Workload {
  FidStore fids;
  std::vector<Fact> facts;
  int64_t sightings = 0;
};

Text storageId(int s) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x6e1f4c2a9d3b%012d", s * 2654435761u, s);
  return buf;
}

const Workload &workload() {
  static const Workload w = [] {
    Workload w;
    int64_t n = 0;
    for (int s = 0; s < kStorages; ++s) {
      Text sid = storageId(s);
      w.facts.push_back(StorageSeen{1000, "env-0123456789abcdef", sid, "/media/disk" + std::to_string(s)});
      for (int d = 0; d < kDirsPerStorage; ++d) {
        Text dir = "photos/" + std::to_string(2000 + d % 20) + "/album-" + std::to_string(d);
        bool prio = d % 10 == 0;
        if (prio && d % 20 == 0)
          w.facts.push_back(PathAttr{1001, sid, dir, {FilePathAttr<FPPath>{AttrRequire{Priority::numbered(5)}}}});
        for (int f = 0; f < kFilesPerDir; ++f) {
          FileId id = fileIdFromInt(++n * 7919);
          insertFileId(w.fids, id);
          w.facts.push_back(FileSeen{1002, id, sid, dir + "/IMG_" + std::to_string(10000 + f) + ".jpg"});
          ++w.sightings;
        }
        if (prio && d % 20 != 0)
          w.facts.push_back(PathAttr{1003, sid, dir, {FilePathAttr<FPPath>{AttrRequire{Priority::asManyAsPossible()}}}});
      }
    }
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

void BM_DecodeBinaryCache(benchmark::State &state) {
  const Knowledge &k = foldedOnce();
  std::string bytes = beEncode([&](BeWriter &w) { k.putKnowledge(workload().fids, w); });
  for (auto _ : state) {
    auto r = runBe(bytes, [&](BeReader &rd) { return k.getKnowledge(workload().fids, rd); });
    if (!r)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r->get());
    state.PauseTiming();
    r->reset();
    state.ResumeTiming();
  }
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
  for (auto _ : state) {
    auto r = leDecode(bytes, [&](LeReader &rd) { return k.peek(rd); });
    if (!r)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r->get());
    state.PauseTiming();
    r->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DecodeStoreCache)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace gvm
