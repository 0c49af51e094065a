// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in tests' in-memory file system at the scale of the largest
// tests: a top MemFS of 1,000,000 small files in 1,000 directories over a
// generated tree of 100,000 files. Goals: a 1,000-entry listing under 1 ms,
// the generated directory under 100 ms, a lookup under 2 us, 10,000 appends
// of 4 KiB to one file under 50 ms, under 200 bytes per stored 20-byte file.
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/MockFS.hpp"
#include "GVM/MockFSMonad/Overlay.hpp"
#include "GVM/MockFSMonad/VirtualFS.hpp"
#include "GVM/Utils/HeapGrowth.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <random>

namespace gvm {
namespace {

// The heap grows as it does in the program, which sets it at its start.
const bool heapTuned = (tuneHeapGrowth(), true);

constexpr int kDirs = 1000;
constexpr int kFilesPerDir = 1000;
constexpr int64_t kGenerated = 100000;

size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

Text dirPath(int d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "/top/d%04d", d);
  return buf;
}
Text filePath(int d, int f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "/f%04d", f);
  return dirPath(d) + buf;
}

struct Fixture {
  std::unique_ptr<MockFS> fs;
  size_t topHeap = 0; // the top's files, as allocated
};

// Built once: the files go in through the file system, as the tests write.
Fixture &fixture() {
  static Fixture fx = [] {
    Fixture f;
    size_t before = heapInUse();
    MemFS top = emptyMemFS();
    top.mockMakeDir("/top");
    for (int d = 0; d < kDirs; ++d) {
      top.mockMakeDir(dirPath(d));
      for (int i = 0; i < kFilesPerDir; ++i)
        top.mockWriteFile(filePath(d, i), "twenty bytes of file");
    }
    f.topHeap = heapInUse() - before;
    f.fs = std::make_unique<MockFS>(Overlay(std::move(top), VirtualFS("/some/dir", kGenerated)));
    return f;
  }();
  return fx;
}

void BM_StoredFiles(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.fs->state().mockFileSize("/top/d0000/f0000"));
  double files = double(kDirs) * kFilesPerDir;
  state.counters["files"] = files;
  state.counters["heap_per_file"] = double(f.topHeap) / files;
}
BENCHMARK(BM_StoredFiles)->Iterations(1);

void BM_Listing1000(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  size_t n = 0;
  for (auto _ : state) {
    auto names = fs.getDirectoryContents("/top/d0500");
    n = names->size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["entries"] = double(n);
}
BENCHMARK(BM_Listing1000)->Unit(benchmark::kMicrosecond);

void BM_ListingGenerated(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  size_t n = 0;
  for (auto _ : state) {
    auto names = fs.getDirectoryContents("/some/dir");
    n = names->size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["entries"] = double(n);
}
BENCHMARK(BM_ListingGenerated)->Unit(benchmark::kMillisecond);

void BM_ListingTopDirectories(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  for (auto _ : state)
    benchmark::DoNotOptimize(fs.getDirectoryContents("/top"));
}
BENCHMARK(BM_ListingTopDirectories)->Unit(benchmark::kMicrosecond);

void BM_Lookup(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  std::mt19937 rng(7);
  std::vector<Text> paths;
  for (int k = 0; k < 4096; ++k)
    paths.push_back(filePath(int(rng() % kDirs), int(rng() % kFilesPerDir)));
  size_t i = 0;
  for (auto _ : state) {
    auto content = fs.readFromFile(paths[i++ & 4095]);
    benchmark::DoNotOptimize(content);
  }
}
BENCHMARK(BM_Lookup);

void BM_LookupExistence(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  std::mt19937 rng(7);
  std::vector<Text> paths;
  for (int k = 0; k < 4096; ++k)
    paths.push_back(filePath(int(rng() % kDirs), int(rng() % kFilesPerDir)));
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(fs.doesFileExist(paths[i++ & 4095]));
}
BENCHMARK(BM_LookupExistence);

void BM_LookupGenerated(benchmark::State &state) {
  MockFS &fs = *fixture().fs;
  std::vector<Text> paths;
  for (int k = 1; k <= 4096; ++k)
    paths.push_back("/some/dir/" + std::to_string(k * 24));
  size_t i = 0;
  for (auto _ : state) {
    auto content = fs.readFromFile(paths[i++ & 4095]);
    benchmark::DoNotOptimize(content);
  }
}
BENCHMARK(BM_LookupGenerated);

void BM_Appends(benchmark::State &state) {
  const Bytes block(4096, 'x');
  std::string_view pieces[] = {block};
  for (auto _ : state) {
    MockFS fs(Overlay(emptyMemFS(), VirtualFS("/some/dir", kGenerated)));
    for (int k = 0; k < 10000; ++k)
      (void)fs.appendBLsToFile("/home/user/.gvm/db", pieces);
    benchmark::DoNotOptimize(fs.fileSize("/home/user/.gvm/db"));
  }
}
BENCHMARK(BM_Appends)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace gvm
