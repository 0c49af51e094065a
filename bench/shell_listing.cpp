// SPDX-License-Identifier: GPL-3.0-or-later
// The context directory listing behind "ls" completion, one request at a
// time. Inside a storage: a knowledge of 1,000,000 files, one directory
// "big" of 100,000 of them and 900 directories of 1,000 beside it, folded
// directly into the story tree (no scan), each file seen at one time and
// every tenth one replaced later (the merged view then names the older
// version beside it). Requests: "big/" (every entry) and "big/f-09999"
// (one), at the latest time and with all times merged; the entries "ls"
// prints for "big" and the root, beside the subtrees. Locally: a
// directory of 100,000 empty files, "big/" listed, with the directory
// read alone beside it.

#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Interactive/Listing.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/StoryTree/Apply.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string fileName(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "f-%05d", i);
  return b;
}

gvm::ContentTree buildTree() {
  gvm::ContentTree t;
  int64_t fid = 1;
  auto add = [&](const std::vector<std::string> &keys, int i) {
    t = gvm::applyStoryChange(std::move(t), gvm::ContentTree::File(fid++),
                              std::span<const std::string>(keys), 1000);
    if (i % 10 == 0)
      t = gvm::applyStoryChange(std::move(t), gvm::ContentTree::File(fid++),
                                std::span<const std::string>(keys), 2000);
  };
  for (int i = 0; i < 100'000; ++i)
    add({"big", fileName(i)}, i);
  for (int d = 0; d < 900; ++d)
    for (int i = 0; i < 1000; ++i)
      add({"d-" + std::to_string(d), fileName(i)}, i);
  return t;
}

struct Shell {
  gvm::RealFS real;
  gvm::IOWithBuffer buffer{real};
  gvm::ActionContext ctx{buffer,
                         gvm::initialGVMState(*gvm::appKnowledge(), gvm::MetaDB{"/nonexistent"},
                                              gvm::Verbosity{gvm::VerbosityLevel::Quiet, false},
                                              gvm::UseDefault{}, false, false,
                                              gvm::ActiveSession{"e", 1})};
  gvm::InteractionStatus status;
};

Shell &storageShell() {
  static Shell *s = [] {
    auto *sh = new Shell;
    gvm::kd_contents(sh->ctx.state()._st_knowledge.edit())["S"] = buildTree();
    gvm::set_is_context(sh->status, gvm::InStorage{"S"});
    return sh;
  }();
  return *s;
}

void BM_StorageListing(benchmark::State &state, const char *word, bool merged) {
  Shell &sh = storageShell();
  gvm::set_is_time(sh.status, merged ? gvm::TimeSpec::Merged()
                                     : gvm::TimeSpec::At(gvm::latestStoryTime));
  size_t entries = 0;
  for (auto _ : state) {
    gvm::Listing l = gvm::listContextDirectory(sh.status, sh.ctx, word);
    entries = l.size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK_CAPTURE(BM_StorageListing, big_latest, "big/", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageListing, big_merged, "big/", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageListing, one_latest, "big/f-09999", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageListing, one_merged, "big/f-09999", true)
    ->Unit(benchmark::kMillisecond);

// The entries "ls PATH" prints inside the storage, read one level deep,
// beside the node's whole subtree built as a file tree (what they were read
// from before): "big" and the root, whose subtree is every file.
void BM_StorageLsEntries(benchmark::State &state, const char *path, bool merged, bool subtree) {
  Shell &sh = storageShell();
  const gvm::TimeSpec t =
      merged ? gvm::TimeSpec::Merged() : gvm::TimeSpec::At(gvm::latestStoryTime);
  const std::vector<gvm::Text> components = gvm::storagePathComponents(path);
  const gvm::Knowledge &k = *sh.ctx.state()._st_knowledge;
  for (auto _ : state) {
    if (subtree)
      benchmark::DoNotOptimize(gvm::storageTreeAt(k, t, "S", components));
    else
      benchmark::DoNotOptimize(gvm::storageEntriesAt(k, t, "S", components));
  }
}
BENCHMARK_CAPTURE(BM_StorageLsEntries, big_latest, "big", false, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageLsEntries, big_merged, "big", true, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageLsEntries, root_latest, "", false, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageLsEntries, root_merged, "", true, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageLsEntries, big_merged_subtree, "big", true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageLsEntries, root_merged_subtree, "", true, true)
    ->Unit(benchmark::kMillisecond);

struct LocalDir {
  std::filesystem::path root;
  LocalDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gvm-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    root = tmpl;
    std::filesystem::create_directory(root / "big");
    for (int i = 0; i < 100'000; ++i)
      if (std::FILE *f = std::fopen((root / "big" / fileName(i)).c_str(), "w"))
        std::fclose(f);
  }
  ~LocalDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

LocalDir &localDir() {
  static LocalDir d;
  return d;
}

void BM_LocalListing(benchmark::State &state) {
  LocalDir &d = localDir();
  Shell sh;
  gvm::set_localDir(sh.status, d.root.string());
  for (auto _ : state)
    benchmark::DoNotOptimize(gvm::listLocalEntries(sh.status, sh.ctx, "big/"));
}
BENCHMARK(BM_LocalListing)->Unit(benchmark::kMillisecond);

void BM_LocalDirectoryRead(benchmark::State &state) {
  LocalDir &d = localDir();
  gvm::RealFS real;
  for (auto _ : state)
    benchmark::DoNotOptimize(real.getDirectoryContents((d.root / "big").string()));
}
BENCHMARK(BM_LocalDirectoryRead)->Unit(benchmark::kMillisecond);

} // namespace
