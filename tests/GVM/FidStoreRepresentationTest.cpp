// SPDX-License-Identifier: GPL-3.0-or-later
// The registry's maps are hash tables and a vector underneath, but must
// behave exactly as ordered maps: checked here against std::map models and
// with the odd contents only a decoded registry holds.
#include "GVM/FidStore.hpp"
#include "GVM/Show.hpp"

#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <random>

namespace gvm {
namespace {

Bytes be(const FidStore &s) {
  return beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); });
}
Bytes le(const FidStore &s) {
  return leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
}
Bytes beInt(int64_t v) {
  return beEncode([&](BeWriter &w) { w.putInt64(v); });
}
std::string showStore(const FidStore &s) {
  std::string out;
  showsPrecFidStore(out, 0, s);
  return out;
}
std::string fatalMessage(auto &&body) {
  try {
    body();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "(no fatal stop)";
}

FileId fidOf(int64_t size, char fill) { return FileId{size, Bytes(20, fill)}; }

// ---------------------------------------------------------------- keys

TEST(FidStoreKeys, BehaveAsAnOrderedMap) {
  // Lengths 0..24 cover both the tables and the map for odd keys; a small
  // alphabet gives many repeats, equal heads and prefixes.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    KeyMap keys;
    std::map<Bytes, FidIndex> model;
    int alphabet = 2 + round % 3;
    for (int step = 0; step < 400; ++step) {
      size_t n = round % 2 == 0 ? rng() % 25 : rng() % 4;
      Bytes k;
      for (size_t j = 0; j < n; ++j)
        k += "\x00\x7f\x80\xff"[rng() % alphabet];
      auto i = static_cast<FidIndex>(rng() % 1000) - 500;
      keys.assign(k, i);
      model[k] = i;
    }
    ASSERT_EQ(keys.size(), model.size());
    ASSERT_EQ(keys.toMap(), model);
    std::vector<std::pair<std::string_view, FidIndex>> ordered(model.begin(), model.end());
    ASSERT_EQ(keys.ascending(), ordered);
    size_t keyBytes = 0;
    for (const auto &[k, i] : model) {
      ASSERT_EQ(keys.find(k), i) << test::spacedHex(k);
      keyBytes += k.size();
    }
    EXPECT_EQ(keys.keyBytes(), keyBytes);
    for (Bytes absent : {Bytes("\x01"), Bytes(21, '\x01'), Bytes(3, '\x02')})
      EXPECT_EQ(keys.find(absent), std::nullopt);
  }
}

TEST(FidStoreKeys, EqualWhateverTheOrderOfInsertion) {
  std::vector<std::pair<Bytes, FidIndex>> entries;
  for (int k = 0; k < 3000; ++k) // thousands of keys in one table: it grows
    entries.emplace_back(Bytes{static_cast<char>(k >> 8), static_cast<char>(k)}, k);
  entries.emplace_back("", 7);
  entries.emplace_back(Bytes(21, 'x'), 8);
  KeyMap forward, backward;
  for (const auto &[k, i] : entries)
    forward.assign(k, i);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    backward.assign(it->first, it->second);
  EXPECT_EQ(forward, backward);

  KeyMap otherIndex = backward;
  otherIndex.assign(entries[1234].first, -1);
  EXPECT_NE(forward, otherIndex);
  KeyMap oneMore = backward;
  oneMore.assign(Bytes(5, 'q'), 1);
  EXPECT_NE(forward, oneMore);
  KeyMap otherOdd = backward;
  otherOdd.assign("", 6);
  EXPECT_NE(forward, otherOdd);
}

// ---------------------------------------------------------------- identities

TEST(FidStoreIdentities, BehaveAsAnOrderedMap) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    IdentityMap ids;
    std::map<FidIndex, FileId> model;
    for (int step = 0; step < 300; ++step) {
      // Mostly near the run's end, so the run grows and gaps fill; some
      // far out, at 0 and below.
      FidIndex i = rng() % 10 == 0 ? static_cast<FidIndex>(rng() % 2000) - 1000
                                   : static_cast<FidIndex>(rng() % 60) - 2;
      FileId f = fidOf(step, static_cast<char>(step));
      ids.assign(i, f);
      model[i] = f;
    }
    ASSERT_EQ(ids.size(), model.size());
    ASSERT_EQ(ids.toMap(), model);
    for (FidIndex i = -1001; i < 1001; ++i) {
      auto it = model.find(i);
      const FileId *f = ids.find(i);
      ASSERT_EQ(f != nullptr, it != model.end()) << i;
      if (f) {
        ASSERT_EQ(*f, it->second) << i;
      }
    }
    // One content, one representation: rebuilt from the model in another
    // order, the map compares equal.
    IdentityMap rebuilt;
    for (auto it = model.rbegin(); it != model.rend(); ++it)
      rebuilt.assign(it->first, it->second);
    EXPECT_EQ(rebuilt, ids);
  }
}

// ---------------------------------------------------------------- decoded registries

// Identities at 5, 4, 2, 1, -2, 0 and 2^40 (read in that order), a gap at 3,
// _fs_size 2; keys that point at the gap and beyond every identity.
struct FidStoreDecoded : ::testing::Test {
  FileId f1 = fidOf(1, '\x11'), f2 = fidOf(2, '\x22'), f4 = fidOf(4, '\x44'),
         f5 = fidOf(5, '\x55'), fm2 = fidOf(6, '\x66'), f0 = fidOf(7, '\x77'),
         ffar = fidOf(8, '\x88');
  FidStore s = [&] {
    Bytes in = beInt(4) + beInt(1) + "\x11" + beInt(1) + beInt(1) + "\x22" + beInt(2) + beInt(1) +
               "\x33" + beInt(3) + beInt(1) + "\x99" + beInt(99) + beInt(7);
    for (const auto &[i, f] : std::vector<std::pair<FidIndex, FileId>>{
             {5, f5}, {4, f4}, {2, f2}, {1, f1}, {-2, fm2}, {0, f0}, {FidIndex{1} << 40, ffar}})
      in += beInt(i) + beEncode([&](BeWriter &w) { putFileId(w, f); });
    in += beInt(2);
    auto r = runBe(in, [](BeReader &rr) { return getFidStoreBinary(rr); });
    EXPECT_TRUE(r);
    return *r;
  }();
};

TEST_F(FidStoreDecoded, LookupsSeeEveryIndexAndNoneInTheGap) {
  EXPECT_EQ(lookupFidIndex(s, -2), fm2);
  EXPECT_EQ(lookupFidIndex(s, 0), f0);
  EXPECT_EQ(lookupFidIndex(s, 5), f5);
  EXPECT_EQ(lookupFidIndex(s, FidIndex{1} << 40), ffar);
  EXPECT_EQ(fatalMessage([&] { lookupFidIndex(s, 3); }), "Nothing: Unknown FidIndex 3");
  EXPECT_EQ(fatalMessage([&] { lookupFidIndex(s, 6); }), "Nothing: Unknown FidIndex 6");
  EXPECT_EQ(lookupDigest(s, f2.digest), std::pair(f2, FidIndex{2}));
  EXPECT_EQ(lookupDigest(s, Bytes(20, '\x33')), std::nullopt); // its key's index is the gap
  EXPECT_EQ(findByPartialHash("", s), (std::vector<FileId>{fm2, f0, f1, f2, f4, f5, ffar}));
  EXPECT_EQ(showStore(s),
            "FidStore {_fs_by_short = fromList [(\"\\DC1\",1),(\"\\\"\",2),(\"3\",3),(\"\\153\",99)"
            "], _fs_idx = fromList [(-2,FileId(6, \"6666666666666666666666666666666666666666\")),"
            "(0,FileId(7, \"7777777777777777777777777777777777777777\")),"
            "(1,FileId(1, \"1111111111111111111111111111111111111111\")),"
            "(2,FileId(2, \"2222222222222222222222222222222222222222\")),"
            "(4,FileId(4, \"4444444444444444444444444444444444444444\")),"
            "(5,FileId(5, \"5555555555555555555555555555555555555555\")),"
            "(1099511627776,FileId(8, \"8888888888888888888888888888888888888888\"))], "
            "_fs_size = 2}");
  auto back = leDecode(le(s), [](LeReader &r) { return peekFidStore(r); });
  EXPECT_EQ(back, s);
  EXPECT_EQ(le(*back), le(s));
}

TEST_F(FidStoreDecoded, InsertionFillsTheGapAndOverwritesAsTheOrderedMapDid) {
  FileId g = fidOf(30, '\x3a');
  insertFileId(s, g); // index _fs_size + 1 = 3: the gap
  EXPECT_EQ(s._fs_size, 3);
  EXPECT_EQ(lookupFidIndex(s, 3), g);
  EXPECT_EQ(lookupFidIndex(s, 4), f4);
  EXPECT_EQ(findByPartialHash("", s), (std::vector<FileId>{fm2, f0, f1, f2, g, f4, f5, ffar}));
  EXPECT_EQ(lookupKnownPrefix(s, g), Bytes("\x3a"));

  // _fs_size 3 again: the next identity replaces the one under 4.
  FileId h = fidOf(40, '\x4a');
  insertFileId(s, h);
  EXPECT_EQ(lookupFidIndex(s, 4), h);
  EXPECT_EQ(lookupDigest(s, f4.digest), std::nullopt); // its key "D" was never stored

  // The same content built entry by entry in another order is equal.
  FidStore same;
  for (auto [k, i] : std::vector<std::pair<Bytes, FidIndex>>{
           {"\x4a", 4}, {"\x99", 99}, {"\x3a", 3}, {"\x33", 3}, {"\x22", 2}, {"\x11", 1}})
    same._fs_by_short.assign(k, i);
  for (const auto &[i, f] : std::vector<std::pair<FidIndex, FileId>>{
           {FidIndex{1} << 40, ffar}, {5, f5}, {4, h}, {3, g}, {2, f2}, {1, f1}, {0, f0}, {-2, fm2}})
    same._fs_idx.assign(i, f);
  same._fs_size = 4;
  EXPECT_EQ(same, s);
  EXPECT_EQ(be(same), be(s));
  same._fs_idx.assign(5, h);
  EXPECT_NE(same, s);
}

// Keys of 0 and more than 20 bytes, as a damaged file may hold, with
// identities whose digests are longer than 20 bytes.
TEST(FidStoreOddKeys, LongestFirstAcrossEveryLength) {
  Bytes longDigest = Bytes(22, '\x05') + "\x01\x02\x03";
  FileId longId{1, longDigest};
  FidStore s;
  s._fs_by_short.assign("", 3);
  s._fs_by_short.assign(longDigest.substr(0, 23), 1);
  s._fs_by_short.assign(longDigest.substr(0, 2), 2);
  s._fs_idx.assign(1, longId);
  FileId two{2, Bytes(20, '\x05')}, three{3, Bytes(20, '\x07')};
  s._fs_idx.assign(2, two);
  s._fs_idx.assign(3, three);
  s._fs_size = 3;
  using R = std::optional<std::pair<FileId, FidIndex>>;
  struct Case {
    const char *name;
    Bytes q;
    R expected;
  };
  std::vector<Case> cases = {
      {"the long digest: its 23-byte key", longDigest, R{{longId, 1}}},
      {"21 bytes of it: its key is longer, the 2-byte key's digest too short",
       longDigest.substr(0, 21), std::nullopt},
      {"23 bytes of it: its key", longDigest.substr(0, 23), R{{longId, 1}}},
      {"20 bytes: the 2-byte key", longDigest.substr(0, 20), R{{two, 2}}},
      {"empty: the empty key", "", R{{three, 3}}},
      {"another first byte: the empty key's digest does not begin with it", "\x09", std::nullopt},
      {"the empty key's own digest", Bytes(20, '\x07'), R{{three, 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookupDigest(s, c.q), c.expected);
  }
  EXPECT_EQ(lookupKnownPrefix(s, longId), longDigest.substr(0, 23));

  // Printed and encoded with the empty key first and the long key after its
  // prefixes. (Only the little-endian form holds digests that are not 20
  // bytes long.)
  std::string enq22;
  for (int k = 0; k < 22; ++k)
    enq22 += "\\ENQ";
  std::string shown = showStore(s);
  EXPECT_TRUE(shown.starts_with("FidStore {_fs_by_short = fromList [(\"\",3),(\"\\ENQ\\ENQ\",2),(\"" +
                                enq22 + "\\SOH\",1)]"))
      << shown;
  EXPECT_EQ(leDecode(le(s), [](LeReader &r) { return peekFidStore(r); }), s);
  EXPECT_EQ(sizeFidStore(s), le(s).size());
}

TEST(FidStoreOddKeys, LaterOfEqualKeysWinsOnEitherRead) {
  // Per key length class: the empty key, a 20-byte key, a 30-byte key.
  for (Bytes key : {Bytes(), Bytes(20, '\xab'), Bytes(30, '\xab')}) {
    SCOPED_TRACE(key.size());
    Bytes beIn = beInt(3) + beInt(static_cast<int64_t>(key.size())) + key + beInt(1) +
                 beInt(1) + "z" + beInt(5) + beInt(static_cast<int64_t>(key.size())) + key +
                 beInt(2) + beInt(0) + beInt(0);
    auto fromBe = runBe(beIn, [](BeReader &r) { return getFidStoreBinary(r); });
    Bytes leIn = leEncode([&](LeWriter &w) {
      w.putMarker();
      w.putCount(3);
      w.putBytes(key);
      w.putInt64(1);
      w.putBytes("z");
      w.putInt64(5);
      w.putBytes(key);
      w.putInt64(2);
      w.putMarker();
      w.putCount(0);
      w.putInt64(0);
    });
    auto fromLe = leDecode(leIn, [](LeReader &r) { return peekFidStore(r); });
    std::map<Bytes, FidIndex> expected{{key, 2}, {"z", 5}};
    ASSERT_TRUE(fromBe);
    ASSERT_TRUE(fromLe);
    EXPECT_EQ(fromBe->_fs_by_short.toMap(), expected);
    EXPECT_EQ(fromLe->_fs_by_short.toMap(), expected);
    EXPECT_EQ(*fromBe, *fromLe);
  }
}

// ---------------------------------------------------------------- order

TEST(FidStoreOrder, KeysSharingTheirFirstBytesPrintAndEncodeAscending) {
  // Equal first 8 bytes, so only the rest and the length decide.
  std::vector<Bytes> ascending = {
      Bytes("abcdefg"), Bytes("abcdefg\0", 8), Bytes("abcdefgh"), Bytes("abcdefgh\0", 9),
      Bytes("abcdefgh\x7f"), Bytes("abcdefgh\x80"), Bytes("abcdefgh\x80\x01"),
      Bytes("abcdefgh\xff"), Bytes("abcdefgh\xff") + Bytes(15, 'x'), Bytes("abcdefh"),
      Bytes("\x80"),
  };
  FidStore s;
  for (size_t k = ascending.size(); k-- > 0;)
    s._fs_by_short.assign(ascending[k], static_cast<FidIndex>(k));
  std::string expected = "FidStore {_fs_by_short = fromList [";
  Bytes expectedBe = beInt(static_cast<int64_t>(ascending.size()));
  for (size_t k = 0; k < ascending.size(); ++k) {
    if (k > 0)
      expected += ',';
    expected += '(';
    showsBytes(expected, ascending[k]);
    expected += ',' + std::to_string(k) + ')';
    expectedBe += beInt(static_cast<int64_t>(ascending[k].size())) + ascending[k] +
                  beInt(static_cast<int64_t>(k));
  }
  expected += "], _fs_idx = fromList [], _fs_size = 0}";
  expectedBe += beInt(0) + beInt(0);
  EXPECT_EQ(showStore(s), expected);
  EXPECT_EQ(be(s), expectedBe);
}

TEST(FidStoreOrder, BuiltAndDecodedRegistriesAgreeByteForByte) {
  // Registration order differs from key order and index order is dense:
  // encoding the registry, decoding it and encoding again gives the same
  // bytes, and the decoded registry is equal to the built one.
  std::mt19937_64 rng(3);
  FidStore built;
  for (int k = 0; k < 5000; ++k) {
    Bytes d(20, '\0');
    for (auto &c : d)
      c = static_cast<char>(rng() % 7); // many shared prefixes: keys of several lengths
    insertFileId(built, FileId{k, d});
  }
  Bytes b = be(built), l = le(built);
  auto viaBe = runBe(b, [](BeReader &r) { return getFidStoreBinary(r); });
  auto viaLe = leDecode(l, [](LeReader &r) { return peekFidStore(r); });
  ASSERT_TRUE(viaBe);
  ASSERT_TRUE(viaLe);
  EXPECT_EQ(*viaBe, built);
  EXPECT_EQ(*viaLe, built);
  EXPECT_EQ(be(*viaLe), b);
  EXPECT_EQ(le(*viaBe), l);
  EXPECT_EQ(showStore(*viaBe), showStore(built));
  // The keys as an ordered map print the same way as the registry does.
  std::string fromModel;
  showsMap(
      fromModel, 0, built._fs_by_short.toMap(),
      [](std::string &o, const Bytes &k) { showsBytes(o, k); },
      [](std::string &o, FidIndex i) { showsInt(o, 0, i); });
  EXPECT_TRUE(showStore(built).starts_with("FidStore {_fs_by_short = " + fromModel + ", "));
}

} // namespace
} // namespace gvm
