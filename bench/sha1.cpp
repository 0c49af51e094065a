// SPDX-License-Identifier: GPL-3.0-or-later
// sha1Short over 256 MiB fed in 32752-byte chunks (as the file-system layer
// reads), beside OpenSSL's EVP SHA-1 over the same buffer in one call.

#include "GVM/Utils/Digest.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kSize = size_t{256} << 20;
constexpr size_t kChunk = 32752;

// Built on the first call and kept until exit. Both benchmarks call this before their timing loop,
// so filling the buffer is never timed, and the fixed seed gives the same bytes on each run.
const std::string &content() {
  static const std::string data = [] {
    std::string d(kSize, '\0');
    std::mt19937_64 gen(42);
    // Fills whole 8-byte words only; a kSize that is not a multiple of 8 would leave zeros at the
    // end.
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      uint64_t v = gen();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

void BM_Sha1ShortChunked(benchmark::State &state) {
  const std::string &data = content();
  std::vector<std::string_view> chunks;
  // substr clamps the last view: 8196 full chunks cover 268435392 bytes, leaving 64 for the final
  // one. The views borrow from the static string, so nothing is copied.
  for (size_t at = 0; at < data.size(); at += kChunk)
    chunks.push_back(std::string_view(data).substr(at, kChunk));
  for (auto _ : state)
    benchmark::DoNotOptimize(gvm::sha1Short(chunks));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_EvpSha1OneCall(benchmark::State &state) {
  const std::string &data = content();
  for (auto _ : state) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // SHA-1 fills the first 20 bytes of md and sets len to 20.
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

} // namespace

BENCHMARK(BM_Sha1ShortChunked)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_EvpSha1OneCall)->Unit(benchmark::kMillisecond)->MinTime(3.0);
