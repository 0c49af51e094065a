// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and digesting many files through the real file system, beside
// sha1sum and openssl sha1 over the same files (one process each).
//
// Data: 10,000 files of 107,374 bytes (1 GiB in all) under a fresh
// directory in /tmp, written once, read warm, removed at exit.

#include "GVM/FS/RealFS.hpp"
#include "GVM/Utils/Digest.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;
constexpr size_t kFileSize = (size_t{1} << 30) / kFiles;

class Data {
public:
  Data() {
    std::string tmpl = "/tmp/gvm-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    dir_ = tmpl;
    std::mt19937_64 rng(42);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (size_t k = 0; k + 8 <= bytes.size(); k += 8) {
        uint64_t v = rng();
        std::memcpy(bytes.data() + k, &v, 8);
      }
      std::string path = dir_ + "/f" + std::to_string(i);
      std::ofstream(path, std::ios::binary) << bytes;
      paths_.push_back(path);
    }
  }
  ~Data() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string &dir() const { return dir_; }
  const std::vector<std::string> &paths() const { return paths_; }

private:
  std::string dir_;
  std::vector<std::string> paths_;
};

Data &data() {
  static Data d;
  return d;
}

void BM_RealFSSha1(benchmark::State &state) {
  gvm::RealFS fs;
  const auto &paths = data().paths();
  for (auto _ : state) {
    for (const auto &p : paths) {
      gvm::Bytes digest;
      auto r = fs.actOnLengthAndBLFromFile(p, [&](int64_t, gvm::ByteStream &s) {
        gvm::Sha1 h;
        while (auto c = s.next())
          h.update(*c);
        digest = h.finish();
      });
      if (!r)
        state.SkipWithError(r.error().text().c_str());
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFiles) * int64_t(kFileSize));
}

void runTool(benchmark::State &state, const std::string &tool) {
  // One process over all the files; the glob keeps the command short.
  std::string cmd = "cd " + data().dir() + " && " + tool + " f* > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0)
      state.SkipWithError(("failed: " + tool).c_str());
  state.SetBytesProcessed(state.iterations() * int64_t(kFiles) * int64_t(kFileSize));
}

void BM_sha1sum(benchmark::State &state) { runTool(state, "sha1sum"); }
void BM_opensslSha1(benchmark::State &state) { runTool(state, "openssl sha1"); }

void BM_Warm(benchmark::State &state) { runTool(state, "cat"); }

} // namespace

BENCHMARK(BM_Warm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealFSSha1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_opensslSha1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sha1sum)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
