// SPDX-License-Identifier: GPL-3.0-or-later
// The file-id registry at the scale of a large archive: one million
// identities, registered, looked up and sent through both cache encodings.
#include "GVM/FidStore.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <optional>
#include <random>

namespace gvm {
namespace {

// Times one shared registry of a million identities: building it, looking things up in it, and
// encoding and decoding it in the Be and Le forms. identities() makes the ids from a fixed seed
// and bigStore() inserts them; both are built on first use and then shared, and the benchmarks
// call them before their timed loops so that this cost stays out of the results. Decoding is
// measured in two ways: followed by a full comparison with the original, or alone through
// pureRead, which also reports the heap held by the result.
constexpr size_t kIdentities = 1'000'000;

// Bytes allocated and not freed, large blocks (which malloc maps on their
// own) included.
size_t heapInUse() {
  // hblkhd counts the separately mapped blocks, which uordblks leaves out, so the sum also covers
  // big arrays inside a store.
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

const std::vector<FileId> &identities() {
  // The fixed seed gives every run the same ids in the same order, which keeps results comparable.
  static const std::vector<FileId> ids = [] {
    std::mt19937_64 rng(20240601);
    std::vector<FileId> out;
    out.reserve(kIdentities);
    for (size_t i = 0; i < kIdentities; ++i) {
      Bytes d(20, '\0');
      // Three draws fill the 20 bytes: k = 0 and 8 take eight bytes each, and k = 16 takes four
      // because j stops at 20. Shifting out the low byte first makes the digest independent of the
      // machine's byte order.
      for (size_t k = 0; k < 20; k += 8) {
        uint64_t r = rng();
        for (size_t j = k; j < std::min<size_t>(k + 8, 20); ++j, r >>= 8)
          d[j] = static_cast<char>(r & 0xFF);
      }
      // The mask keeps the length between 0 and 4,294,967,295. Braced initialisers are evaluated
      // left to right, so this is the fourth draw of each identity.
      out.push_back(FileId{static_cast<int64_t>(rng() & 0xFFFFFFFF), std::move(d)});
    }
    return out;
  }();
  return ids;
}

const FidStore &bigStore() {
  static const FidStore store = [] {
    FidStore s;
    for (const auto &f : identities())
      insertFileId(s, f);
    return s;
  }();
  return store;
}

void BM_Insert(benchmark::State &state) {
  const auto &ids = identities();
  size_t heap = 0;
  for (auto _ : state) {
    size_t before = heapInUse();
    FidStore s;
    for (const auto &f : ids)
      insertFileId(s, f);
    // Read while s is still alive, so the difference is what the finished store holds. The value
    // of the last iteration is the one reported.
    heap = heapInUse() - before;
    benchmark::DoNotOptimize(s);
    state.PauseTiming();  // freeing is not part of building
    // Emptying s while the clock is stopped leaves its destructor, which runs after timing
    // resumes, next to nothing to free.
    s = FidStore();
    state.ResumeTiming();
  }
  state.counters["identities"] = static_cast<double>(ids.size());
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["heap_per_id"] = static_cast<double>(heap) / static_cast<double>(ids.size());
  // The flag multiplies by the iteration count and divides by the elapsed time, so this counter
  // reads as identities per second.
  state.counters["per_id"] = benchmark::Counter(static_cast<double>(ids.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond);

void BM_InsertAgain(benchmark::State &state) {
  // A private copy, since the store from bigStore() is shared and const. Every id inserted below
  // is already present, so this times the duplicate path.
  FidStore s = bigStore();
  const auto &ids = identities();
  size_t i = 0;
  for (auto _ : state) {
    insertFileId(s, ids[i]);
    // 7919 shares no factor with 1,000,000, so every id is visited before one repeats, and the
    // jumps avoid walking the ids in insertion order. For example, 997,794 + 7919 = 1,005,713
    // wraps to 5,713.
    i = (i + 7919) % ids.size();
  }
}
BENCHMARK(BM_InsertAgain);

void BM_LookupDigest(benchmark::State &state) {
  const FidStore &s = bigStore();
  const auto &ids = identities();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookupDigest(s, ids[i].digest));
    i = (i + 7919) % ids.size();
  }
}
BENCHMARK(BM_LookupDigest);

void BM_LookupDigestMiss(benchmark::State &state) {
  const FidStore &s = bigStore();
  const auto &ids = identities();
  size_t i = 0;
  for (auto _ : state) {
    Bytes d(ids[i].digest);
    // Flipping one bit of the last byte gives a digest that agrees with a stored one in its first
    // 19 bytes, so a comparison cannot reject it early. The copy of the digest is part of the
    // measured time.
    d[19] = static_cast<char>(d[19] ^ 1);
    benchmark::DoNotOptimize(lookupDigest(s, d));
    i = (i + 7919) % ids.size();
  }
}
BENCHMARK(BM_LookupDigestMiss);

void BM_LookupKnownPrefix(benchmark::State &state) {
  const FidStore &s = bigStore();
  const auto &ids = identities();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookupKnownPrefix(s, ids[i]));
    i = (i + 7919) % ids.size();
  }
}
BENCHMARK(BM_LookupKnownPrefix);

void BM_FindByPartialHash(benchmark::State &state) {
  const FidStore &s = bigStore();
  for (auto _ : state)
    benchmark::DoNotOptimize(findByPartialHash("abcd", s));
}
BENCHMARK(BM_FindByPartialHash)->Unit(benchmark::kMillisecond);

void BM_BePut(benchmark::State &state) {
  const FidStore &s = bigStore();
  size_t bytes = 0;
  for (auto _ : state) {
    // The buffer is allocated and freed inside the loop, so both count towards the encoding time.
    Bytes out = beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); });
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_BePut)->Unit(benchmark::kMillisecond);

void BM_BeGet(benchmark::State &state) {
  const FidStore &s = bigStore();
  Bytes in = beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); });
  for (auto _ : state) {
    auto back = runBe(in, [](BeReader &r) { return getFidStoreBinary(r); });
    // The test of back comes first so that a failed decode is not dereferenced. The full
    // comparison is timed along with the decoding.
    if (!back || *back != s)
      state.SkipWithError("round trip differs");
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.SetBytesProcessed(static_cast<int64_t>(in.size() * state.iterations()));
}
BENCHMARK(BM_BeGet)->Unit(benchmark::kMillisecond);

void BM_LePoke(benchmark::State &state) {
  const FidStore &s = bigStore();
  size_t bytes = 0;
  for (auto _ : state) {
    Bytes out = leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_LePoke)->Unit(benchmark::kMillisecond);

void BM_LePeek(benchmark::State &state) {
  const FidStore &s = bigStore();
  Bytes in = leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
  for (auto _ : state) {
    auto back = leDecode(in, [](LeReader &r) { return peekFidStore(r); });
    if (!back || *back != s)
      state.SkipWithError("round trip differs");
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.SetBytesProcessed(static_cast<int64_t>(in.size() * state.iterations()));
}
BENCHMARK(BM_LePeek)->Unit(benchmark::kMillisecond);

// Decoding alone (no comparison with the original), with the heap the
// decoded registry holds.
template <class Decode> void pureRead(benchmark::State &state, const Bytes &in, Decode decode) {
  size_t heap = 0;
  int64_t size = 0;
  for (auto _ : state) {
    size_t before = heapInUse();
    auto back = decode(in);
    heap = heapInUse() - before;
    if (!back)
      state.SkipWithError("decoding failed");
    else
      size = back->_fs_size;
    // Keeps the decoded store from being optimised away as unused.
    benchmark::DoNotOptimize(back);
    state.PauseTiming();  // freeing is not part of reading
    // Needs a decode that returns something with reset(), which is why the callers wrap their
    // result in std::optional.
    back.reset();
    state.ResumeTiming();
  }
  // Divides by the count the decoded store itself reports, not by kIdentities.
  state.counters["heap_per_id"] = static_cast<double>(heap) / static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(in.size() * state.iterations()));
}

void BM_BeGetOnly(benchmark::State &state) {
  Bytes in = beEncode([&](BeWriter &w) { putFidStoreBinary(w, bigStore()); });
  pureRead(state, in, [](const Bytes &b) {
    auto r = runBe(b, [](BeReader &rr) { return getFidStoreBinary(rr); });
    // Moves the store into the optional, so that no second copy adds to the timing or the heap
    // figure.
    return r ? std::optional<FidStore>(std::move(*r)) : std::nullopt;
  });
}
BENCHMARK(BM_BeGetOnly)->Unit(benchmark::kMillisecond);

void BM_LePeekOnly(benchmark::State &state) {
  Bytes in = leEncode([&](LeWriter &w) { pokeFidStore(w, bigStore()); });
  pureRead(state, in, [](const Bytes &b) {
    auto r = leDecode(b, [](LeReader &rr) { return peekFidStore(rr); });
    return r ? std::optional<FidStore>(std::move(*r)) : std::nullopt;
  });
}
BENCHMARK(BM_LePeekOnly)->Unit(benchmark::kMillisecond);

// Encoding and decoding back, as a cache save and load do.
void BM_BeRoundTrip(benchmark::State &state) {
  const FidStore &s = bigStore();
  for (auto _ : state) {
    Bytes out = beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); });
    auto back = runBe(out, [](BeReader &r) { return getFidStoreBinary(r); });
    // Compares only the counts, which costs almost nothing, so the time is that of encoding,
    // decoding and freeing both results.
    if (!back || back->_fs_size != s._fs_size)
      state.SkipWithError("round trip differs");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_BeRoundTrip)->Unit(benchmark::kMillisecond);

void BM_LeRoundTrip(benchmark::State &state) {
  const FidStore &s = bigStore();
  for (auto _ : state) {
    Bytes out = leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
    auto back = leDecode(out, [](LeReader &r) { return peekFidStore(r); });
    if (!back || back->_fs_size != s._fs_size)
      state.SkipWithError("round trip differs");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_LeRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace gvm
