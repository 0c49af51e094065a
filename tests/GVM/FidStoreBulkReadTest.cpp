// SPDX-License-Identifier: GPL-3.0-or-later
// The readers file a whole key table at once and size the identities from
// the input left; these cases are where that could part from filing the
// entries one by one in the order read.
#include "GVM/FidStore.hpp"

#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace gvm {
namespace {

using Entries = std::vector<std::pair<Bytes, FidIndex>>;

// Enough keys of one length that the table outgrows one filing stretch.
constexpr size_t kMany = 5000;

Bytes key3(size_t k) {
  uint32_t v = static_cast<uint32_t>(k * 37 + 5);
  return Bytes{static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

Entries ascending() {
  Entries out;
  for (size_t k = 0; k < kMany; ++k)
    out.emplace_back(key3(k), static_cast<FidIndex>(k + 1));
  return out;
}

FileId identity(FidIndex i) {
  Bytes d(20, '\0');
  for (size_t b = 0; b < 8; ++b)
    d[b] = static_cast<char>(static_cast<uint64_t>(i) >> (8 * b));
  return FileId{i & 0xFFFF, d};
}

Bytes beOf(const Entries &keys, const std::vector<FidIndex> &ids, int64_t size) {
  return beEncode([&](BeWriter &w) {
    w.putCount(keys.size());
    for (const auto &[key, i] : keys) {
      w.putBytes(key);
      w.putInt64(i);
    }
    w.putCount(ids.size());
    for (FidIndex i : ids) {
      w.putInt64(i);
      putFileId(w, identity(i));
    }
    w.putInt64(size);
  });
}

Bytes leOf(const Entries &keys, const std::vector<FidIndex> &ids, int64_t size) {
  return leEncode([&](LeWriter &w) {
    w.putMarker();
    w.putCount(keys.size());
    for (const auto &[key, i] : keys) {
      w.putBytes(key);
      w.putInt64(i);
    }
    w.putMarker();
    w.putCount(ids.size());
    for (FidIndex i : ids) {
      w.putInt64(i);
      pokeFileId(w, identity(i));
    }
    w.putInt64(size);
  });
}

// What filing every entry in the order read gives.
FidStore oneByOne(const Entries &keys, const std::vector<FidIndex> &ids, int64_t size) {
  FidStore s;
  for (const auto &[key, i] : keys)
    s._fs_by_short.assign(key, i);
  for (FidIndex i : ids)
    s._fs_idx.assign(i, identity(i));
  s._fs_size = size;
  return s;
}

std::vector<FidIndex> dense(FidIndex n) {
  std::vector<FidIndex> out;
  for (FidIndex i = 1; i <= n; ++i)
    out.push_back(i);
  return out;
}

TEST(FidStoreBulkRead, KeysAsIfFiledInTheOrderRead) {
  struct Case {
    const char *name;
    Entries keys;
  };
  std::vector<Case> cases;
  cases.push_back({"ascending", ascending()});
  {
    Entries e = ascending();
    std::reverse(e.begin() + kMany / 2 - 100, e.begin() + kMany / 2 + 100);
    cases.push_back({"ascending, then a disorder in the middle", e});
  }
  {
    // Equal keys at the start, in the middle and at the end, next to each
    // other and far apart: the later index wins.
    Entries e = ascending();
    e.insert(e.begin() + 1, {key3(0), 900001});
    e.insert(e.begin() + kMany / 2, {key3(kMany / 2 + 7), 900002});
    e.emplace_back(key3(3), 900003);
    e.emplace_back(key3(kMany - 1), 900004);
    e.emplace_back(key3(kMany - 1), 900005);
    cases.push_back({"equal keys", e});
  }
  {
    // Every table length and the odd keys, mixed with a full table.
    Entries e = ascending();
    for (size_t n = 0; n <= 22; ++n)
      e.emplace_back(Bytes(n, static_cast<char>(0xF0)), static_cast<FidIndex>(700000 + n));
    cases.push_back({"every key length", e});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &bytes : {beOf(c.keys, dense(3), 3), leOf(c.keys, dense(3), 3)}) {
      FidStore expected = oneByOne(c.keys, dense(3), 3);
      FidStore got = bytes[0] == '\x0A'
                         ? *leDecode(bytes, [](LeReader &r) { return peekFidStore(r); })
                         : *runBe(bytes, [](BeReader &r) { return getFidStoreBinary(r); });
      EXPECT_EQ(got._fs_by_short.toMap(), expected._fs_by_short.toMap());
      ASSERT_EQ(got, expected);
      for (const auto &[key, i] : expected._fs_by_short.toMap())
        ASSERT_EQ(got._fs_by_short.find(key), i);
      EXPECT_FALSE(got._fs_by_short.find(Bytes{'\xFF', '\xFF', '\xFF'}));
      // The decoded tables take further keys like any other.
      for (size_t k = kMany; k < kMany + 3000; ++k)
        got._fs_by_short.assign(key3(k), static_cast<FidIndex>(k));
      expected._fs_by_short.assign(key3(0), 5);
      got._fs_by_short.assign(key3(0), 5);
      for (size_t k = 0; k < kMany + 3000; k += 97)
        EXPECT_EQ(got._fs_by_short.find(key3(k)),
                  k < kMany ? expected._fs_by_short.find(key3(k))
                            : std::optional<FidIndex>(static_cast<FidIndex>(k)));
    }
  }
}

TEST(FidStoreBulkRead, IdentitiesDenseThenDamaged) {
  struct Case {
    const char *name;
    std::vector<FidIndex> ids;
  };
  auto with = [](std::vector<FidIndex> base, std::vector<FidIndex> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  std::vector<Case> cases = {
      {"dense", dense(kMany)},
      {"dense, then a gap", with(dense(kMany), {kMany + 5, kMany + 6})},
      {"dense, then the gap filled late", with(dense(kMany), {kMany + 2, kMany + 3, kMany + 1})},
      {"dense, then an index again and odd ones",
       with(dense(kMany), {7, 0, -4, FidIndex{1} << 40})},
      {"descending",
       [] {
         auto d = dense(kMany);
         std::reverse(d.begin(), d.end());
         return d;
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Entries keys = ascending();
    FidStore expected = oneByOne(keys, c.ids, kMany);
    auto be = runBe(beOf(keys, c.ids, kMany), [](BeReader &r) { return getFidStoreBinary(r); });
    auto le = leDecode(leOf(keys, c.ids, kMany), [](LeReader &r) { return peekFidStore(r); });
    ASSERT_TRUE(be && le);
    EXPECT_EQ(be->_fs_idx.toMap(), expected._fs_idx.toMap());
    EXPECT_EQ(*be, expected);
    EXPECT_EQ(*le, expected);
  }
  // Ascending and dense, as the writers make it, re-encodes to the very bytes.
  Bytes written = beOf(ascending(), dense(kMany), kMany);
  auto back = runBe(written, [](BeReader &r) { return getFidStoreBinary(r); });
  ASSERT_TRUE(back);
  EXPECT_EQ(beEncode([&](BeWriter &w) { putFidStoreBinary(w, *back); }), written);
  Bytes writtenLe = leOf(ascending(), dense(kMany), kMany);
  auto backLe = leDecode(writtenLe, [](LeReader &r) { return peekFidStore(r); });
  ASSERT_TRUE(backLe);
  EXPECT_EQ(leEncode([&](LeWriter &w) { pokeFidStore(w, *backLe); }), writtenLe);
}

TEST(FidStoreBulkRead, IdentityCountIsNoMeasureOfMemory) {
  // A huge identity count over two entries: room is made for what the
  // input holds, and the read fails where the input ends.
  for (int64_t count : {int64_t{1} << 60, int64_t{-1}, INT64_MAX}) {
    SCOPED_TRACE(count);
    Bytes be = beOf({}, {}, 0);
    be.resize(be.size() - 16);
    be += beEncode([&](BeWriter &w) {
      w.putInt64(count);
      for (FidIndex i : {1, 2}) {
        w.putInt64(i);
        putFileId(w, identity(i));
      }
    });
    auto rb = runBe(be, [](BeReader &r) { return getFidStoreBinary(r); });
    ASSERT_FALSE(rb);
    EXPECT_EQ(rb.error().message, "not enough bytes");
    EXPECT_EQ(rb.error().offset, static_cast<int64_t>(be.size()));

    if (count < 0)
      continue;
    Bytes le = leOf({}, dense(2), 0);
    std::memcpy(le.data() + 12 + 4, &count, 8);
    auto rl = leDecode(le, [](LeReader &r) { return peekFidStore(r); });
    ASSERT_FALSE(rl);
    EXPECT_TRUE(rl.error().peekExMessage.starts_with("Attempted to read too many bytes"))
        << rl.error().peekExMessage;
  }
}

// A large registry is read in parts side by side (the keys beside chunks of
// the identities) where its identities are 1..n in order: the same store,
// or the same failure at the same place, as reading in order.
TEST(FidStoreBulkRead, SplitReadingReadsAlike) {
  struct Outcome {
    std::optional<FidStore> store;
    std::string failure;
  };
  auto read = [](const Bytes &bytes, bool le, size_t splitFrom) {
    size_t before = splitReadingFrom();
    setSplitReadingFrom(splitFrom);
    Outcome o;
    if (le) {
      auto r = leDecode(bytes, [](LeReader &rd) { return peekFidStore(rd); });
      if (r)
        o.store = std::move(*r);
      else
        o.failure = r.error().peekExMessage;
    } else {
      auto r = runBe(bytes, [](BeReader &rd) { return getFidStoreBinary(rd); });
      if (r)
        o.store = std::move(*r);
      else
        o.failure = r.error().message + " at " + std::to_string(r.error().offset);
    }
    setSplitReadingFrom(before);
    return o;
  };
  auto expectAlike = [&](const Bytes &bytes, bool le, const std::string &what) {
    Outcome inOrder = read(bytes, le, SIZE_MAX), split = read(bytes, le, 0);
    ASSERT_EQ(split.failure, inOrder.failure) << what;
    ASSERT_EQ(split.store.has_value(), inOrder.store.has_value()) << what;
    if (inOrder.store) {
      EXPECT_EQ(*split.store, *inOrder.store) << what;
      EXPECT_EQ(split.store->_fs_size, inOrder.store->_fs_size) << what;
      EXPECT_EQ(split.store->_fs_idx.toMap(), inOrder.store->_fs_idx.toMap()) << what;
    }
  };
  std::mt19937 rng(5);
  const std::vector<FidIndex> idCases[] = {dense(kMany), {}, dense(1), [] {
                                             auto d = dense(kMany);
                                             std::swap(d[10], d[11]);
                                             return d;
                                           }()};
  for (const auto &ids : idCases)
    for (bool le : {false, true}) {
      const Bytes bytes = le ? leOf(ascending(), ids, 77) : beOf(ascending(), ids, 77);
      expectAlike(bytes, le, "whole");
      for (size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 20 + 1)
        expectAlike(bytes.substr(0, cut), le, "cut at " + std::to_string(cut));
      expectAlike(bytes.substr(0, bytes.size() - 1), le, "last byte cut");
      for (int k = 0; k < 20; ++k) {
        Bytes damaged = bytes;
        size_t at = rng() % bytes.size();
        damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
        expectAlike(damaged, le, "flip at " + std::to_string(at));
      }
    }
}

// The split read's parts hand back what they have read where the input's
// source lets them (an AddressSanitizer build reports a read of a byte
// handed back): the store is the one read in order, and a split read that
// fails after handing back gives up rather than read the input again.
TEST(FidStoreBulkRead, SplitReadHandsBackOnlyWhatItIsDoneWith) {
  constexpr size_t kKeys = 40000;
  Entries keys;
  for (size_t k = 0; k < kKeys; ++k)
    keys.emplace_back(key3(k), static_cast<FidIndex>(k + 1));
  // Reads `bytes` with the split reading on, over a copy of its own whose
  // bytes may go back when `handBack`.
  auto read = [](const Bytes &bytes, bool le, size_t splitFrom, bool handBack, bool &handedBack) {
    size_t before = splitReadingFrom();
    setSplitReadingFrom(splitFrom);
    Bytes copy = bytes;
    ReadyPrefix source(copy.size());
    source.publish(copy.size());
    if (handBack)
      source.allowHandBack();
    std::string outcome;
    try {
      FidStore store;
      if (le) {
        LeReader r(copy, source);
        store = peekFidStore(r);
        outcome = "ended at " + std::to_string(r.offset());
      } else {
        BeReader r(copy, source);
        store = getFidStoreBinary(r);
        outcome = "ended at " + std::to_string(r.offset());
      }
      outcome += ", size " + std::to_string(store._fs_size) + ", " +
                 std::to_string(store._fs_idx.size()) + " identities";
      store._fs_idx.forEachAscending([&](FidIndex i, const FileId &f) {
        outcome += " " + std::to_string(i) + ":" + std::to_string(f.size) + ":" + Bytes(f.digest);
      });
      for (const auto &[key, i] : store._fs_by_short.ascending())
        outcome += " " + Bytes(key) + "=" + std::to_string(i);
    } catch (const DecodeError &e) {
      outcome = e.message + " at " + std::to_string(e.offset);
    } catch (const PeekException &e) {
      outcome = e.peekExMessage;
    } catch (const InputHandedBack &) {
      outcome = "handed back";
    }
    handedBack = source.handedBack();
    setSplitReadingFrom(before);
    return outcome;
  };
  std::mt19937 rng(9);
  for (bool le : {false, true}) {
    const Bytes bytes = le ? leOf(keys, dense(kKeys), 77) : beOf(keys, dense(kKeys), 77);
    std::vector<std::pair<std::string, Bytes>> cases{{"whole", bytes}};
    for (size_t cut : {bytes.size() / 3, bytes.size() * 2 / 3, bytes.size() - 1})
      cases.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
    for (int k = 0; k < 8; ++k) {
      Bytes damaged = bytes;
      size_t at = rng() % bytes.size();
      damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
      cases.emplace_back("flip at " + std::to_string(at), damaged);
    }
    for (const auto &[what, input] : cases) {
      bool unused = false, handedBack = false;
      std::string inOrder = read(input, le, SIZE_MAX, false, unused);
      std::string split = read(input, le, 0, true, handedBack);
      if (what == "whole") {
        EXPECT_TRUE(handedBack) << le;
      }
      if (split == "handed back") {
        EXPECT_TRUE(handedBack) << what;
        continue;
      }
      EXPECT_EQ(split, inOrder) << what << (le ? " (le)" : " (be)");
    }
  }
}

} // namespace
} // namespace gvm
