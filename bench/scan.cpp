// SPDX-License-Identifier: GPL-3.0-or-later
// The scan of a whole storage, first (every file hashed and recorded) and
// again unchanged (no file hashed but the small ones), beside
// `find DIR -type f -print0 | xargs -0 sha1sum` and the same with
// `openssl sha1` over the same files.
//
// Data: a storage of 100,000 files totalling 2 GiB (100 directories of
// 1,000 files, sizes spread evenly between 1 byte and twice the mean) under
// a fresh directory in /tmp, written once, read warm, removed at exit. The
// scan runs as the command does: in a session appended to a database file,
// the EXIF flag on, the status line drawn (to /dev/null).

#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 1000;
constexpr int64_t kFiles = int64_t{kDirs} * kFilesPerDir;
constexpr int64_t kTotal = int64_t{2} << 30;

class Tree {
public:
  Tree() {
    std::string tmpl = "/tmp/gvm-bench-scan-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    dir_ = tmpl;
    storage_ = dir_ + "/storage";
    std::filesystem::create_directories(storage_);
    std::ofstream(storage_ + "/.gvm-id") << "bench0123456789abcdef0123456789a";
    std::mt19937_64 rng(42);
    const int64_t mean = kTotal / kFiles;
    std::uniform_int_distribution<int64_t> size(1, 2 * mean - 1);
    std::string bytes;
    for (int d = 0; d < kDirs; ++d) {
      std::string sub = storage_ + "/d" + std::to_string(d);
      std::filesystem::create_directory(sub);
      for (int f = 0; f < kFilesPerDir; ++f) {
        bytes.resize(static_cast<size_t>(size(rng)));
        for (size_t k = 0; k < bytes.size(); k += 8) {
          uint64_t v = rng();
          std::memcpy(bytes.data() + k, &v, std::min<size_t>(8, bytes.size() - k));
        }
        std::ofstream(sub + "/f" + std::to_string(f), std::ios::binary) << bytes;
        bytes_ += static_cast<int64_t>(bytes.size());
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string &dir() const { return dir_; }
  const std::string &storage() const { return storage_; }
  int64_t bytes() const { return bytes_; }

private:
  std::string dir_, storage_;
  int64_t bytes_ = 0;
};

Tree &tree() {
  static Tree t;
  return t;
}

// A command's layers over the real file system, the status line going to
// /dev/null.
struct Command {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> devnull{std::fopen("/dev/null", "w"),
                                                           &std::fclose};
  gvm::RealFS fs{gvm::RealFSConfig{stdout, devnull.get(), stdin, [] { return 80; }}};
  gvm::IOWithBuffer buffer{fs};
  gvm::ActionContext ctx;
  int64_t sessions = 0;

  explicit Command(const std::string &db, bool exif = true)
      : ctx(buffer, gvm::initialGVMState(*gvm::appKnowledge(), gvm::MetaDB{db},
                                         gvm::Verbosity{gvm::VerbosityLevel::Quiet, true},
                                         gvm::UseDefault{}, exif, false, std::nullopt)) {}

  void scan() {
    gvm::runSession(ctx, "env0123456789abcdef0123456789abc", 1000 + sessions,
                    "session" + std::to_string(sessions),
                    [&] { gvm::addFiles(ctx, std::nullopt, {tree().storage()}); });
    ++sessions;
  }
};

void report(benchmark::State &state, int64_t files, int64_t bytes) {
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

// Argument 1: the EXIF flag on (the default), 0: off.
void BM_FirstScan(benchmark::State &state) {
  const std::string db = tree().dir() + "/first.gvm";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(db);
    auto cmd = std::make_unique<Command>(db, state.range(0) != 0);
    state.ResumeTiming();
    cmd->scan();
    state.PauseTiming();
    cmd.reset();
    state.ResumeTiming();
  }
  report(state, state.iterations() * kFiles, state.iterations() * tree().bytes());
}

void BM_UnchangedRescan(benchmark::State &state) {
  const std::string db = tree().dir() + "/rescan.gvm";
  std::filesystem::remove(db);
  Command cmd(db);
  cmd.scan();
  for (auto _ : state)
    cmd.scan();
  report(state, state.iterations() * kFiles, 0);
}

void runTool(benchmark::State &state, const std::string &tool) {
  std::string cmd =
      "find " + tree().storage() + " -type f -print0 | xargs -0 " + tool + " > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0)
      state.SkipWithError(("failed: " + tool).c_str());
  report(state, state.iterations() * kFiles, state.iterations() * tree().bytes());
}

void BM_Warm(benchmark::State &state) { runTool(state, "cat"); }
void BM_sha1sum(benchmark::State &state) { runTool(state, "sha1sum"); }
void BM_opensslSha1(benchmark::State &state) { runTool(state, "openssl sha1"); }

} // namespace

BENCHMARK(BM_Warm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstScan)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_opensslSha1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sha1sum)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedRescan)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
