// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding, decoding and replaying the operation log over a realistic mix:
// scan sessions of photo trees (paths of 40 to 120 characters that share
// their directories, each written as an edit of the previous path), one new
// file identity per file, a few tagged pictures and missing files.
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace gvm;

constexpr size_t kOps = 10'000'000;

// Characters from the end of `prev` to drop, and where `next` starts to
// differ (both in characters; the paths here are ASCII but for one letter).
std::pair<size_t, size_t> edit(const Text &prev, const Text &next) {
  size_t common = 0;
  while (common < prev.size() && common < next.size() && prev[common] == next[common])
    ++common;
  while (common > 0 && (static_cast<unsigned char>(next[common]) & 0xC0) == 0x80)
    --common;  // never cut a character in two
  return {static_cast<size_t>(charCount(std::string_view(prev).substr(common))), common};
}

// `identities` 0: a new identity per file; otherwise files share that many.
std::vector<Op> makeOps(size_t count, uint64_t identities = 0) {
  std::mt19937_64 rng(42);
  const char *words[] = {"holiday", "family", "birthday", "garden", "mountains", "sea",
                         "wedding", "caf\xC3\xA9",   "school",   "winter", "summer",    "trip"};
  std::vector<Op> ops;
  ops.reserve(count + 16);
  Text prev;
  uint64_t file = 0;
  while (ops.size() < count) {
    ops.push_back(op::StartSession{SessionVersion::V0_1, "0123456789abcdef0123456789abcdef",
                                   "fedcba9876543210fedcba9876543210",
                                   1'600'000'000 + static_cast<int64_t>(ops.size()), 0});
    ops.push_back(op::WithStorage{"00112233445566778899aabbccddeeff", "/media/user/backup-disk"});
    prev.clear();
    for (int dirs = 0; dirs < 400 && ops.size() < count; ++dirs) {
      Text dir = "Pictures/" + std::to_string(2000 + rng() % 25) + "/";
      for (int w = 0, n = 1 + static_cast<int>(rng() % 5); w < n; ++w)
        dir += std::string(w ? "-" : "") + words[rng() % std::size(words)];
      dir += "/";
      for (int f = 0, n = 20 + static_cast<int>(rng() % 60); f < n && ops.size() < count; ++f) {
        Text name = dir;
        while (name.size() < 28 + rng() % 70)
          name += words[rng() % std::size(words)];
        name += "_IMG_" + std::to_string(1000 + f) + ".JPG";
        auto [drop, common] = edit(prev, name);
        if (prev.size() > 4 && prev.substr(prev.size() - 4) == ".JPG" && common + 4 <= name.size() &&
            drop >= 4)
          ops.push_back(op::PatchPath{static_cast<int64_t>(drop), 4,
                                      name.substr(common, name.size() - 4 - common)});
        else
          ops.push_back(op::RetailPath{static_cast<int64_t>(drop), name.substr(common)});
        prev = name;

        Bytes digest(20, '\0');
        uint64_t c = ++file;
        if (identities)
          c %= identities;
        std::mt19937_64 digestRng(c);
        uint64_t a = digestRng(), b = digestRng();
        std::memcpy(digest.data(), &a, 8);
        std::memcpy(digest.data() + 8, &b, 8);
        std::memcpy(digest.data() + 16, &c, 4);
        ops.push_back(
            op::WithFid{FileId{static_cast<int64_t>(digestRng() % 20'000'000), digest}});
        if (rng() % 10 == 0) {
          ops.push_back(op::WithTag{"picture"});
          ops.push_back(op::WithProperty{"exif:DateTime", "2019:07:14 12:00:00"});
          ops.push_back(op::SeenMark{});
        } else if (rng() % 50 == 0) {
          ops.push_back(op::Missing{});
        } else {
          ops.push_back(op::Seen{});
        }
      }
    }
    ops.push_back(op::EndSession{});
  }
  return ops;
}

const std::vector<Op> &theOps() {
  static const std::vector<Op> ops = makeOps(kOps);
  return ops;
}

std::string encodeAll(const std::vector<Op> &ops) {
  std::string out;
  BeWriter w(out);
  for (const Op &o : ops)
    putOp(w, o);
  return out;
}

const std::string &theBytes() {
  static const std::string bytes = encodeAll(theOps());
  return bytes;
}

// A smaller log of the same mix, to show how the registry's size weighs on
// the replay.
const std::string &smallBytes() {
  static const std::string bytes = encodeAll(makeOps(kOps / 10));
  return bytes;
}

void BM_Encode(benchmark::State &state) {
  const auto &ops = theOps();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = encodeAll(ops);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ops.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Decode(benchmark::State &state) {
  const std::string &bytes = theBytes();
  size_t n = 0;
  for (auto _ : state) {
    BeReader r(bytes);
    Op op;
    n = 0;
    while (!r.atEnd()) {
      getOpInto(r, op);
      ++n;
    }
    benchmark::DoNotOptimize(op);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The same mix over 4096 identities: what the replay costs apart from
// growing the registry.
const std::string &fewIdentitiesBytes() {
  static const std::string bytes = encodeAll(makeOps(kOps, 4096));
  return bytes;
}

// What opening a database without a cache does: decode and interpret every
// operation from the initial environment.
void BM_DecodeAndInterpret(benchmark::State &state) {
  const std::string &bytes = state.range(0) == 0   ? theBytes()
                             : state.range(0) == 1 ? smallBytes()
                                                   : fewIdentitiesBytes();
  size_t n = 0, facts = 0;
  for (auto _ : state) {
    OpEnv env;
    BeReader r(bytes);
    OpDecoder decoder;
    FactBuffer out;
    n = facts = 0;
    while (!r.atEnd()) {
      interpretOp(env, decoder.next(r), out);
      facts += out.size();
      ++n;
    }
    benchmark::DoNotOptimize(env);
    state.PauseTiming();
    env = OpEnv();  // the registry's teardown is not replay time
    state.ResumeTiming();
  }
  state.counters["facts"] = static_cast<double>(facts);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(3);
// Argument 0: ten million operations; 1: one million; 2: ten million over
// 4096 identities.
BENCHMARK(BM_DecodeAndInterpret)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1)->Arg(2);

} // namespace
