// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore.hpp"
#include "GVM/Utils.hpp"

#include "support/DamagedRegistry.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <random>

namespace gvm {
namespace {

// An identity whose digest begins with the given bytes, padded to 20 bytes
// with `fill`.
FileId fid(int64_t size, std::string_view leadingHex, char fill = '\x5A') {
  Bytes d = test::bytesOfHex(leadingHex);
  d.resize(20, fill);
  return FileId{size, d};
}

// Registers the identities in list order, which settles both index and key: the first gets index
// 1, and an earlier identity takes the shorter key when prefixes clash.
FidStore storeOf(std::initializer_list<FileId> ids) {
  FidStore s;
  for (const auto &f : ids)
    insertFileId(s, f);
  return s;
}

// Runs the body and hands back the text of its FatalError. Other exceptions pass through, and a
// body that returns normally gives a marker text that equals none of the expected messages, so a
// missing stop fails the comparison.
std::string fatalMessage(auto &&body) {
  try {
    body();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "(no fatal stop)";
}

// Turns the optional key into text, so that a comparison also covers the case of no key. Hex comes
// out in upper case with spaces, as in "77 02".
std::string keyOf(const FidStore &s, const FileId &f) {
  auto k = lookupKnownPrefix(s, f);
  return k ? test::spacedHex(*k) : "absent";
}

// ---------------------------------------------------------------- insertion

TEST(FidStoreInsert, FirstIdentityGetsIndexOneAndOneByteKey) {
  FileId a = fid(3, "ab cd");
  FidStore s = storeOf({a});
  EXPECT_EQ(s._fs_size, 1);
  EXPECT_EQ(s._fs_by_short.toMap(), (std::map<Bytes, FidIndex>{{test::bytesOfHex("ab"), 1}}));
  EXPECT_EQ(s._fs_idx.toMap(), (std::map<FidIndex, FileId>{{1, a}}));
  EXPECT_EQ(keyOf(s, a), "AB");

  // Registering a known identity again must change nothing: no second index, no longer key, and
  // the size stays 1.
  FidStore again = s;
  insertFileId(again, a);
  EXPECT_EQ(again, s);
}

TEST(FidStoreInsert, KeysDependOnOrder) {
  // Both digests begin with 77, so whichever is registered first takes the one-byte key and the
  // other has to grow to two bytes.
  FileId a = fid(1, "77 01"), b = fid(2, "77 02");
  FidStore ab = storeOf({a, b}), ba = storeOf({b, a});
  EXPECT_EQ(keyOf(ab, a), "77");
  EXPECT_EQ(keyOf(ab, b), "77 02");
  EXPECT_EQ(keyOf(ba, b), "77");
  EXPECT_EQ(keyOf(ba, a), "77 01");
  // The byte 77 starts both digests, yet the lookup answers with the identity that holds 77 as its
  // key.
  EXPECT_EQ(lookupFileIdByDigest(ab, test::bytesOfHex("77")), a);
  EXPECT_EQ(lookupFileIdByDigest(ab, test::bytesOfHex("77 02")), b);
  EXPECT_NE(ab, ba);
  EXPECT_EQ(ab, storeOf({a, b}));
}

// Identity k shares k+1 bytes with `target` and differs at the next one, so
// after all of them the target's every shorter prefix is taken.
TEST(FidStoreInsert, KeysGrowUpToTheWholeDigest) {
  Bytes target = test::bytesOfHex("10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23");
  FidStore s;
  std::vector<FileId> ids;
  for (size_t k = 1; k < 20; ++k) {
    Bytes d = target;
    // The loop starts at 1 so that all digests share the first byte 10. With k = 1 the digest is
    // 10 FF 12.. and gets key 10; with k = 2 it is 10 11 FF.. and, 10 being taken, gets key 10 11.
    // FF occurs nowhere in the target.
    d[k] = '\xFF';
    ids.push_back(FileId{static_cast<int64_t>(k), d});
    insertFileId(s, ids.back());
  }
  FileId whole{100, target};
  // Prefixes of 1 to 19 bytes are all held by now, so only the full 20 bytes are left as a key.
  insertFileId(s, whole);
  ids.push_back(whole);
  for (size_t k = 0; k < ids.size(); ++k) {
    SCOPED_TRACE(k);
    auto key = lookupKnownPrefix(s, ids[k]);
    ASSERT_TRUE(key);
    // Here k is the position in ids, counted from 0, so the key has k + 1 bytes and the index is k
    // + 1. The last entry, at position 19, has the whole digest as its key.
    EXPECT_EQ(*key, ids[k].digest.substr(0, k + 1));
    EXPECT_EQ(lookupFileIdIndex(s, ids[k]), static_cast<FidIndex>(k + 1));
    EXPECT_EQ(lookupDigest(s, *key), std::pair(ids[k], static_cast<FidIndex>(k + 1)));
  }
  EXPECT_EQ(s._fs_size, 20);

  // The same digest under another size meets its 20-byte key: a collision.
  FidStore before = s;
  EXPECT_EQ(fatalMessage([&] {
              insertFileId(s, FileId{7, target});
            }),
            "Found a SHA1 collision for FileId(7, \"101112131415161718191a1b1c1d1e1f20212223\")?");
  // The stop must come before any change to the store, or a caught error would leave it half
  // updated.
  EXPECT_EQ(s, before);
}

TEST(FidStoreInsert, IndexesStayDenseUnderRepeats) {
  FidStore s;
  std::vector<FileId> ids = {fid(1, "01"), fid(2, "02"), fid(3, "01 02"), fid(4, "03")};
  // The first round registers four identities; the next two meet only known ones and must use up
  // no index.
  for (int round = 0; round < 3; ++round)
    for (const auto &f : ids)
      insertFileId(s, f);
  EXPECT_EQ(s._fs_size, 4);
  for (FidIndex i = 1; i <= 4; ++i)
    EXPECT_EQ(lookupFidIndex(s, i), ids[static_cast<size_t>(i - 1)]);
  EXPECT_EQ(s._fs_idx.size(), 4u);
  EXPECT_EQ(s._fs_by_short.size(), 4u);
}

TEST(FidStoreInsert, FatalStops) {
  struct Case {
    const char *name;
    FidStore store;
    FileId inserted;
    std::string message;
  };
  // Key AB points to index 7 while no identity is stored at all. Insertion has to fetch identity 7
  // to compare it with the new one, and that fetch is what stops.
  FidStore danglingKey;
  danglingKey._fs_by_short.assign(test::bytesOfHex("ab"), 7);
  // In the second case the search passes key AB, held by another digest, and meets the equal
  // digest at AB 02 with size 2 instead of 9. In the fourth, A9 31 already holds key A9 and the
  // one-byte digest A9 has no longer prefix to try. The message prints that byte in decimal, A9
  // being 169.
  std::vector<Case> cases = {
      {"collision at a one-byte key", storeOf({fid(3, "ab")}), fid(4, "ab"),
       "Found a SHA1 collision for FileId(4, \"ab5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\")?"},
      {"collision behind a longer key", storeOf({fid(1, "ab 01"), fid(2, "ab 02")}),
       fid(9, "ab 02"),
       "Found a SHA1 collision for FileId(9, \"ab025a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\")?"},
      {"empty digest", emptyFidStore(), FileId{0, ""},
       "Exausted hash length while looking for slot matching \"\""},
      {"shorter digest whose prefixes are taken", storeOf({FileId{1, test::bytesOfHex("a9 31")}}),
       FileId{1, test::bytesOfHex("a9")},
       "Exausted hash length while looking for slot matching \"\\169\""},
      {"key without identity", danglingKey, fid(1, "ab"), "Nothing: Unknown FidIndex 7"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    FidStore before = c.store;
    EXPECT_EQ(fatalMessage([&] { insertFileId(c.store, c.inserted); }), c.message);
    EXPECT_EQ(c.store, before);
  }
}

// ---------------------------------------------------------------- lookups

// A (ab cd..) -> key ab, 1; B (ab ef 34..) -> ab ef, 2; C (ab ef 12..) -> ab ef 12, 3.
struct FidStoreAbc : ::testing::Test {
  // The three fills differ, so the bytes after the given ones differ too: B goes on as AB EF 34
  // 02, which a lookup case below relies on.
  FileId a = fid(10, "ab cd", '\x01');
  FileId b = fid(20, "ab ef 34", '\x02');
  FileId c = fid(30, "ab ef 12 77", '\x03');
  // Must stay declared after a, b and c, since members are initialised in the order of their
  // declaration and this one reads all three.
  FidStore s = storeOf({a, b, c});
};

TEST_F(FidStoreAbc, KeysAreTheShortestFreePrefixes) {
  EXPECT_EQ(s._fs_by_short.toMap(), (std::map<Bytes, FidIndex>{{test::bytesOfHex("ab"), 1},
                                                       {test::bytesOfHex("ab ef"), 2},
                                                       {test::bytesOfHex("ab ef 12"), 3}}));
}

TEST_F(FidStoreAbc, LookupDigest) {
  using R = std::optional<std::pair<FileId, FidIndex>>;
  // Only the last byte differs from A's digest, 09 for 01. The query still reaches A through key
  // AB, so the whole digest has to be compared before answering.
  Bytes aOther(a.digest);
  aOther[19] = '\x09';
  struct Case {
    const char *name;
    Bytes q;
    R expected;
  };
  // A query matches when some key is a prefix of it and that key's identity has a digest beginning
  // with the whole query. AB EF 12 78 leads through its three keys to C, B and A, and none of
  // their digests begins that way. A query of 21 bytes is longer than any digest here, and no key
  // is empty, so both give nothing.
  std::vector<Case> cases = {
      {"A's digest", Bytes(a.digest), R{{a, 1}}},
      {"B's digest", Bytes(b.digest), R{{b, 2}}},
      {"C's digest, found before B's key", Bytes(c.digest), R{{c, 3}}},
      {"key ab ef", test::bytesOfHex("ab ef"), R{{b, 2}}},
      {"key ab", test::bytesOfHex("ab"), R{{a, 1}}},
      {"key ab ef 12", test::bytesOfHex("ab ef 12"), R{{c, 3}}},
      {"no digest begins ab ef 99", test::bytesOfHex("ab ef 99"), std::nullopt},
      {"C's key and C's next byte", test::bytesOfHex("ab ef 12 77"), R{{c, 3}}},
      {"C's key and another byte", test::bytesOfHex("ab ef 12 78"), std::nullopt},
      {"a digest under A's key that is not A's", aOther, std::nullopt},
      {"empty", "", std::nullopt},
      {"21 bytes", Bytes(a.digest) + "\x01", std::nullopt},
      {"a prefix of B beyond its key", test::bytesOfHex("ab ef 34 02"), R{{b, 2}}},
      {"a prefix of A beyond its key", test::bytesOfHex("ab cd 01"), R{{a, 1}}},
      {"other first byte", test::bytesOfHex("ac"), std::nullopt},
  };
  // Inside the loop c is the table row and hides the fixture's identity c, which the table above
  // still uses.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookupDigest(s, c.q), c.expected);
    EXPECT_EQ(lookupIndexByDigest(s, c.q),
              c.expected ? std::optional(c.expected->second) : std::nullopt);
  }
  EXPECT_EQ(lookupDigest(emptyFidStore(), a.digest), std::nullopt);
  EXPECT_EQ(lookupDigest(emptyFidStore(), ""), std::nullopt);
}

TEST_F(FidStoreAbc, SizesPlayNoPartInLookupDigestButInKnownPrefix) {
  // Same digest as A but another size. Digest and index lookups ignore the size and find A, while
  // the known-prefix lookup compares the whole identity and finds nothing.
  FileId otherSize{99, a.digest};
  EXPECT_EQ(lookupDigest(s, otherSize.digest), std::pair(a, FidIndex{1}));
  EXPECT_EQ(lookupFileIdIndex(s, otherSize), 1);
  EXPECT_EQ(lookupKnownPrefix(s, otherSize), std::nullopt);
  EXPECT_EQ(keyOf(s, c), "AB EF 12");
  FileId never = fid(1, "cd");
  EXPECT_EQ(lookupKnownPrefix(s, never), std::nullopt);
  // An unregistered digest is a fatal stop here, not an empty result as in the other two lookups.
  EXPECT_EQ(fatalMessage([&] { lookupFileIdIndex(s, never); }),
            "Nothing: Unknown FileId FileId(1, \"cd5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\")");
}

TEST_F(FidStoreAbc, LookupFidIndex) {
  EXPECT_EQ(lookupFidIndex(s, 1), a);
  EXPECT_EQ(lookupFidIndex(s, 2), b);
  EXPECT_EQ(lookupFidIndex(s, 3), c);
  // Valid indexes run from 1 to 3, so these are the one just below, the one just above and a
  // negative one.
  for (FidIndex i : {0, 4, -5})
    EXPECT_EQ(fatalMessage([&] { lookupFidIndex(s, i); }),
              "Nothing: Unknown FidIndex " + std::to_string(i));
}

TEST_F(FidStoreAbc, KeyWithoutIdentityIsPassedOver) {
  FidStore damaged = s;
  // Only the identity goes; key AB EF 12 stays and now points to nothing.
  damaged._fs_idx = test::without(damaged._fs_idx, 3);
  EXPECT_EQ(lookupDigest(damaged, c.digest), std::nullopt); // B's key: not C's digest
  EXPECT_EQ(lookupDigest(damaged, test::bytesOfHex("ab ef 12")), std::nullopt);
  EXPECT_EQ(lookupDigest(damaged, test::bytesOfHex("ab ef")), std::pair(b, FidIndex{2}));
  damaged._fs_idx = test::without(damaged._fs_idx, 2);
  // Key AB EF dangles now too, so the search falls back to key AB. A's digest goes on with CD, not
  // EF, and is refused.
  EXPECT_EQ(lookupDigest(damaged, test::bytesOfHex("ab ef")), std::nullopt);
  EXPECT_EQ(lookupDigest(damaged, test::bytesOfHex("ab")), std::pair(a, FidIndex{1}));
  EXPECT_EQ(lookupKnownPrefix(damaged, b), std::nullopt);
  EXPECT_EQ(fatalMessage([&] { lookupFidIndex(damaged, 3); }), "Nothing: Unknown FidIndex 3");
}

TEST_F(FidStoreAbc, FindByPartialHash) {
  struct Case {
    std::string text;
    std::vector<FileId> expected;
  };
  // The text is compared with the start of each digest's lower-case hex, so an odd count of digits
  // such as "abe" works, while capitals and spaces match nothing. The padded "abcd" has 41 digits,
  // one more than a digest, and "b" occurs in the digests but does not start them.
  std::vector<Case> cases = {
      {"", {a, b, c}},
      {"ab", {a, b, c}},
      {"abef", {b, c}},
      {"abe", {b, c}},
      {"abef12", {c}},
      {"ABEF", {}},
      {"ab ef", {}},
      {"abcd" + std::string(37, '0'), {}},
      {hexOfBytes(a.digest), {a}},
      {"abcd01", {a}},
      {"b", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(findByPartialHash(c.text, s), c.expected);
  }
}

// The lookup, written the plain way: every prefix of q, longest first.
std::optional<std::pair<FileId, FidIndex>> lookupDigestByProbes(const FidStore &s, const Bytes &q) {
  // Counts from the full length down to 0: for two bytes, n is 2, 1, 0. The empty prefix counts as
  // well, because the damage below can assign an empty key.
  for (size_t n = q.size() + 1; n-- > 0;) {
    auto k = s._fs_by_short.find(q.substr(0, n));
    if (!k)
      continue;
    const FileId *f = s._fs_idx.find(*k);
    if (!f)
      continue;
    // The substring ends with the digest, so a query longer than the digest cannot equal it. On a
    // mismatch the search goes on with shorter prefixes.
    if (f->digest.substr(0, q.size()) == q && q.size() <= f->digest.size())
      return std::pair(*f, *k);
  }
  return std::nullopt;
}

TEST(FidStoreLookup, AgreesWithProbingEveryPrefixOnArbitraryRegistries) {
  // The fixed seed gives the same registries on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  int hits = 0, misses = 0;
  auto byte = [&](int alphabet) {
    // Picks among the first `alphabet` bytes of the literal, at most five. So few values make
    // shared prefixes frequent, and the bytes from 80 up would expose signed comparisons.
    return static_cast<char>("\x00\x01\x7f\x80\xff"[rng() % alphabet]);
  };
  auto bytes = [&](size_t n, int alphabet) {
    Bytes b;
    for (size_t i = 0; i < n; ++i)
      b += byte(alphabet);
    return b;
  };
  for (int round = 0; round < 300; ++round) {
    int alphabet = 2 + static_cast<int>(rng() % 4);
    FidStore s;
    // Well-formed part, then damage: arbitrary keys, dangling indexes.
    for (int i = 0; i < 30; ++i) {
      Bytes d = bytes(20, alphabet);
      // All sizes are 1, so a digest drawn twice is the same identity again and not a collision,
      // which would stop the test.
      insertFileId(s, FileId{1, d});
    }
    // Keys have 0 to 5 bytes and may overwrite real ones. Indexes run from 0 to 44 while at most
    // 30 identities exist, so some point to nothing.
    for (int i = 0; i < 10; ++i)
      s._fs_by_short.assign(bytes(rng() % 6, alphabet), static_cast<FidIndex>(rng() % 45));
    for (int i = 0; i < 3; ++i)
      s._fs_idx = test::without(s._fs_idx, static_cast<FidIndex>(rng() % 40));
    for (int probe = 0; probe < 60; ++probe) {
      Bytes q;
      // Even probes cut a stored digest to 0 to 21 bytes, the last giving all 20, to produce hits;
      // odd ones are random. The check for an empty map keeps the remainder below from dividing by
      // zero.
      if (probe % 2 == 0 && !s._fs_idx.empty()) {
        auto identities = s._fs_idx.toMap();
        auto it = identities.begin();
        std::advance(it, rng() % identities.size());
        q = it->second.digest.substr(0, rng() % 22);
      } else {
        q = bytes(rng() % 22, alphabet);
      }
      auto expected = lookupDigestByProbes(s, q);
      ASSERT_EQ(lookupDigest(s, q), expected) << test::spacedHex(q);
      ++(expected ? hits : misses);
    }
  }
  // Of the 18000 probes each outcome must be well represented, or the agreement would say little
  // about one of them.
  EXPECT_GT(hits, 3000);
  EXPECT_GT(misses, 3000);
}

} // namespace
} // namespace gvm
