// SPDX-License-Identifier: GPL-3.0-or-later
// A verified backup of a tree and the check of the backup, beside cp -r of
// the same tree and sha1sum of the copy (one process each).
//
// Data: 10,000 files in 100 directories, 1 GiB in all (sizes spread from
// 1 byte to twice the mean), random bytes, under a fresh directory in /tmp,
// written once, read warm, removed at exit. The knowledge is built once by
// recording every file as a scan would (not timed); each backup starts from
// a copy of that state into a fresh directory.

#include "GVM/Actions/Backup.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Interpreter.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 100;
constexpr int64_t kTotal = int64_t{1} << 30;
constexpr int64_t kMean = kTotal / (kDirs * kFilesPerDir);

class Data {
public:
  Data() {
    std::string tmpl = "/tmp/gvm-bench-backup-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    dir_ = tmpl;
    src_ = dir_ + "/src";
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> size(1, 2 * kMean - 1);
    std::string bytes;
    for (int d = 0; d < kDirs; ++d) {
      std::string sub = src_ + "/d" + std::to_string(d);
      fs::create_directories(sub);
      for (int i = 0; i < kFilesPerDir; ++i) {
        bytes.resize(static_cast<size_t>(size(rng)));
        for (size_t k = 0; k < bytes.size(); k += 8) {
          uint64_t v = rng();
          std::memcpy(bytes.data() + k, &v, std::min<size_t>(8, bytes.size() - k));
        }
        std::ofstream(sub + "/f" + std::to_string(i), std::ios::binary) << bytes;
        rel_.push_back("d" + std::to_string(d) + "/f" + std::to_string(i));
        total_ += static_cast<int64_t>(bytes.size());
      }
    }
    std::ofstream(src_ + "/.gvm-id") << "benchsource";
    scanned_ = scan();
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const std::string &dir() const { return dir_; }
  const std::string &src() const { return src_; }
  int64_t total() const { return total_; }
  const gvm::GVMState &scanned() const { return scanned_; }

private:
  // The state after a scan of the source tree, inside a session.
  gvm::GVMState scan() {
    gvm::RealFS real;
    gvm::IOWithBuffer buffer(real);
    gvm::ActionContext ctx(
        buffer, gvm::initialGVMState(*gvm::appKnowledge(), gvm::MetaDB{dir_ + "/db"},
                                     gvm::Verbosity{gvm::VerbosityLevel::Quiet, false},
                                     gvm::UseDefault{}, true, false, gvm::ActiveSession{"e", 1}));
    gvm::interpretOp(ctx.state()._st_opEnv.edit(),
                     gvm::op::StartSession{gvm::SessionVersion::V0_1, "s", "e", 1, 0});
    for (const auto &rel : rel_) {
      auto f = gvm::localFileId(ctx, src_ + "/" + rel);
      if (!f)
        std::abort();
      gvm::recordStorage(ctx, "benchsource", src_);
      gvm::recordFid(ctx, *f);
      gvm::recordPath(ctx, rel);
      gvm::recordOp(ctx, gvm::op::SeenMark{});
    }
    return ctx.state();
  }

  std::string dir_, src_;
  std::vector<std::string> rel_;
  int64_t total_ = 0;
  gvm::GVMState scanned_;
};

Data &data() {
  static Data d;
  return d;
}

// A fresh directory name below the data directory. Nothing is deleted
// before the end of the run: ext4 skips recently deleted inodes when it
// allocates, which would tax whatever runs right after a deletion.
std::string freshDir(const std::string &what) {
  static int n = 0;
  return data().dir() + "/" + what + std::to_string(n++);
}

// Backs the whole knowledge up into `target` (made fresh).
void backUp(const std::string &target) {
  gvm::RealFS real;
  gvm::IOWithBuffer buffer(real);
  gvm::ActionContext ctx(buffer, data().scanned());
  gvm::backupFiles(ctx, target, int64_t{1} << 40);
}

void checkQuietly(const std::string &target, benchmark::State &state) {
  // The check prints one line per damaged copy: none is wanted here.
  struct SilentFS : gvm::RealFS {
    void putLine(const gvm::OutputLine &) override {}
  } fs;
  if (gvm::checkBackup(fs, false, target).value_or(-1) != 0)
    state.SkipWithError("the check found damaged copies");
}

void run(benchmark::State &state, const std::string &command) {
  if (std::system(command.c_str()) != 0)
    state.SkipWithError(command.c_str());
}

std::string firstBackup, firstCopy;

void BM_Backup(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = freshDir("backup");
    state.ResumeTiming();
    backUp(target);
    if (firstBackup.empty())
      firstBackup = target;
  }
  state.SetBytesProcessed(state.iterations() * data().total());
}

void BM_CheckBackup(benchmark::State &state) {
  for (auto _ : state)
    checkQuietly(firstBackup, state);
  state.SetBytesProcessed(state.iterations() * data().total());
}

void BM_BackupThenCheck(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = freshDir("backup");
    state.ResumeTiming();
    backUp(target);
    checkQuietly(target, state);
  }
  state.SetBytesProcessed(state.iterations() * data().total());
}

void BM_CpR(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = freshDir("copy");
    state.ResumeTiming();
    run(state, "cp -r " + data().src() + " " + copy);
    if (firstCopy.empty())
      firstCopy = copy;
  }
  state.SetBytesProcessed(state.iterations() * data().total());
}

void BM_Sha1sumOfCopy(benchmark::State &state) {
  for (auto _ : state)
    run(state, "find " + firstCopy + " -type f -print0 | xargs -0 sha1sum > /dev/null");
  state.SetBytesProcessed(state.iterations() * data().total());
}

void BM_CpRThenSha1sum(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = freshDir("copy");
    state.ResumeTiming();
    run(state, "cp -r " + data().src() + " " + copy + " && find " + copy +
                   " -type f -print0 | xargs -0 sha1sum > /dev/null");
  }
  state.SetBytesProcessed(state.iterations() * data().total());
}

// Each backup or copy takes 1 GiB of disk until the end of the run.
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CheckBackup)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BackupThenCheck)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Sha1sumOfCopy)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CpRThenSha1sum)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
