// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/LabelMap.hpp"
#include "GVM/Knowledge/FactCounter.hpp"
#include "GVM/Knowledge/FileSet.hpp"
#include "GVM/Knowledge/Fold.hpp"
#include "GVM/Knowledge/SeenStorages.hpp"
#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gvm {
namespace {

using namespace gvm::test;

// These wrappers take a callback that is handed a writer and give back the bytes it wrote, so
// expected layouts can be compared as plain strings.
template <class F> std::string le(F &&f) { return leEncode(f); }
template <class F> std::string be(F &&f) { return beEncode(f); }

// A new batch goes in front of the labels already stored, while the order inside the batch is
// kept: "B" after "A" gives B, A, but "x", "y" inserted together stay x, y. Repeats are not
// merged, so the list is a history and not a set.
TEST(KnowledgeLabels, InsertLabelsPutsNewestFirstAndKeepsRepeats) {
  LabelMap m;
  // An empty batch still creates the entry; without it the at() below would throw.
  insertLabels(m, {}, "s");
  EXPECT_EQ(m.at("s"), LabelList{});
  insertLabels(m, {"A"}, "s");
  insertLabels(m, {"B"}, "s");
  EXPECT_EQ(m.at("s"), (LabelList{"B", "A"}));
  insertLabels(m, {"A"}, "s");
  EXPECT_EQ(m.at("s"), (LabelList{"A", "B", "A"}));
  insertLabels(m, {}, "s"); // registering keeps the labels
  EXPECT_EQ(m.at("s"), (LabelList{"A", "B", "A"}));
  insertLabels(m, {"x", "y"}, "t");
  EXPECT_EQ(m.at("t"), (LabelList{"x", "y"}));
}

// A map is a 4-byte marker, an 8-byte entry count, then for each entry the key and its label list.
// A list is an 8-byte count followed by texts, and a text is an 8-byte character count followed by
// its characters.
TEST(KnowledgeLabels, LittleEndianLayouts) {
  EXPECT_EQ(le([](LeWriter &w) { putLe<LabelMap>(w, {}); }), kMarker + zeros(8));
  LabelMap ab{{"ab", {"x"}}};
  // 48 bytes: marker 4, entry count 8, key "ab" 8 + 2*4 = 16, label count 8, label "x" 8 + 4 = 12.
  std::string abBytes = kMarker + le64(1) + leText("ab") + le64(1) + leText("x");
  EXPECT_EQ(abBytes.size(), 48u);
  // The two wrapper types add no bytes of their own, so both encode exactly as the bare map does.
  EXPECT_EQ(le([&](LeWriter &w) { putLe<SeenStorages>(w, SeenStorages{ab}); }), abBytes);
  EXPECT_EQ(le([&](LeWriter &w) { putLe<SeenEnvironments>(w, SeenEnvironments{ab}); }), abBytes);
  EXPECT_EQ(sizeLe<LabelMap>(ab), 48);
  // Two labels, "a" and the empty one.
  LabelList two{"a", ""};
  // 28 bytes: list count 8, "a" 8 + 4, and the empty label, which is just its zero count of 8.
  std::string twoBytes = le64(2) + leText("a") + le64(0);
  EXPECT_EQ(le([&](LeWriter &w) { putLe<LabelList>(w, two); }), twoBytes);
  EXPECT_EQ(sizeLe<LabelList>(two), 28);
  // Characters take one 4-byte slot each, whatever their value.
  EXPECT_EQ(le([](LeWriter &w) { putLe<LabelList>(w, {"\xC3\xA9"}); }),
            le64(1) + le64(1) + bytes({0xE9, 0, 0, 0}));
  // U+1F600 is four bytes in UTF-8 but one character here, so the count is 1 and the slot holds
  // 0x0001F600, low byte first.
  EXPECT_EQ(le([](LeWriter &w) { putLe<LabelList>(w, {"\xF0\x9F\x98\x80"}); }),
            le64(1) + le64(1) + bytes({0x00, 0xF6, 0x01, 0x00}));
  // Keys ascend by code point, whatever the insertion order.
  LabelMap order;
  // "B" (0x42) sorts before "a" (0x61), and "a" before the longer "ab".
  for (const char *k : {"b", "ab", "a", "B"})
    insertLabels(order, {}, k);
  EXPECT_EQ(le([&](LeWriter &w) { putLe<LabelMap>(w, order); }),
            kMarker + le64(4) + leText("B") + le64(0) + leText("a") + le64(0) + leText("ab") +
                le64(0) + leText("b") + le64(0));
}

TEST(KnowledgeLabels, LittleEndianRoundTripAndCounts) {
  LabelMap m{{"s1", {"new", "old", "new"}}, {"s2", {}}, {"\xC3\xA9", {"\xF0\x9F\x98\x80"}}};
  std::string enc = le([&](LeWriter &w) { putLe<LabelMap>(w, m); });
  // The computed size must match the bytes written. Here both are 152: 12 for marker and count, 84
  // for "s1", 24 for "s2" and 32 for the last entry.
  EXPECT_EQ(static_cast<int64_t>(enc.size()), sizeLe<LabelMap>(m));
  auto back = leDecode(enc, [](LeReader &r) { return getLe<LabelMap>(r); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  // A count of zero or less reads as empty and consumes just the count.
  for (int64_t n : {int64_t{0}, int64_t{-1}}) {
    auto l = leDecode(le64(n), [](LeReader &r) { return getLe<LabelList>(r); });
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->empty());
    auto e = leDecode(kMarker + le64(n), [](LeReader &r) { return getLe<LabelMap>(r); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->empty());
  }
}

struct LeFailure {
  std::string name;
  std::string input;
  // Bytes still unread when decoding stopped. A read that finds too few bytes consumes none of
  // them: five bytes offered to an 8-byte read leave 5, not 0.
  int64_t fromEnd;
  std::string message;
};

// The failure names the primitive being read when input ran out, Int for a count and Char for a
// character. With the huge count of 2^40, the one character present is read first and the error
// comes at the second, so the count itself is not refused up front.
TEST(KnowledgeLabels, LittleEndianFailures) {
  const std::string tooMany = "Attempted to read too many bytes for ";
  std::vector<LeFailure> cases = {
      {"list count cut", bytes({1, 2, 3, 4, 5}), 5, tooMany + "Int. Needed 8, but only 5 remain."},
      {"label count cut", le64(1) + bytes({1, 2, 3}), 3,
       tooMany + "Int. Needed 8, but only 3 remain."},
      {"second label missing", le64(2) + leText("a"), 0,
       tooMany + "Int. Needed 8, but only 0 remain."},
      {"character cut", le64(1) + le64(3) + zeros(8), 0,
       tooMany + "Char. Needed 4, but only 0 remain."},
      {"huge count", le64(1) + le64(int64_t{1} << 40) + zeros(4), 0,
       tooMany + "Char. Needed 4, but only 0 remain."},
  };
  for (const auto &c : cases) {
    auto r = leDecode(c.input, [](LeReader &i) { return getLe<LabelList>(i); });
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().peekExBytesFromEnd, c.fromEnd) << c.name;
    EXPECT_EQ(r.error().peekExMessage, c.message) << c.name;
  }
  auto badMarker = leDecode(zeros(12), [](LeReader &i) { return getLe<LabelMap>(i); });
  ASSERT_FALSE(badMarker);
  EXPECT_EQ(badMarker.error().peekExMessage,
            "Expected marker for ascending Map / IntMap: 1217678090 but got: 0");
  // The marker's four bytes are consumed before it is compared, so 8 of the 12 remain.
  EXPECT_EQ(badMarker.error().peekExBytesFromEnd, 8);
  // The marker is stored low byte first, so a first byte of 0x0B instead of 0x0A makes the value
  // one too high.
  auto plusOne = leDecode(bytes({0x0B, 0x4B, 0x94, 0x48}) + zeros(8),
                          [](LeReader &i) { return getLe<LabelMap>(i); });
  ASSERT_FALSE(plusOne);
  EXPECT_EQ(plusOne.error().peekExMessage,
            "Expected marker for ascending Map / IntMap: 1217678090 but got: 1217678091");
  // Both bytes present are right, so this fails for length before the marker's value is looked at.
  auto shortMarker = leDecode(bytes({0x0A, 0x4B}), [](LeReader &i) { return getLe<LabelMap>(i); });
  ASSERT_FALSE(shortMarker);
  EXPECT_EQ(shortMarker.error().peekExMessage, tooMany + "Word32. Needed 4, but only 2 remain.");
  // A code point no text can hold.
  auto wide = leDecode(le64(1) + le32(0x110000), [](LeReader &i) { return i.getText(); });
  // 0x110000 is the first value past U+10FFFF, the end of the Unicode range.
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().peekExMessage, "Not a valid Unicode code point!");
}

// This layout has no marker, so an empty map is just its 8-byte count. Texts carry a count of
// characters, not bytes, followed by their UTF-8.
TEST(KnowledgeLabels, BigEndianLayoutsAndRoundTrip) {
  EXPECT_EQ(be([](BeWriter &w) { putBe<SeenStorages>(w, {}); }), zeros(8));
  EXPECT_EQ(be([](BeWriter &w) {
              putBe<SeenStorages>(w, SeenStorages{{{"ab", {"x"}}}});
            }),
            be64(1) + beText("ab") + be64(1) + beText("x"));
  // A key of one non-ASCII character: count 1, two UTF-8 bytes.
  std::string e9 = be([](BeWriter &w) {
    putBe<SeenEnvironments>(w, SeenEnvironments{{{"\xC3\xA9", {"x"}}}});
  });
  EXPECT_EQ(e9, be64(1) + be64(1) + "\xC3\xA9" + be64(1) + beText("x"));
  // 35 bytes: entry count 8, key 8 + 2, label count 8, label 8 + 1.
  EXPECT_EQ(e9.size(), 35u);
  // The last key is the three-byte form of the lone surrogate U+DC80, which strict UTF-8 forbids;
  // it has to survive the round trip unchanged.
  LabelMap m{{"s1", {"b", "a", "b"}}, {"s2", {}}, {"\xED\xB2\x80", {""}}};
  std::string enc = be([&](BeWriter &w) { putBe<LabelMap>(w, m); });
  auto back = runBe(enc, [](BeReader &r) { return getBe<LabelMap>(r); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  // Cutting at each length from zero to one byte short shows that no proper prefix decodes as a
  // smaller map.
  for (size_t cut = 0; cut < enc.size(); ++cut) {
    auto r =
        runBe(std::string_view(enc).substr(0, cut), [](BeReader &i) { return getBe<LabelMap>(i); });
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().message, "not enough bytes");
  }
  // A repeated key: the later entry wins.
  std::string twice =
      be64(2) + beText("k") + be64(1) + beText("1") + beText("k") + be64(1) + beText("2");
  auto rep = runBe(twice, [](BeReader &i) { return getBe<LabelMap>(i); });
  ASSERT_TRUE(rep);
  EXPECT_EQ(*rep, (LabelMap{{"k", {"2"}}}));
  // A character above U+10FFFF.
  auto bad = runBe(be64(1) + be64(1) + bytes({0xF7, 0xBF, 0xBF, 0xBF}) + be64(0),
                   [](BeReader &i) { return getBe<LabelMap>(i); });
  // F7 BF BF BF decodes to 0x1FFFFF. The zero label count after it completes the entry, so the
  // error is about the character and not about missing bytes.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Not a valid Unicode code point!");
}

TEST(KnowledgeCounters, FactCounterBytes) {
  // 258 is 1 * 256 + 2, so its two low bytes differ and reveal the byte order.
  EXPECT_EQ(le([](LeWriter &w) { putLe<FactCounter>(w, {258}); }), bytes({2, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(be([](BeWriter &w) { putBe<FactCounter>(w, {258}); }), bytes({0, 0, 0, 0, 0, 0, 1, 2}));
  // -1 has every bit set, so both byte orders give the same eight bytes.
  EXPECT_EQ(le([](LeWriter &w) { putLe<FactCounter>(w, {-1}); }), std::string(8, '\xFF'));
  EXPECT_EQ(be([](BeWriter &w) { putBe<FactCounter>(w, {-1}); }), std::string(8, '\xFF'));
  EXPECT_EQ(leDecode(std::string(8, '\xFF'), getLe<FactCounter>)->fc_c, -1);
  EXPECT_EQ(runBe(std::string(8, '\xFF'), getBe<FactCounter>)->fc_c, -1);
  auto cut = leDecode(zeros(7), getLe<FactCounter>);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().peekExMessage,
            "Attempted to read too many bytes for Int. Needed 8, but only 7 remain.");
  EXPECT_EQ(cut.error().peekExBytesFromEnd, 7);
}

TEST(KnowledgeCounters, FileSetBytes) {
  FileSet fs;
  addToFileSet(fs, 7, 600);
  addToFileSet(fs, 3, 400);
  addToFileSet(fs, 7, 999); // known already: the size stays
  EXPECT_EQ(fs._fs_size, 1000);
  EXPECT_EQ(le([](LeWriter &w) { putLe<FileSet>(w, {}); }), zeros(16));
  EXPECT_EQ(be([](BeWriter &w) { putBe<FileSet>(w, {}); }), zeros(16));
  // Count, indexes, then total size, with no marker even in this byte order. Index 3 precedes 7
  // although 7 was added first, because the set is written in ascending order.
  EXPECT_EQ(le([&](LeWriter &w) { putLe<FileSet>(w, fs); }), le64(2) + le64(3) + le64(7) + le64(1000));
  EXPECT_EQ(be([&](BeWriter &w) { putBe<FileSet>(w, fs); }), be64(2) + be64(3) + be64(7) + be64(1000));
  EXPECT_EQ(sizeLe<FileSet>(fs), 32);
  EXPECT_EQ(*leDecode(le64(2) + le64(3) + le64(7) + le64(1000), getLe<FileSet>), fs);
  EXPECT_EQ(*runBe(be64(2) + be64(3) + be64(7) + be64(1000), getBe<FileSet>), fs);
  // The stored size is kept as it is; a count of zero or less reads no index.
  auto odd = leDecode(le64(-5) + le64(12345), getLe<FileSet>);
  // With a count of -5 the next eight bytes are taken as the total straight away. The total is not
  // checked against the indexes.
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->_fs_files.empty());
  EXPECT_EQ(odd->_fs_size, 12345);
  // Stored indexes out of order still give an ordered set.
  auto shuffled = leDecode(le64(3) + le64(9) + le64(2) + le64(9) + le64(1), getLe<FileSet>);
  // The count of 3 covers the repeated 9, so three indexes are read before the total even though
  // the set ends up with two.
  ASSERT_TRUE(shuffled);
  EXPECT_EQ(shuffled->_fs_files, (SortedSet<FidIndex>{2, 9}));
  // More indexes claimed than follow.
  auto claim = runBe(be64(3) + be64(1) + be64(2), getBe<FileSet>);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().message, "not enough bytes");
}

// Sizes are 64-bit: a total beyond them comes only from a damaged log or
// cache, and stops the program with the set left as it was.
TEST(KnowledgeCounters, FileSetTotalBeyond64BitsIsAFatalStop) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct {
    int64_t total, size;
    bool stops;
  } cases[] = {
      {kMax, 1, true}, {kMax - 1, 1, false}, {kMin, -1, true}, {kMin + 1, -1, false},
      {1, kMax, true}, {0, kMax, false},     {-1, kMin, true}, {kMax, kMin, false},
  };
  // Opposite signs cannot overflow, so the largest total plus the smallest size is accepted and
  // gives -1; 0 plus the maximum just fits.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " + " + std::to_string(c.size));
    FileSet fs;
    fs._fs_files.insert(1000);
    fs._fs_size = c.total;
    const FileSet before = fs;
    // Membership has to be tested before the sum: with a total at the maximum and a size of 1, a
    // known index must neither stop nor change anything.
    addToFileSet(fs, 1000, c.size); // known already: nothing is added
    EXPECT_EQ(fs, before);
    if (!c.stops) {
      addToFileSet(fs, 2, c.size);
      // This sum is reached just for the cases that fit, so the test does not overflow by itself.
      EXPECT_EQ(fs._fs_size, c.total + c.size);
      continue;
    }
    try {
      addToFileSet(fs, 2, c.size);
      ADD_FAILURE();
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), "File set size overflows: " + std::to_string(c.total) + " + " +
                                 std::to_string(c.size));
    }
    // The overflow check must come before both the insertion and the new total; inserting index 2
    // first would leave it behind here.
    EXPECT_EQ(fs, before);
    // The same through the fact step.
    FidStore fids;
    FileId f = fileIdFromInt(c.size);
    // An unregistered identity also raises FatalError, so without this step the check below could
    // pass for the wrong reason.
    insertFileId(fids, f);
    EXPECT_THROW(learnFileSet(fids, Fact{FileSeen{1, f, "s", "p"}}, fs._fs_files, fs._fs_size),
                 FatalError);
    EXPECT_EQ(fs, before);
  }
}

// The number passed is the surrounding precedence: parentheses appear at 11 but not at 10. Output
// is appended to the string, hence the clear() between cases.
TEST(KnowledgePrinted, CountersAndRegisters) {
  std::string out;
  showsValue<FactCounter>(out, 0, {42});
  EXPECT_EQ(out, "FactCounter {fc_c = 42}");
  out.clear();
  showsValue<FactCounter>(out, 11, {-3});
  EXPECT_EQ(out, "(FactCounter {fc_c = -3})");
  out.clear();
  showsValue<FactCounter>(out, 10, {42});
  EXPECT_EQ(out, "FactCounter {fc_c = 42}");
  out.clear();
  showsValue<FileSet>(out, 0, {});
  EXPECT_EQ(out, "FileSet {_fs_files = fromList [], _fs_size = 0}");
  out.clear();
  showsValue<FileSet>(out, 11, FileSet{{3, 7}, 1000});
  EXPECT_EQ(out, "(FileSet {_fs_files = fromList [3,7], _fs_size = 1000})");
  out.clear();
  showsValue<SeenEnvironments>(out, 0, {});
  EXPECT_EQ(out, "SeenEnvironments {_se_environments = fromList []}");
  out.clear();
  // The "1" after the two UTF-8 bytes is a separate literal because a hex escape would otherwise
  // take it as one more digit.
  showsValue<SeenStorages>(out, 0,
                    SeenStorages{{{"s\"1",
                                   {"new", "old\n\xC3\xA9"
                                           "1"}},
                                  {"s2", {}}}});
  // Character 0xE9 prints as decimal \233, and the \& after it keeps the following digit 1 from
  // being read as part of the escape, as \2331.
  EXPECT_EQ(out, "SeenStorages {_ss_storages = fromList "
                 "[(\"s\\\"1\",[\"new\",\"old\\n\\233\\&1\"]),(\"s2\",[])]}");
}

} // namespace
} // namespace gvm
