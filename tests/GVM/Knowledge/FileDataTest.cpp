// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

// Pins down the priority multiset, the move of one priority, the choice of a file's effective
// priority, and the little-endian, big-endian and printed forms of a file record. Layouts are
// spelled out as literal bytes, so a writer and a reader that change together still fail here.
// Multiset keys compare by value, with Skip at -1, DefaultPriority at 1 and AsManyAsPossible at
// 10, yet each keeps its own spelling when printed or encoded. Records come from sample() or are
// built by hand, then written, compared or read back; the failure tests cut or alter such bytes.
const Priority kSkip = Priority::skip();
const Priority kDef = Priority::defaultPriority();
const Priority kMax = Priority::asManyAsPossible();
Priority P(int64_t n) { return Priority::numbered(n); }

PriorityMultiset multiset(std::vector<PriorityMultiset::Entry> es) { return PriorityMultiset::fromEntries(std::move(es)); }

// Tests compare this text because it names the constructor a key holds: Priority 1 and
// DefaultPriority are one key but print differently.
std::string shown(const PriorityMultiset &m) {
  std::string out;
  showsPriorityMultiset(out, m);
  return out;
}

// Adding to a key already present raises its count and replaces the stored constructor.
// DefaultPriority twice plus Priority 1 gives (Priority 1,3), not two entries, while Priority 0 is
// a different key and leaves DefaultPriority alone.
TEST(KnowledgePriorities, AddKeepsTheConstructorAddedLast) {
  struct Case {
    std::vector<PriorityMultiset::Entry> before;
    Priority add;
    std::string after;
  };
  std::vector<Case> cases = {
      {{}, kSkip, "fromList [(Skip,1)]"},
      {{{kDef, 2}}, P(1), "fromList [(Priority 1,3)]"},
      {{{P(10), 1}}, kMax, "fromList [(AsManyAsPossible,2)]"},
      {{{P(-1), 1}}, kSkip, "fromList [(Skip,2)]"},
      {{{kDef, 1}}, P(0), "fromList [(Priority 0,1),(DefaultPriority,1)]"},
      {{{kMax, 1}}, P(11), "fromList [(AsManyAsPossible,1),(Priority 11,1)]"},
      {{{kSkip, 1}}, P(-3), "fromList [(Priority (-3),1),(Skip,1)]"},
  };
  for (const auto &c : cases) {
    PriorityMultiset m = multiset(c.before);
    addPriority(m, c.add);
    EXPECT_EQ(shown(m), c.after);
  }
  PriorityMultiset all;
  // Insertion is scrambled so that the printed order can come only from the key values -1, 0, 1,
  // 9, 10, 11.
  for (Priority p : {P(11), kMax, P(9), kDef, P(0), kSkip})
    all.add(p);
  EXPECT_EQ(shown(all), "fromList [(Skip,1),(Priority 0,1),(DefaultPriority,1),(Priority 9,1),"
                        "(AsManyAsPossible,1),(Priority 11,1)]");
}

// The old key is matched by value. With DefaultPriority held twice, moving Priority 1 to Priority
// 5 lowers that entry to 1 without respelling it. An entry whose last occurrence leaves
// disappears. When old and new are the same key the count stays at 3, but the entry takes the new
// constructor.
TEST(KnowledgePriorities, ReplaceMovesOneOccurrence) {
  struct Case {
    std::vector<PriorityMultiset::Entry> before;
    Priority old, now;
    std::string after;
  };
  std::vector<Case> cases = {
      {{{kDef, 2}}, P(1), P(5), "fromList [(DefaultPriority,1),(Priority 5,1)]"},
      {{{kDef, 1}}, kDef, P(3), "fromList [(Priority 3,1)]"},
      {{{kDef, 3}}, kDef, P(1), "fromList [(Priority 1,3)]"},
      {{{P(7), 1}}, P(7), P(7), "fromList [(Priority 7,1)]"},
  };
  for (const auto &c : cases) {
    FileData fd;
    fd._fd_priorities = multiset(c.before);
    replacePriority(c.old, c.now, fd);
    EXPECT_EQ(shown(fd._fd_priorities), c.after);
  }
}

TEST(KnowledgePriorities, ReplaceFailures) {
  FileData fd;
  fd._fd_priorities = multiset({{P(2), 1}});
  try {
    replacePriority(P(4), P(5), fd);
    // FAIL() records the failure and returns from the test, so a call that does not throw cannot
    // pass unnoticed.
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Trying to replace unset priority Priority 4 for FileData {_fd_seen = fromList [], "
                           "_fd_priorities = fromList [(Priority 2,1)], _fd_attrs = []}");
  }
  // fromEntries keeps a count of 0 or below, so the key is found and the error concerns its
  // multiplicity, not an unset priority.
  for (int64_t bad : {0, -1}) {
    fd._fd_priorities = multiset({{P(4), bad}});
    try {
      replacePriority(P(4), P(5), fd);
      FAIL();
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), "Wrong multiplicity for priority Priority 4 in FileData {_fd_seen = fromList [], "
                             "_fd_priorities = fromList [(Priority 4," +
                                 std::to_string(bad) + ")], _fd_attrs = []}");
    }
    EXPECT_EQ(fd._fd_priorities.entries().begin()->second, bad);  // nothing of the move applied
  }
}

// The highest key wins whatever its count, except that a count of 0 takes it out of the running.
// AsManyAsPossible once beats Priority 9 four times.
TEST(KnowledgePriorities, EffectivePriority) {
  struct Case {
    std::vector<PriorityMultiset::Entry> m;
    Priority expected;
  };
  std::vector<Case> cases = {
      {{{kDef, 2}, {P(5), 0}}, kDef},
      {{{kDef, 2}, {P(5), 1}}, P(5)},
      {{{kSkip, 1}}, kSkip},
      {{{P(9), 4}, {kMax, 1}}, kMax},
      {{{P(1), 1}}, P(1)},
  };
  for (const auto &c : cases) {
    FileData fd;
    fd._fd_priorities = multiset(c.m);
    EXPECT_EQ(fileWithPriority(fd), c.expected);
  }
  // An empty list yields the second argument. The last two calls pit Priority 1 against
  // DefaultPriority both ways round, where the values tie.
  EXPECT_EQ(maximumPriority({}, kDef), kDef);
  EXPECT_EQ(maximumPriority({P(0), kMax, P(3)}, kSkip), kMax);
  EXPECT_EQ(maximumPriority({P(1)}, kDef), P(1));
  EXPECT_EQ(maximumPriority({kDef}, P(1)), kDef);
  try {
    fileWithPriority(emptyFileData());
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "File with no assigned priority: fromList []");
  }
  FileData zero;
  // Entries that all have a count of 0 fail like an empty multiset, though the message still
  // prints them.
  zero._fd_priorities = multiset({{kSkip, 0}, {P(5), 0}});
  try {
    fileWithPriority(zero);
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "File with no assigned priority: fromList [(Skip,0),(Priority 5,0)]");
  }
}

FileData sample() {
  FileData fd;
  fd._fd_seen.insert(Sighting{SharedText("s1"), "a/b"});
  fd._fd_priorities.add(kDef);
  fd._fd_attrs.push_back(FilePathAttr<FPFile>{AttrTag{"x"}});
  return fd;
}

// A record is a count with its sightings, then the 4-byte marker, a count and the priorities, then
// a count and the attributes. Empty, that is 8 + 4 + 16 = 28 bytes.
TEST(KnowledgeFileData, LittleEndianLayouts) {
  EXPECT_EQ(leEncode([](LeWriter &w) { putLe<FileData>(w, emptyFileData()); }), zeros(8) + kMarker + zeros(16));
  // Text takes an 8-byte length and 4 bytes per character, a path an 8-byte length and its raw
  // bytes. The sighting part is 8 + 16 + 8 + 3, the priorities 4 + 8 + 1 + 8, the attributes 8 + 1
  // + 12, together 77.
  std::string s77 = le64(1) + leText("s1") + le64(3) + "a/b" + kMarker + le64(1) + bytes({1}) + le64(1) + le64(1) +
                    bytes({1}) + leText("x");
  EXPECT_EQ(s77.size(), 77u);
  EXPECT_EQ(leEncode([](LeWriter &w) { putLe<FileData>(w, sample()); }), s77);
  EXPECT_EQ(sizeLe<FileData>(sample()), 77);
  // One sighting ("s", "a"), DefaultPriority once, no attributes: 58 bytes.
  FileData one;
  one._fd_seen.insert(Sighting{SharedText("s"), "a"});
  one._fd_priorities.add(kDef);
  std::string s58 = le64(1) + leText("s") + le64(1) + "a" + kMarker + le64(1) + bytes({1}) + le64(1) + le64(0);
  EXPECT_EQ(s58.size(), 58u);
  EXPECT_EQ(leEncode([&](LeWriter &w) { putLe<FileData>(w, one); }), s58);
  // Priorities ascend by value; Priority 1 and DefaultPriority keep their bytes.
  FileData ps;
  // Skip, DefaultPriority and AsManyAsPossible are the bare tags 0, 1 and 3; a numbered priority
  // is tag 2 and its 8-byte value. Four additions make three entries, as Priority 3 repeats.
  for (Priority p : {kMax, P(3), P(3), kSkip})
    ps._fd_priorities.add(p);
  EXPECT_EQ(leEncode([&](LeWriter &w) { putLe<FileData>(w, ps); }),
            zeros(8) + kMarker + le64(3) + bytes({0}) + le64(1) + bytes({2}) + le64(3) + le64(2) + bytes({3}) +
                le64(1) + zeros(8));
  FileData p1;
  p1._fd_priorities.add(P(1));
  EXPECT_EQ(leEncode([&](LeWriter &w) { putLe<FileData>(w, p1); }),
            zeros(8) + kMarker + le64(1) + bytes({2}) + le64(1) + le64(1) + zeros(8));
  // Tag "x" then Require Skip.
  FileData attrs;
  attrs._fd_attrs = {FilePathAttr<FPFile>{AttrTag{"x"}}, FilePathAttr<FPFile>{AttrRequire{kSkip}}};
  EXPECT_EQ(leEncode([&](LeWriter &w) { putLe<FileData>(w, attrs); }),
            zeros(8) + kMarker + zeros(8) + le64(2) + bytes({1}) + leText("x") + bytes({0, 0}));
  // A sighting: "s1" and the path bytes 61 2F 62.
  EXPECT_EQ(leEncode([](LeWriter &w) { putLe<Sighting>(w, Sighting{SharedText("s1"), "a/b"}); }),
            le64(2) + leText("s1").substr(8) + le64(3) + "a/b");
}

TEST(KnowledgeFileData, RoundTripsAndFailures) {
  FileData fd = sample();
  // The explicit length keeps the zero byte, where a plain literal would end. 0xFF is not valid
  // UTF-8, so the path has to travel as raw bytes.
  fd._fd_seen.insert(Sighting{SharedText("s0"), PathKey(std::string_view("\0\xFF", 2))});
  fd._fd_seen.insert(Sighting{SharedText("s0"), PathKey("000/001/f0000123")});
  fd._fd_priorities.add(P(-4));
  // Joins the DefaultPriority entry from sample(), which leaves one entry of count 2 spelled
  // Priority 1.
  fd._fd_priorities.add(P(1));
  fd._fd_attrs.push_back(FilePathAttr<FPFile>{AttrProperty{"k", "\xF0\x9F\x98\x80"}});
  std::string le = leEncode([&](LeWriter &w) { putLe<FileData>(w, fd); });
  auto back = leDecode(le, [](LeReader &r) { return peekFileData(r); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, fd);
  std::string be = beEncode([&](BeWriter &w) { putBe<FileData>(w, fd); });
  auto beBack = runBe(be, [](BeReader &r) { return getFileData(r); });
  ASSERT_TRUE(beBack);
  EXPECT_EQ(*beBack, fd);
  // Every cut of either form fails; nothing else happens.
  for (size_t cut = 0; cut < le.size(); ++cut)
    EXPECT_FALSE(leDecode(std::string_view(le).substr(0, cut), [](LeReader &r) { return peekFileData(r); }));
  for (size_t cut = 0; cut < be.size(); ++cut) {
    auto r = runBe(std::string_view(be).substr(0, cut), [](BeReader &i) { return getFileData(i); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not enough bytes");
  }
  std::string badMarker = zeros(8) + le32(7) + zeros(16);
  auto m = leDecode(badMarker, [](LeReader &r) { return peekFileData(r); });
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().peekExMessage, "Expected marker for ascending Map / IntMap: 1217678090 but got: 7");
  // Priority tags run from 0 to 3, so 4 matches no constructor.
  auto tag = leDecode(zeros(8) + kMarker + le64(1) + bytes({4}) + le64(1) + zeros(8),
                      [](LeReader &r) { return peekFileData(r); });
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().peekExMessage, "Sum tag invalid");
  // A path length of -2 is an error, unlike the negative element counts below, which read as
  // empty.
  auto neg = leDecode(le64(1) + leText("s") + le64(-2) + kMarker + zeros(16), [](LeReader &r) { return peekFileData(r); });
  ASSERT_FALSE(neg);
  EXPECT_EQ(neg.error().peekExMessage.rfind("Attempted to read negative number of bytes for ", 0), 0u);
  // Counts of zero or less read as empty.
  auto empty = leDecode(le64(-1) + kMarker + le64(-7) + le64(0), [](LeReader &r) { return peekFileData(r); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, emptyFileData());
}

TEST(KnowledgeFileData, BigEndianLayout) {
  FileData fd;
  fd._fd_seen.insert(Sighting{SharedText("s"), "/a"});
  fd._fd_priorities.add(kDef);
  // In this form text also takes one byte per ASCII character, no marker precedes the priorities,
  // and DefaultPriority is the letter a: 8 + 9 + 10 + 8 + 1 + 8 + 8 = 52.
  std::string s52 = be64(1) + beText("s") + beText("/a") + be64(1) + "a" + be64(1) + be64(0);
  EXPECT_EQ(s52.size(), 52u);
  EXPECT_EQ(beEncode([&](BeWriter &w) { putBe<FileData>(w, fd); }), s52);
}

// A path's heap block is counted where the path has one: not for a path of
// up to 15 bytes nor for one of 16 whose last byte is held as its form.
TEST(KnowledgeFileData, MeasuredHeapCountsPathBlocksOnly) {
  // The records differ in their path alone, so the total for an empty path is the baseline for the
  // rest.
  auto heapWith = [](std::string_view path) {
    FileData fd;
    fd._fd_seen.insert(Sighting{SharedText("s"), PathKey(path)});
    MemoryMeter m;
    measureHeap(m, fd);
    return m.total();
  };
  uint64_t base = heapWith("");
  EXPECT_EQ(heapWith("IMG_0001.JPG"), base);
  EXPECT_EQ(heapWith("000/001/f0000123"), base);
  // Also 16 bytes long, but the last is 0x85 where the path above ends in an ASCII digit, so this
  // one costs a block.
  EXPECT_EQ(heapWith("000/001/f000012\x85"), base + MemoryMeter::block(16));
  EXPECT_EQ(heapWith("000/001/f00001234"), base + MemoryMeter::block(17));
}

TEST(KnowledgePrinted, FileData) {
  EXPECT_EQ(showValue<FileData>(emptyFileData()), "FileData {_fd_seen = fromList [], _fd_priorities = fromList [], _fd_attrs = []}");
  std::string at11;
  showsValue<FileData>(at11, 11, emptyFileData());
  EXPECT_EQ(at11, "(" + showValue<FileData>(emptyFileData()) + ")");
  FileData fd;
  // The literals are split because a 1 straight after \xA9 would extend the hex escape. The id
  // prints by character (\233) and the path by byte (\195\169); \& keeps the digit 1 from joining
  // the number before it.
  fd._fd_seen.insert(Sighting{SharedText("\xC3\xA9" "1"), "\xC3\xA9" "1"});
  fd._fd_priorities.add(P(3));
  fd._fd_attrs = {FilePathAttr<FPFile>{AttrRequire{P(5)}}, FilePathAttr<FPFile>{AttrTag{"t\"q"}}};
  EXPECT_EQ(showValue<FileData>(fd), "FileData {_fd_seen = fromList [(\"\\233\\&1\",\"\\195\\169\\&1\")], "
                              "_fd_priorities = fromList [(Priority 3,1)], "
                              "_fd_attrs = [Require (Priority 5),Tag \"t\\\"q\"]}");
}

} // namespace
} // namespace gvm
