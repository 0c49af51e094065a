// SPDX-License-Identifier: GPL-3.0-or-later
// Tab completion on a large storage and a large local directory.
//
// The storage's knowledge holds 1,000,000 files, folded straight from the
// facts of one scan session (no scan runs): "big" holds 100,000 files
// f-00000 ... f-99999, and 900 directories beside it hold 1,000 files each.
// BM_StorageCompletion completes "ls big/" (every entry a candidate) and
// "ls big/f-09999" (one candidate) inside the storage at the latest time and
// with all times merged; target: under 50 ms a request. BM_LocalCompletion
// completes "ls <dir>/" over a local directory of 100,000 files, beside
// BM_LocalDirectoryRead, the directory read alone.
#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Interactive/Completion.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace gvm {
namespace {

const Text kSid = "ab12cd34ef56ab12cd34ef56ab12cd34";

op::RetailPath pathEdit(const Text &prev, const Text &next) {
  size_t common = 0;
  while (common < prev.size() && common < next.size() && prev[common] == next[common])
    ++common;
  return {static_cast<int64_t>(prev.size() - common), next.substr(common)}; // ASCII paths
}

Text numbered(const char *prefix, int n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

// The knowledge and the registry of one session that saw every file.
std::pair<KnowledgePtr, FidStore> bigStorage() {
  std::vector<Op> ops;
  ops.push_back(op::StartSession{SessionVersion::V0_1, "session-0", "env-0123456789abcdef", 1000, 0});
  ops.push_back(op::WithStorage{kSid, "/media/big"});
  Text path;
  int64_t n = 0;
  auto see = [&](const Text &next) {
    ops.push_back(pathEdit(path, next));
    path = next;
    ops.push_back(op::WithFid{fileIdFromInt(++n * 4093)});
    ops.push_back(op::Seen{});
  };
  for (int f = 0; f < 100000; ++f)
    see(numbered("big/f-", f, 5));
  for (int d = 0; d < 900; ++d)
    for (int f = 0; f < 1000; ++f)
      see(numbered("d-", d, 3) + numbered("/g-", f, 4));
  ops.push_back(op::EndSession{});
  OpEnv env;
  std::vector<Fact> facts;
  for (const Op &o : ops)
    interpretOp(env, o, facts);
  KnowledgePtr k = appKnowledge();
  for (const Fact &f : facts)
    k->learnFact(env._openv_fids, f);
  return {std::move(k), std::move(env._openv_fids)};
}

struct Shell {
  RealFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{"db"}, Verbosity{},
                                            UseDefault{}, false, false, std::nullopt)};
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<ShellActions>());
  PathListings listings;
  InteractionStatus status;
};

Shell &storageShell() {
  static Shell *s = [] {
    auto *sh = new Shell;
    auto [k, fids] = bigStorage();
    sh->ctx.state()._st_knowledge = CopyOnWrite<Knowledge>(std::shared_ptr<Knowledge>(std::move(k)));
    sh->ctx.state()._st_opEnv.edit()._openv_fids = std::move(fids);
    set_is_context(sh->status, InStorage{kSid});
    return sh;
  }();
  return *s;
}

void BM_StorageCompletion(benchmark::State &state, const char *line, bool merged) {
  Shell &sh = storageShell();
  set_is_time(sh.status, merged ? TimeSpec::Merged() : TimeSpec::At(latestStoryTime));
  size_t count = 0;
  for (auto _ : state) {
    auto r = completeShellLine(sh.grammar, sh.listings, sh.status, sh.ctx, line);
    count = r.second.size();
    benchmark::DoNotOptimize(r);
  }
  // The time column is the time of one request.
  state.counters["candidates"] = static_cast<double>(count);
}
BENCHMARK_CAPTURE(BM_StorageCompletion, dir_latest, "ls big/", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageCompletion, dir_merged, "ls big/", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageCompletion, one_latest, "ls big/f-09999", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StorageCompletion, one_merged, "ls big/f-09999", true)
    ->Unit(benchmark::kMillisecond);

const std::string &localDir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "gvm-bench-completion").string();
    std::filesystem::create_directories(d);
    for (int f = 0; f < 100000; ++f) {
      std::string p = d + "/" + numbered("f-", f, 5);
      if (!std::filesystem::exists(p))
        std::ofstream(p).put('x');
    }
    return d;
  }();
  return dir;
}

void BM_LocalCompletion(benchmark::State &state) {
  static Shell sh;
  sh.status._is_directories[Local{}] = "/";
  const Text line = "ls " + localDir() + "/";
  size_t count = 0;
  for (auto _ : state) {
    auto r = completeShellLine(sh.grammar, sh.listings, sh.status, sh.ctx, line);
    count = r.second.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["candidates"] = static_cast<double>(count);
}
BENCHMARK(BM_LocalCompletion)->Unit(benchmark::kMillisecond);

void BM_LocalDirectoryRead(benchmark::State &state) {
  RealFS real;
  const Text dir = localDir();
  for (auto _ : state) {
    auto r = real.getDirectoryContents(dir);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LocalDirectoryRead)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace gvm
