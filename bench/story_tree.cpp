// SPDX-License-Identifier: GPL-3.0-or-later
// A storage's story tree under a realistic load: 1,000,000 changes on paths
// of depth 3 to 8 (40 directories of 10,000 files, 2,000 of 150, first
// sightings in hash order, then rescans that re-sight or miss files at later
// times), then both encodings, the view at "latest" and the merged view.
//
// Counters: changes per second (the time per iteration is that of the
// 1,000,000 changes, so its milliseconds are nanoseconds per change); heap
// bytes per stored
// version (all story versions, directories included, measured with
// mallinfo2); peak RSS, which also holds the generated change list
// (inputMiB). BM_FillDirectory: one directory of n files filled by changes
// in ascending, descending or random name order (ns per change).

#include "GVM/StoryTree.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using gvm::StoryTree;
using Tree = StoryTree<int64_t>;

struct Change {
  std::vector<std::string> keys;
  int64_t ts;
  int64_t fid; // < 0: a missing mark
};

constexpr size_t kChanges = 1'000'000;

std::vector<std::string> randomDir(std::mt19937_64 &gen, size_t depth) {
  static const char *top[] = {"photos", "music", "documents", "backup", "projects"};
  std::vector<std::string> d{top[gen() % 5]};
  while (d.size() < depth) {
    std::string c = gen() % 2 ? "20" : "album-";
    c += std::to_string(10 + gen() % 15);
    d.push_back(std::move(c));
  }
  return d;
}

const std::vector<Change> &changes() {
  static const std::vector<Change> all = [] {
    std::mt19937_64 gen(7);
    std::vector<std::vector<std::string>> files;
    auto addDir = [&](size_t nFiles) {
      auto dir = randomDir(gen, 2 + gen() % 6); // files at depth 3..8
      dir.back() += '-';                        // a leaf directory of its own
      dir.back() += std::to_string(files.size());
      std::vector<std::vector<std::string>> here;
      for (size_t i = 0; i < nFiles; ++i) {
        auto p = dir;
        std::string name = "IMG_";
        name += std::to_string(100000 + i);
        name += ".jpg";
        p.push_back(std::move(name));
        here.push_back(std::move(p));
      }
      std::shuffle(here.begin(), here.end(), gen); // readdir order
      for (auto &p : here)
        files.push_back(std::move(p));
    };
    for (int i = 0; i < 40; ++i)
      addDir(10'000);
    for (int i = 0; i < 2'000; ++i)
      addDir(150);
    std::vector<Change> out;
    out.reserve(kChanges);
    int64_t ts = 1'500'000'000;
    for (size_t i = 0; i < files.size(); ++i)
      out.push_back({files[i], ts + static_cast<int64_t>(i / 1000), static_cast<int64_t>(i)});
    // Rescans: re-sightings (most with the same content), edits and misses.
    ts += 86'400;
    while (out.size() < kChanges) {
      size_t i = gen() % files.size();
      int r = static_cast<int>(gen() % 10);
      int64_t fid = r == 0   ? -1
                    : r == 1 ? static_cast<int64_t>(files.size() + out.size())
                             : static_cast<int64_t>(i);
      out.push_back({files[i], ts, fid});
      if (out.size() % 50'000 == 0)
        ts += 86'400;
    }
    return out;
  }();
  return all;
}

Tree build() {
  Tree t;
  for (const Change &c : changes())
    t = gvm::applyStoryChange(std::move(t), c.fid < 0 ? Tree::Void() : Tree::File(c.fid), c.keys,
                              c.ts);
  return t;
}

size_t countVersions(const Tree &t) {
  size_t n = 0;
  if (t.isDir())
    for (const auto &[name, story] : t.children())
      for (const auto &v : story)
        n += 1 + countVersions(v.value);
  return n;
}

double peakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

const Tree &builtTree() {
  static const Tree t = build();
  return t;
}

void BM_ApplyChanges(benchmark::State &state) {
  size_t inputBefore = mallinfo2().uordblks;
  changes();
  double inputMiB = static_cast<double>(mallinfo2().uordblks - inputBefore) / (1 << 20);
  size_t versions = 0;
  double bytesPerVersion = 0;
  for (auto _ : state) {
    state.PauseTiming();
    size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    Tree t = build();
    state.PauseTiming();
    size_t after = mallinfo2().uordblks;
    versions = countVersions(t);
    bytesPerVersion = static_cast<double>(after - before) / static_cast<double>(versions);
    { Tree gone = std::move(t); }
    state.ResumeTiming();
  }
  state.counters["changes/s"] = benchmark::Counter(static_cast<double>(kChanges),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["versions"] = static_cast<double>(versions);
  state.counters["inputMiB"] = inputMiB; // the change list, part of the peak RSS
  state.counters["heapB/version"] = bytesPerVersion;
  state.counters["peakRSS_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ApplyChanges)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeBe(benchmark::State &state) {
  const Tree &t = builtTree();
  size_t size = 0;
  for (auto _ : state) {
    std::string bytes = gvm::beEncode([&](gvm::BeWriter &w) {
      gvm::putStoryTree(w, t, [](gvm::BeWriter &w2, int64_t x) { w2.putInt64(x); });
    });
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peakRSS_MiB"] = peakRssMiB();
}
BENCHMARK(BM_EncodeBe)->Unit(benchmark::kMillisecond);

void BM_EncodeLe(benchmark::State &state) {
  const Tree &t = builtTree();
  size_t size = 0;
  for (auto _ : state) {
    std::string bytes = gvm::leEncode([&](gvm::LeWriter &w) {
      gvm::pokeStoryTree(w, t, [](gvm::LeWriter &w2, int64_t x) { w2.putInt64(x); });
    });
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peakRSS_MiB"] = peakRssMiB();
}
BENCHMARK(BM_EncodeLe)->Unit(benchmark::kMillisecond);

void BM_ViewLatest(benchmark::State &state) {
  const Tree &t = builtTree();
  for (auto _ : state)
    benchmark::DoNotOptimize(gvm::storyTreeAt(gvm::latestStoryTime, t));
  state.counters["peakRSS_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ViewLatest)->Unit(benchmark::kMillisecond);

void BM_ViewMerged(benchmark::State &state) {
  const Tree &t = builtTree();
  for (auto _ : state)
    benchmark::DoNotOptimize(gvm::storyTreeMerged(t));
  state.counters["peakRSS_MiB"] = peakRssMiB();
}
BENCHMARK(BM_ViewMerged)->Unit(benchmark::kMillisecond);

void BM_FillDirectory(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const int order = static_cast<int>(state.range(1)); // 0 ascending, 1 descending, 2 random
  std::vector<std::vector<std::string>> paths;
  for (size_t i = 0; i < n; ++i)
    paths.push_back({"photos", "IMG_" + std::to_string(1'000'000 + i) + ".jpg"});
  if (order == 1)
    std::reverse(paths.begin(), paths.end());
  if (order == 2)
    std::shuffle(paths.begin(), paths.end(), std::mt19937_64(5));
  for (auto _ : state) {
    Tree t;
    for (size_t i = 0; i < n; ++i)
      t = gvm::applyStoryChange(std::move(t), Tree::File(static_cast<int64_t>(i)), paths[i], 10);
    benchmark::DoNotOptimize(&t);
  }
  state.counters["changes/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillDirectory)
    ->ArgsProduct({{10'000, 100'000}, {0, 1, 2}})
    ->ArgNames({"n", "order"})
    ->Unit(benchmark::kMillisecond);

} // namespace
