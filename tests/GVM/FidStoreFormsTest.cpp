// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore.hpp"

#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Pins the printed form of FidStore and its two binary encodings against literal text and bytes.
// The small helpers wrap the two writers and readers, so a test can turn a store into bytes and
// back in one call. Stores are filled either through insertFileId, which derives keys, indexes and
// _fs_size together, or by writing the maps directly, which lets them disagree. The decoding tests
// also feed hand-made, cut and damaged input and check the reported error. Each test builds its
// own stores, so the tests can run in any order.
std::string showStore(int prec, const FidStore &s) {
  std::string out;
  showsPrecFidStore(out, prec, s);
  return out;
}

Bytes be(const FidStore &s) {
  return beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); });
}
Bytes le(const FidStore &s) {
  return leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
}
// On failure the result carries an error with a message field; the error from fromLe has
// peekExMessage and peekExBytesFromEnd instead.
auto fromBe(std::string_view bytes) {
  return runBe(bytes, [](BeReader &r) { return getFidStoreBinary(r); });
}
auto fromLe(std::string_view bytes) {
  return leDecode(bytes, [](LeReader &r) { return peekFidStore(r); });
}

// The two digests differ in their first byte, A9 against DA, so each identity gets a one-byte key.
// Both are 20 bytes long, which the big-endian form needs because it writes no digest length.
const FileId kAbc{3, test::bytesOfHex("a9993e364706816aba3e25717850c26c9cd0d89d")};
const FileId kEmpty{0, test::bytesOfHex("da39a3ee5e6b4b0d3255bfef95601890afd80709")};

// The order of insertion decides the indexes: kAbc gets 1 and kEmpty gets 2. The expected text and
// bytes below depend on it.
FidStore twoIdentities() {
  FidStore s;
  insertFileId(s, kAbc);
  insertFileId(s, kEmpty);
  return s;
}

// ---------------------------------------------------------------- printed form

TEST(FidStoreShow, WorkedExampleAndEmpty) {
  // Key bytes outside ASCII print as decimal escapes, so A9 appears as \169 and DA as \218, while
  // digests inside a FileId print as hex.
  EXPECT_EQ(showStore(0, twoIdentities()),
            "FidStore {_fs_by_short = fromList [(\"\\169\",1),(\"\\218\",2)], _fs_idx = fromList "
            "[(1,FileId(3, \"a9993e364706816aba3e25717850c26c9cd0d89d\")),(2,FileId(0, "
            "\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"))], _fs_size = 2}");
  const std::string empty =
      "FidStore {_fs_by_short = fromList [], _fs_idx = fromList [], _fs_size = 0}";
  EXPECT_EQ(showStore(0, emptyFidStore()), empty);
  EXPECT_EQ(showStore(10, emptyFidStore()), empty);
  // Parentheses appear only once the precedence exceeds 10, hence the checks on both sides of that
  // limit.
  EXPECT_EQ(showStore(11, emptyFidStore()), "(" + empty + ")");
}

TEST(FidStoreShow, KeysAndNegativeNumbers) {
  struct Case {
    Bytes key;
    std::string printed;
  };
  // The separator \& appears where the next character would otherwise be read into the escape:
  // \169 before the digit 1, or \SO before H, which would read as \SOH. Between \169 and \218 none
  // is needed, as the backslash already ends the first escape. The zero byte is built with an
  // explicit length because a plain literal would end at it.
  std::vector<Case> cases = {
      {"A", "\"A\""},
      {"\"", "\"\\\"\""},
      {"\\", "\"\\\\\""},
      {Bytes(1, '\0'), "\"\\NUL\""},
      {"\x7f", "\"\\DEL\""},
      {"\xa9", "\"\\169\""},
      {"\xa9\x31", "\"\\169\\&1\""},
      {"\xa9\xda", "\"\\169\\218\""},
      {"\x0e\x48", "\"\\SO\\&H\""},
      {"\xab\x31", "\"\\171\\&1\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.printed);
    FidStore s;
    // The negative index and size must print without parentheses, both inside the pair and in the
    // record field.
    s._fs_by_short[c.key] = -1;
    s._fs_size = -3;
    EXPECT_EQ(showStore(0, s), "FidStore {_fs_by_short = fromList [(" + c.printed +
                                   ",-1)], _fs_idx = fromList [], _fs_size = -3}");
  }
}

TEST(FidStoreShow, KeysInUnsignedByteOrder) {
  FidStore s;
  // With signed characters \x80 would sort before "a"; here it must come last. "a" precedes "a\0"
  // because a prefix sorts before its extensions.
  for (Bytes k : {Bytes("\x80"), Bytes("\x7f"), Bytes("a\0", 2), Bytes("b"), Bytes("a")})
    s._fs_by_short[k] = 1;
  EXPECT_EQ(showStore(0, s),
            "FidStore {_fs_by_short = fromList [(\"a\",1),(\"a\\NUL\",1),(\"b\",1),"
            "(\"\\DEL\",1),(\"\\128\",1)], _fs_idx = fromList [], _fs_size = 0}");
}

// ---------------------------------------------------------------- encodings

TEST(FidStoreEncoding, WorkedExampleBytes) {
  FidStore s = twoIdentities();
  // Little-endian layout: each map starts with a 4-byte marker and an 8-byte count. A one-byte key
  // takes 8 + 1 + 8 = 17 bytes, an identity 8 + 8 + 8 + 20 = 44, so the total is 12 + 34 + 12 + 88
  // + 8 = 154.
  Bytes expectedLe =
      test::bytesOfHex("0A 4B 94 48  02 00 00 00 00 00 00 00"
                       "01 00 00 00 00 00 00 00 A9  01 00 00 00 00 00 00 00"
                       "01 00 00 00 00 00 00 00 DA  02 00 00 00 00 00 00 00"
                       "0A 4B 94 48  02 00 00 00 00 00 00 00"
                       "01 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00  14 00 00 00 00 00 00 00"
                       "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"
                       "02 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  14 00 00 00 00 00 00 00"
                       "DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"
                       "02 00 00 00 00 00 00 00");
  // Big-endian has no markers, a 4-byte file size and no digest length. An identity takes 8 + 4 +
  // 20 = 32 bytes, giving 8 + 34 + 8 + 64 + 8 = 122.
  Bytes expectedBe = test::bytesOfHex("00 00 00 00 00 00 00 02"
                                      "00 00 00 00 00 00 00 01 A9  00 00 00 00 00 00 00 01"
                                      "00 00 00 00 00 00 00 01 DA  00 00 00 00 00 00 00 02"
                                      "00 00 00 00 00 00 00 02"
                                      "00 00 00 00 00 00 00 01  00 00 00 03"
                                      "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"
                                      "00 00 00 00 00 00 00 02  00 00 00 00"
                                      "DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"
                                      "00 00 00 00 00 00 00 02");
  ASSERT_EQ(expectedLe.size(), 154u);
  ASSERT_EQ(expectedBe.size(), 122u);
  EXPECT_EQ(le(s), expectedLe);
  // sizeFidStore predicts the little-endian length, not the big-endian one.
  EXPECT_EQ(sizeFidStore(s), 154u);
  EXPECT_EQ(be(s), expectedBe);
  EXPECT_EQ(fromLe(expectedLe), s);
  EXPECT_EQ(fromBe(expectedBe), s);
}

TEST(FidStoreEncoding, EmptyAndOneIdentity) {
  EXPECT_EQ(be(emptyFidStore()), Bytes(24, '\0'));
  EXPECT_EQ(le(emptyFidStore()), test::bytesOfHex("0A 4B 94 48") + Bytes(8, '\0') +
                                     test::bytesOfHex("0A 4B 94 48") + Bytes(16, '\0'));
  EXPECT_EQ(sizeFidStore(emptyFidStore()), 32u);
  EXPECT_EQ(fromBe(Bytes(24, '\0')), emptyFidStore());

  FidStore one;
  Bytes d = test::bytesOfHex("ab") + Bytes(19, '\x11');
  insertFileId(one, FileId{3, d});
  Bytes b = be(one);
  EXPECT_EQ(b, test::bytesOfHex("00000000 00000001 00000000 00000001 AB 00000000 00000001"
                                "00000000 00000001 00000000 00000001 00000003") +
                   d + test::bytesOfHex("00000000 00000001"));
  EXPECT_EQ(b.size(), 73u);
  EXPECT_EQ(le(one).size(), 93u);
  EXPECT_EQ(sizeFidStore(one), 93u);
}

TEST(FidStoreEncoding, RoundTripsWhateverTheRegistryHolds) {
  FidStore odd = twoIdentities();
  odd._fs_size = 5;                                 // disagrees with the identities
  odd._fs_by_short[test::bytesOfHex("01 02")] = 42; // index without identity
  odd._fs_by_short[""] = -7;
  // 0xFFFFFFFF is the largest size that fits the 4-byte field; it must come back positive, so the
  // reader has to treat the field as unsigned.
  odd._fs_idx[-3] = FileId{0xFFFFFFFF, Bytes(20, '\xee')};
  EXPECT_EQ(fromBe(be(odd)), odd);
  EXPECT_EQ(fromLe(le(odd)), odd);

  FidStore big;
  for (int i = 0; i < 300; ++i) {
    // Even positions depend on the low byte of i, odd ones on i >> 8. Identities 0 and 256
    // therefore share first byte 0 but differ in the second, 11 against 48, so the store also
    // holds two-byte keys.
    Bytes dg(20, '\0');
    for (int k = 0; k < 20; ++k)
      dg[static_cast<size_t>(k)] = static_cast<char>(((i >> (k % 2 * 8)) * 37 + k * k * 11) & 0xFF);
    insertFileId(big, FileId{i, dg});
  }
  EXPECT_EQ(fromBe(be(big)), big);
  EXPECT_EQ(fromLe(le(big)), big);
  EXPECT_EQ(sizeFidStore(big), le(big).size());

  // Only the little-endian form keeps sizes beyond 32 bits and short digests.
  FidStore wide;
  wide._fs_idx[1] = FileId{int64_t{1} << 40, test::bytesOfHex("01 02 03")};
  EXPECT_EQ(fromLe(le(wide)), wide);
  EXPECT_EQ(sizeFidStore(wide), le(wide).size());
}

Bytes beInt(int64_t v) {
  return beEncode([&](BeWriter &w) { w.putInt64(v); });
}

TEST(FidStoreEncoding, BigEndianReaderInsertsInTheOrderRead) {
  // Keys descending, one repeated: the map comes out ascending, the later
  // entry winning; key lengths 0 and -4 read as the empty key.
  Bytes in = beInt(4) + beInt(1) + "b" + beInt(2) + beInt(1) + "a" + beInt(1) + beInt(1) + "b" +
             beInt(9) + beInt(-4) + beInt(6) + beInt(2) + beInt(2) + test::bytesOfHex("00000000") +
             Bytes(20, 'x') + beInt(1) + test::bytesOfHex("00000005") + Bytes(20, 'y') + beInt(5);
  FidStore expected;
  // "b" is read with 2 and later with 9, which stays. The length -4 consumes no key bytes, so the
  // 6 after it is taken as the index of the empty key.
  expected._fs_by_short = {{"", 6}, {"a", 1}, {"b", 9}};
  expected._fs_idx = {{1, FileId{5, Bytes(20, 'y')}}, {2, FileId{0, Bytes(20, 'x')}}};
  expected._fs_size = 5;
  EXPECT_EQ(fromBe(in), expected);

  Bytes zeroLength = beInt(1) + beInt(0) + beInt(3) + beInt(0) + beInt(0);
  FidStore withEmptyKey;
  withEmptyKey._fs_by_short[""] = 3;
  EXPECT_EQ(fromBe(zeroLength), withEmptyKey);
}

TEST(FidStoreEncoding, TruncatedInputFails) {
  Bytes b = be(twoIdentities());
  // Every proper prefix is tried, including the empty one, so a cut inside any field must be
  // reported and never yield a partial store.
  for (size_t n = 0; n < b.size(); ++n) {
    auto r = fromBe(std::string_view(b).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, "not enough bytes") << n;
  }
  Bytes l = le(twoIdentities());
  for (size_t n = 0; n < l.size(); ++n) {
    auto r = fromLe(std::string_view(l).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_TRUE(r.error().peekExMessage.starts_with("Attempted to read too many bytes"))
        << n << ": " << r.error().peekExMessage;
  }
}

TEST(FidStoreEncoding, DamagedCountsEndInAFailure) {
  // A huge count is never trusted for memory; a negative one reads on until
  // the input runs out; the most negative one is no overflow.
  for (int64_t count : {int64_t{1} << 60, int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(count);
    // The input holds one complete entry and then ends. A count of -1 must also fail here, so the
    // big-endian reader may not treat negative counts as zero, unlike the little-endian one.
    auto r = fromBe(beInt(count) + beInt(1) + "a" + beInt(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not enough bytes");
  }
  // Little-endian: a count of zero or below reads no entries.
  Bytes noEntries = test::bytesOfHex("0A 4B 94 48 FF FF FF FF FF FF FF FF 0A 4B 94 48") +
                    Bytes(8, '\0') + test::bytesOfHex("07 00 00 00 00 00 00 00");
  FidStore sizeOnly;
  sizeOnly._fs_size = 7;
  EXPECT_EQ(fromLe(noEntries), sizeOnly);
  // The count is 2^60. The 30 zero bytes hold one 16-byte entry, an empty key with index 0, and
  // too little for a second.
  Bytes hugeLe = test::bytesOfHex("0A 4B 94 48 00 00 00 00 00 00 00 10") + Bytes(30, '\0');
  EXPECT_FALSE(fromLe(hugeLe));
}

TEST(FidStoreEncoding, LittleEndianMarkerFailures) {
  Bytes l = le(twoIdentities());
  Bytes firstBad = l;
  firstBad.replace(0, 4, Bytes(4, '\0'));
  auto r1 = fromLe(firstBad);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().peekExMessage,
            "Expected marker for ascending Map / IntMap: 1217678090 but got: 0");
  // The position is counted after the marker has been consumed: 154 - 4 = 150 bytes remain.
  EXPECT_EQ(r1.error().peekExBytesFromEnd, static_cast<int64_t>(l.size() - 4));

  Bytes secondBad = l;
  // Skips the first marker and count, 12 bytes, and two key entries of 17 bytes each, landing on
  // the second marker at offset 46.
  size_t second = 12 + 2 * 17;
  secondBad.replace(second, 4, test::bytesOfHex("FF FF FF FF"));
  auto r2 = fromLe(secondBad);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().peekExMessage,
            "Expected marker for ascending Map / IntMap: 1217678090 but got: 4294967295");
  EXPECT_EQ(r2.error().peekExBytesFromEnd, static_cast<int64_t>(l.size() - second - 4));
}

TEST(FidStoreEncoding, LittleEndianReaderSortsOutOfOrderEntries) {
  // Written by hand: keys "b" then "a", and "a" again; indexes 2 then 1.
  auto entry = [](std::string_view key, int64_t i) {
    return leEncode([&](LeWriter &w) {
      w.putBytes(key);
      w.putInt64(i);
    });
  };
  // Built by hand because pokeFidStore writes keys in ascending order and never repeats one.
  Bytes in = leEncode([](LeWriter &w) {
               w.putMarker();
               w.putCount(3);
             }) +
             entry("b", 1) + entry("a", 2) + entry("a", 3) + leEncode([](LeWriter &w) {
               w.putMarker();
               w.putCount(0);
               w.putInt64(3);
             });
  auto r = fromLe(in);
  ASSERT_TRUE(r);
  // Order is not enforced despite the marker's wording, and the later "a" replaces index 2 with 3.
  EXPECT_EQ(r->_fs_by_short, (std::map<Bytes, FidIndex>{{"a", 3}, {"b", 1}}));
}

} // namespace
} // namespace gvm
