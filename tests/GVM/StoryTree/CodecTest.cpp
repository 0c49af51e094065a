// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include "GVM.hpp"
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {
using namespace story_test;

// Bytes from hex digits; blanks are ignored.
std::string hx(std::string_view digits) {
  std::string out;
  // Holds the high digit of a pair, or -1 between pairs. Blanks do not reset it, so they may stand
  // anywhere; a final unpaired digit is dropped.
  int half = -1;
  for (char c : digits) {
    if (c == ' ')
      continue;
    // Digits are not checked, so the strings must use lowercase: "4b" gives 4 * 16 + 11 = 75,
    // while an uppercase letter would give a wrong value without notice.
    int v = c <= '9' ? c - '0' : c - 'a' + 10;
    if (half < 0) {
      half = v;
    } else {
      out += static_cast<char>(half * 16 + v);
      half = -1;
    }
  }
  return out;
}

// The payload codecs handed to the tree functions: a plain eight-byte integer in either byte
// order. The tree code itself does not know the width.
auto putIdx = [](BeWriter &w, int64_t x) { w.putInt64(x); };
auto getIdx = [](BeReader &r) { return r.getInt64(); };
auto pokeIdx = [](LeWriter &w, int64_t x) { w.putInt64(x); };
auto peekIdx = [](LeReader &r) { return r.getInt64(); };
// Has to equal what pokeIdx writes, because sizeStoryTree is checked against the real encoded
// length.
auto sizeIdx = [](int64_t) { return size_t{8}; };

std::string be(const Tree &t) {
  return beEncode([&](BeWriter &w) { putStoryTree(w, t, putIdx); });
}
std::string le(const Tree &t) {
  return leEncode([&](LeWriter &w) { pokeStoryTree(w, t, pokeIdx); });
}
// Failures to decode come back as the error value. An unknown tag does not: it throws FatalError
// straight through this function.
std::expected<Tree, DecodeError> unBe(std::string_view bytes) {
  return runBe(bytes, [](BeReader &r) { return getStoryTree(r, getIdx); });
}
std::expected<Tree, PeekException> unLe(std::string_view bytes) {
  return leDecode(bytes, [](LeReader &r) { return peekStoryTree(r, peekIdx); });
}

// Trees that exercise every constructor, order, repeated times and sign.
std::vector<Tree> sampleTrees() {
  return {
      V(),
      F(7),
      F(-1),
      D(),
      D({{"a", {{1, F(7)}}}}),
      D({{"ab", {}}, {"a", {{9, V()}, {5, F(7)}}}, {"b", {{-1, D()}}}}),
      D({{"\xC3\xA9", {{8, F(2)}, {8, D({{"x", {{8, V()}}}})}}}, {"", {{0, F(0)}}}}),
  };
}

TEST(StoryBe, ByteExamples) {
  // The tags are the ASCII letters V, F and D, here 56, 46 and 44.
  EXPECT_EQ(be(V()), hx("56"));
  EXPECT_EQ(be(F(7)), hx("46 0000000000000007"));
  EXPECT_EQ(be(D()), hx("44 0000000000000000"));
  // Tag 1, entry count 8, name length 8, name 1, version count 8, time 8, file tag 1 and payload
  // 8: 43 bytes.
  std::string dirA = hx("44 0000000000000001 0000000000000001 61 0000000000000001 "
                        "0000000000000001 46 0000000000000007");
  EXPECT_EQ(dirA.size(), 43u);
  EXPECT_EQ(be(D({{"a", {{1, F(7)}}}})), dirA);
  EXPECT_EQ(unBe(dirA).value(), D({{"a", {{1, F(7)}}}}));
  St s{{9, V()}, {5, F(7)}};
  // A story has no tag of its own: a count, then time and tree for each version, newest first.
  EXPECT_EQ(beEncode([&](BeWriter &w) {
              putStory(w, s, [](BeWriter &w2, const Tree &t) { putStoryTree(w2, t, putIdx); });
            }),
            hx("0000000000000002 0000000000000009 56 0000000000000005 46 0000000000000007"));
  // Entries are written in name order whatever order they were given in, so equal trees have equal
  // bytes.
  EXPECT_EQ(be(D({{"ab", {}}, {"a", {}}, {"b", {}}})),
            hx("44 0000000000000003 0000000000000001 61 0000000000000000 "
               "0000000000000002 6162 0000000000000000 0000000000000001 62 0000000000000000"));
  // The time starts after the tag (1), entry count (8), name length (8), name (1) and version
  // count (8), which is offset 26. A time of -1 is eight FF bytes.
  EXPECT_EQ(be(D({{"a", {{-1, V()}}}})).substr(26, 8), std::string(8, '\xFF'));
}

TEST(StoryBe, RoundTripsAndStopsAfterTheTree) {
  for (const Tree &t : sampleTrees()) {
    std::string bytes = be(t) + "tail";
    auto got = runBe(bytes, [](BeReader &r) {
      Tree t2 = getStoryTree(r, getIdx);
      // The tree ends itself, so the reader must stop exactly before the four bytes of "tail" and
      // leave them to its caller.
      EXPECT_EQ(r.remaining(), 4u);
      return t2;
    });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, t);
  }
}

TEST(StoryBe, DecodeFailures) {
  struct {
    std::string bytes;
    const char *message;
  } cases[] = {
      {"", "not enough bytes"},
      {hx("46"), "not enough bytes"},
      {hx("44 0000000000000001 0000000000000005 61"), "not enough bytes"}, // short name
      {hx("44 0000000000000002 0000000000000000 0000000000000000"), "not enough bytes"},
      {hx("44 ffffffffffffffff 0000000000000000 0000000000000000"), "not enough bytes"}, // negative
      // The least count: read until the input ends, never decremented past it.
      {hx("44 8000000000000000 0000000000000000 0000000000000000"), "not enough bytes"},
      {hx("44 0000000000000001 0000000000000000 8000000000000000 0000000000000001 56"),
       "not enough bytes"},
      {hx("f5808080"), "Not a valid Unicode code point!"},
      {hx("44 0000000000000001 0000000000000000 0000000000000001 00000000000000"),
       "not enough bytes"}, // cut inside a time
  };
  // Negative counts are not read as empty here: the reader keeps asking for entries until the
  // input runs out. The tag is decoded as a UTF-8 character, so the byte f5, which cannot start
  // one, fails as bad text before any tag is compared.
  for (const auto &c : cases) {
    auto got = unBe(c.bytes);
    ASSERT_FALSE(got.has_value()) << hexOfBytes(c.bytes);
    EXPECT_EQ(got.error().message, c.message) << hexOfBytes(c.bytes);
  }
}

TEST(StoryBe, UnknownTagIsAFatalStop) {
  // These decode as proper characters, one of them two bytes long, but match no constructor. The
  // third hides the bad tag inside a version, which shows that the stop also leaves nested reads.
  for (std::string bytes : {hx("45"), hx("c389"),
                            hx("44 0000000000000001 0000000000000000 "
                               "0000000000000001 0000000000000001 45")}) {
    try {
      (void)unBe(bytes);
      ADD_FAILURE() << hexOfBytes(bytes);
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), "src/GVM/StoryTree:(158)-(163): Non-exhaustive patterns in case");
    }
  }
}

TEST(StoryBe, EmptyOrNegativeNameLengthIsTheEmptyName) {
  // The name length is -1 and the story is empty. Name lengths below zero are accepted although
  // negative entry counts in the same format run into the end of the input.
  auto got = unBe(hx("44 0000000000000001 ffffffffffffffff 0000000000000000"));
  EXPECT_EQ(got.value(), D({{"", {}}}));
}

// A damaged cache: names out of order or repeated still give an ordered map
// (the later of two entries with one name wins).
TEST(StoryBe, NamesAreInsertedInOrder) {
  auto got = unBe(hx("44 0000000000000003 "
                     "0000000000000001 62 0000000000000000 "
                     "0000000000000001 61 0000000000000001 0000000000000001 46 0000000000000001 "
                     "0000000000000001 61 0000000000000001 0000000000000002 46 0000000000000002"));
  // The second "a" replaces the first with its whole story, so the version at time 1 is gone and
  // not merged with the one at time 2. "b" came first in the bytes but sorts last.
  EXPECT_EQ(got.value(), D({{"a", {{2, F(2)}}}, {"b", {}}}));
}

// Writes only the opening part of each level; a directory has no closing bytes, so the single
// inner value completes them all. The tag and count writer are parameters, and inner must be one
// encoded tree.
std::string nested(int depth, char tagDir, std::string (*count)(int64_t),
                   const std::string &inner) {
  // depth directories, each holding "a" with one version at time 0.
  std::string out;
  for (int i = 0; i < depth; ++i)
    out += tagDir + count(1) + count(1) + "a" + count(1) + count(0);
  return out + inner;
}
std::string beCount(int64_t n) {
  return beEncode([&](BeWriter &w) { w.putInt64(n); });
}

TEST(StoryBe, NestingIsBounded) {
  std::string ok = nested(maxStoryDepth, 'D', beCount, "V");
  auto got = unBe(ok);
  ASSERT_TRUE(got.has_value());
  // Encoding the result again gives the input back, so the deepest accepted tree is also complete
  // and not just free of errors.
  EXPECT_EQ(be(*got), ok);
  // One level more is reported as an ordinary decode error, unlike an unknown tag, so callers can
  // handle it.
  auto deep = unBe(nested(maxStoryDepth + 1, 'D', beCount, "V"));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "story tree nested deeper than 2048 directories");
}

TEST(StoryBe, ReadingWithConversion) {
  auto plusOne = [](int64_t x) { return x + 1; };
  // Reads each payload with getIdx and then applies the conversion, so a stored 7 comes out as 8
  // while names and times stay as they were.
  auto with = [&](std::string_view bytes) {
    return runBe(bytes, [&](BeReader &r) { return getStoryTreeWith(r, getIdx, plusOne); });
  };
  EXPECT_EQ(with(be(D({{"a", {{1, F(7)}}}}))).value(), D({{"a", {{1, F(8)}}}}));
  EXPECT_EQ(with(hx("56")).value(), V());
  EXPECT_EQ(with(hx("46 0000000000000007")).value(), F(8));
  EXPECT_EQ(with(hx("44 0000000000000000")).value(), D());
  // The converting reader has to order names by itself too; "b" is stored first here.
  EXPECT_EQ(with(hx("44 0000000000000002 "
                    "0000000000000001 62 0000000000000000 "
                    "0000000000000001 61 0000000000000000"))
                .value(),
            D({{"a", {}}, {"b", {}}}));
  // The later "a" wins as in the plain reader, and its payload 2 is converted to 3.
  EXPECT_EQ(with(hx("44 0000000000000002 "
                    "0000000000000001 61 0000000000000001 0000000000000001 46 0000000000000001 "
                    "0000000000000001 61 0000000000000001 0000000000000002 46 0000000000000002"))
                .value(),
            D({{"a", {{2, F(3)}}}}));
  // The payload type may change on the way.
  auto named = runBe(be(F(3)), [](BeReader &r) {
    return getStoryTreeWith(r, getIdx, [](int64_t x) { return std::to_string(x); });
  });
  EXPECT_EQ(named.value(), StoryTree<std::string>::File("3"));
  try {
    (void)with(hx("44 0000000000000001 0000000000000000 0000000000000001 0000000000000001 45"));
    ADD_FAILURE();
  } catch (const FatalError &e) {
    // The position in this text differs from the one the plain reader gives, so the two stops can
    // be told apart.
    EXPECT_EQ(e.message(), "src/GVM/StoryTree:(175)-(178): Non-exhaustive patterns in case");
  }
}

// A payload of another type and width: a file identity as its 4-byte size
// and 20 digest bytes.
TEST(StoryBe, FileIdPayloads) {
  auto putFileId = [](BeWriter &w, const FileId &x) {
    // The size is cut to 32 bits on writing and widened again on reading, so sizes from 0 to
    // 4294967295 survive.
    w.putUInt32(static_cast<uint32_t>(x.size));
    // Written without a length, so the digest must be exactly 20 bytes: the reader takes 20
    // whatever was stored, and another length would shift everything after it.
    w.putRaw(x.digest);
  };
  auto getFileId = [](BeReader &r) {
    int64_t size = r.getUInt32();
    return FileId{size, Bytes(r.getRaw(20))};
  };
  FileId f{5, std::string(20, '\x01')};
  StoryTree<FileId> t = StoryTree<FileId>::Dir(
      {{PathKey("p"), Story<StoryTree<FileId>>{{3, StoryTree<FileId>::File(f)}}}});
  std::string bytes = beEncode([&](BeWriter &w) { putStoryTree(w, t, putFileId); });
  // The last term is the payload, 4 + 20 bytes; the others are the same fields as in the integer
  // example, for a total of 59.
  EXPECT_EQ(bytes.size(), 1u + 8 + 8 + 1 + 8 + 8 + 1 + 24);
  EXPECT_EQ(runBe(bytes, [&](BeReader &r) { return getStoryTree(r, getFileId); }).value(), t);
  int seen = 0;
  // Calls the function for the file payload inside the directory; the count shows that it arrived
  // once and unchanged.
  completeStoryTree(t, [&](const FileId &x) { seen += x == f; });
  EXPECT_EQ(seen, 1);
}

TEST(StoryLe, ByteExamples) {
  EXPECT_EQ(le(V()), hx("00"));
  EXPECT_EQ(le(F(7)), hx("01 0700000000000000"));
  // Tags are the numbers 0, 1 and 2 here. A directory also carries a four-byte marker before its
  // count, which the reader checks.
  EXPECT_EQ(le(D()), hx("02 0a4b9448 0000000000000000"));
  std::string dirA = hx("02 0a4b9448 0100000000000000 0100000000000000 61 0100000000000000 "
                        "0500000000000000 01 0700000000000000");
  Tree t = D({{"a", {{5, F(7)}}}});
  EXPECT_EQ(le(t), dirA);
  // Tag 1, marker 4, entry count 8, name length 8, name 1, version count 8, time 8, file tag 1 and
  // payload 8 make 47, four more than the big-endian form because of the marker.
  EXPECT_EQ(sizeStoryTree(t, sizeIdx), 47u);
  St s{{9, V()}, {5, F(7)}};
  // A story is a plain list, so no marker precedes its count; only the name map has one.
  EXPECT_EQ(leEncode([&](LeWriter &w) {
              pokeStory(w, s, [](LeWriter &w2, const Tree &x) { pokeStoryTree(w2, x, pokeIdx); });
            }),
            hx("0200000000000000 0900000000000000 00 0500000000000000 01 0700000000000000"));
  EXPECT_EQ(le(D({{"ab", {}}, {"a", {}}, {"b", {}}})),
            hx("02 0a4b9448 0300000000000000 0100000000000000 61 0000000000000000 "
               "0200000000000000 6162 0000000000000000 0100000000000000 62 0000000000000000"));
}

TEST(StoryLe, RoundTripsAndSizesAgree) {
  for (const Tree &t : sampleTrees()) {
    std::string bytes = le(t);
    EXPECT_EQ(sizeStoryTree(t, sizeIdx), bytes.size());
    EXPECT_EQ(unLe(bytes).value(), t);
    std::string withTail = bytes + "xy";
    // Reading directly from an LeReader shows where the tree ends: the two bytes after it must
    // remain.
    LeReader r(withTail);
    EXPECT_EQ(peekStoryTree(r, peekIdx), t);
    EXPECT_EQ(r.remaining(), 2u);
  }
}

TEST(StoryLe, CountsOfZeroOrBelowReadAsEmpty) {
  // Entry counts and version counts below zero mean none in this form, where the big-endian reader
  // would run out of bytes. A name length of zero is valid and gives the empty name.
  EXPECT_EQ(unLe(hx("02 0a4b9448 ffffffffffffffff")).value(), D());
  EXPECT_EQ(unLe(hx("02 0a4b9448 0100000000000000 0100000000000000 61 feffffffffffffff")).value(),
            D({{"a", {}}}));
  EXPECT_EQ(unLe(hx("02 0a4b9448 0100000000000000 0000000000000000 0000000000000000")).value(),
            D({{"", {}}}));
}

TEST(StoryLe, DecodeFailures) {
  struct {
    std::string bytes;
    // Bytes left when the failure was raised. A bad tag or marker has already been consumed, so 03
    // followed by five bytes leaves 5; a read that is too short consumes nothing, so three bytes
    // of a marker leave 3.
    int64_t fromEnd;
    std::string message;
  } cases[] = {
      {"", 0, "Attempted to read too many bytes for Word8. Needed 1, but only 0 remain."},
      {hx("03"), 0, "Sum tag invalid"},
      {hx("03 0102030405"), 5, "Sum tag invalid"},
      {hx("02 00000000"), 0, "Expected marker for ascending Map / IntMap: 1217678090 but got: 0"},
      {hx("02 0a4b94"), 3,
       "Attempted to read too many bytes for Word32. Needed 4, but only 3 remain."},
      {hx("02 0a4b9448 0100000000000000 ffffffffffffffff 00"), 1,
       "Attempted to read negative number of bytes for ShortByteString. Tried to read -1.  This "
       "probably means that we're trying to read invalid data."},
      {hx("02 0a4b9448 0100000000000000 0500000000000000 61"), 1,
       "Attempted to read too many bytes for ShortByteString. Needed 5, but only 1 remain."},
      {hx("01 070000"), 3,
       "Attempted to read too many bytes for Int. Needed 8, but only 3 remain."},
  };
  // A name length of -1 is a failure here, although the big-endian reader takes it for the empty
  // name. The messages also name the type being read, so they show which field failed.
  for (const auto &c : cases) {
    auto got = unLe(c.bytes);
    ASSERT_FALSE(got.has_value()) << hexOfBytes(c.bytes);
    EXPECT_EQ(got.error().peekExBytesFromEnd, c.fromEnd) << hexOfBytes(c.bytes);
    EXPECT_EQ(got.error().peekExMessage, c.message) << hexOfBytes(c.bytes);
  }
}

std::string leCount(int64_t n) {
  return leEncode([&](LeWriter &w) { w.putInt64(n); });
}

TEST(StoryLe, NestingIsBounded) {
  // Repeats the opening of a one-entry directory, marker included, and ends with a single void
  // that completes all levels.
  auto level = [](int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i)
      out += hx("02 0a4b9448") + leCount(1) + leCount(1) + "a" + leCount(1) + leCount(0);
    return out + hx("00");
  };
  EXPECT_TRUE(unLe(level(maxStoryDepth)).has_value());
  auto deep = unLe(level(maxStoryDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().peekExMessage, "story tree nested deeper than 2048 directories");
}

TEST(StoryLe, NamesAreInsertedInOrder) {
  auto got = unLe(hx("02 0a4b9448 0300000000000000 "
                     "0100000000000000 62 0000000000000000 "
                     "0100000000000000 61 0100000000000000 0100000000000000 01 0100000000000000 "
                     "0100000000000000 61 0100000000000000 0200000000000000 01 0200000000000000"));
  EXPECT_EQ(got.value(), D({{"a", {{2, F(2)}}}, {"b", {}}}));
}

// Directories bigger than one chunk of the child map: stored ascending they
// read back to the same bytes; stored out of order, with a name repeated,
// they read as inserting the entries one by one (the later repeat wins).
TEST(StoryCodecs, LargeDirectoriesInAnyOrder) {
  // Names alternate between short ones and ones too long to be stored inline, so both kinds of key
  // pass through the large map.
  std::vector<std::pair<std::string, St>> entries;
  for (int i = 0; i < 300; ++i)
    entries.push_back(
        {(i % 2 ? "n" : "a-name-too-long-to-be-inline-") + std::to_string(1000 + i), {{i, F(i)}}});
  Tree ascending = D(entries);
  EXPECT_EQ(be(*unBe(be(ascending))), be(ascending));
  EXPECT_EQ(le(unLe(le(ascending)).value()), le(ascending));

  // Bytes of the entries in the order given: name, one version (time 1, file x).
  auto stored = [](const std::vector<std::pair<std::string, int64_t>> &list, bool little) {
    // Writes the entries exactly in list order, repeats included, which the normal encoder cannot
    // produce because its map is already sorted and free of duplicates.
    std::string out = little ? hx("02 0a4b9448") + leCount(static_cast<int64_t>(list.size()))
                             : hx("44") + beCount(static_cast<int64_t>(list.size()));
    for (const auto &[name, x] : list) {
      auto count = little ? leCount : beCount;
      out += count(static_cast<int64_t>(name.size())) + name + count(1) + count(1);
      out += little ? hx("01") + leCount(x) : hx("46") + beCount(x);
    }
    return out;
  };
  std::vector<std::pair<std::string, int64_t>> list;
  // Since 7 and 300 share no factor, (i * 7) % 300 takes each value from 0 to 299 once, so the
  // names are distinct but scrambled: 299 gives e1293, then 298 gives e1286.
  for (int i = 299; i >= 0; --i)
    list.push_back({"e" + std::to_string(1000 + (i * 7) % 300), i});
  // e1150 was already written for i = 150, because 1050 % 300 is 150. The count in the bytes is
  // therefore 301 while the map ends with 300 names.
  list.push_back({"e1150", -5}); // a repeat: this one stays
  std::vector<std::pair<std::string, St>> want;
  for (const auto &[name, x] : list)
    want.push_back({name, {{1, F(x)}}});
  // The expected tree is built from the same list, repeat included, so both readers have to settle
  // order and duplicates just as building the directory from pairs does.
  EXPECT_EQ(unBe(stored(list, false)).value(), D(want));
  EXPECT_EQ(unLe(stored(list, true)).value(), D(want));
}

} // namespace
} // namespace gvm
