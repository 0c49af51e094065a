// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM.hpp"
#include "GVM/Fields.hpp"
#include "GVM/Show.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <map>

namespace gvm {
namespace {

using test::bytesOfHex;

// Fixes the behaviour of the core values: how priorities and file ids compare, how an integer
// becomes a digest, how sizes round, how each value prints, and how a file id maps to a backup
// path and back. Nearly every test walks a table of inputs with exact results. The constants and
// small builders here feed all the groups, and the printing functions also label failing cases, so
// a fault in printing can blur the messages of other tests.
const Priority kSkip = Priority::skip();
const Priority kDef = Priority::defaultPriority();
const Priority kMax = Priority::asManyAsPossible();
// Shorthand for a priority given by number. It stays distinct from the named ones even where the
// values agree: P(1) orders like kDef but is not equal to it.
Priority P(int64_t n) { return Priority::numbered(n); }

// Takes the digest as hex and any size, so tests can build ids that no real file has, with a
// negative size or a digest of one byte or none.
FileId fid(int64_t size, std::string_view hexDigest) { return FileId{size, bytesOfHex(hexDigest)}; }

const char *kHello = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d"; // SHA-1 of "hello"
const char *kEmpty = "da39a3ee5e6b4b0d3255bfef95601890afd80709"; // SHA-1 of ""

// ---------------------------------------------------------------- Priority

TEST(Priority, OrderingByValueEqualityByConstructor) {
  struct Case {
    Priority a, b;
    std::weak_ordering cmp;
    bool equal;
  };
  // For ordering, Skip counts as -1, the default as 1 and AsManyAsPossible as 10, so P(-5) sorts
  // below Skip and P(11) above the maximum. Equality also looks at which kind it is. Values can
  // therefore be equivalent yet unequal, which is why the ordering is weak.
  const Case cases[] = {
      {P(1), kDef, std::weak_ordering::equivalent, false},
      {P(-1), kSkip, std::weak_ordering::equivalent, false},
      {P(10), kMax, std::weak_ordering::equivalent, false},
      {P(0), kDef, std::weak_ordering::less, false},
      {P(0), kSkip, std::weak_ordering::greater, false},
      {P(11), kMax, std::weak_ordering::greater, false},
      {P(-5), kSkip, std::weak_ordering::less, false},
      {P(-2), kSkip, std::weak_ordering::less, false},
      {P(7), P(7), std::weak_ordering::equivalent, true},
      {P(7), P(8), std::weak_ordering::less, false},
      {kSkip, kSkip, std::weak_ordering::equivalent, true},
      {kMax, kDef, std::weak_ordering::greater, false},
      {P(INT64_MIN), P(INT64_MAX), std::weak_ordering::less, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showPriority(c.a) + " vs " + showPriority(c.b));
    EXPECT_EQ(c.a <=> c.b, c.cmp);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    // The relational operators must follow the ordering and not equality: for P(1) and kDef, >=
    // holds although == does not.
    EXPECT_EQ(c.a < c.b, c.cmp < 0);
    EXPECT_EQ(c.a >= c.b, c.cmp >= 0);
  }
}

// A std::map finds its keys by ordering alone and never asks ==, so priorities of the same value
// share one entry: 1 is stored under P(1), then kDef adds 1 to the same slot, giving 2.
TEST(Priority, MapKeyedByValue) {
  std::map<Priority, int> m;
  m[P(1)] = 1;
  m[kDef] += 1; // the same key as Priority 1
  m[kSkip] = 5;
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->first, kSkip);
  // This comparison uses ==, which tells P(1) from kDef, so it shows which of the two keys the map
  // kept.
  EXPECT_EQ(m.rbegin()->first, P(1)); // the key first inserted stays
  EXPECT_EQ(m.rbegin()->second, 2);
}

// ---------------------------------------------------------------- FileId

TEST(FileId, EqualityAndOrdering) {
  struct Case {
    FileId a, b;
    std::strong_ordering cmp;
  };
  // The first differing byte decides before length does, so 7fff comes before 80. With signed
  // bytes 80 would be -128 and the order would flip.
  const Case cases[] = {
      // Size first, whatever the digests.
      {fid(5, "ff"), fid(6, "00"), std::strong_ordering::less},
      {fid(-1, "00"), fid(0, "00"), std::strong_ordering::less},
      // Same digest, other size: unequal.
      {fid(7, kHello), fid(5, kHello), std::strong_ordering::greater},
      // Digest bytes unsigned.
      {fid(5, "80"), fid(5, "7f"), std::strong_ordering::greater},
      {fid(5, "7fff"), fid(5, "80"), std::strong_ordering::less},
      // A proper prefix first.
      {fid(5, "aaf4"), fid(5, "aaf400"), std::strong_ordering::less},
      {fid(5, kHello), fid(5, kHello), std::strong_ordering::equal},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showFileId(c.a) + " vs " + showFileId(c.b));
    EXPECT_EQ(c.a <=> c.b, c.cmp);
    EXPECT_EQ(c.a == c.b, c.cmp == 0);
  }
}

TEST(FileId, IntToBytes) {
  struct Case {
    int64_t n;
    int k;
    std::vector<uint8_t> bytes;
  };
  // The k lowest bytes of the two's complement form, least significant first: 258 is 1 * 256 + 2
  // and gives 2, 1. Higher bytes are cut, so 300 in one byte leaves 44. Past the eighth byte the
  // sign fills in, 0 or 255, which a plain shift by 64 or more bits could not do, being undefined.
  const Case cases[] = {
      {258, 2, {2, 1}},
      {-1, 3, {255, 255, 255}},
      {-256, 2, {0, 255}},
      {65536, 2, {0, 0}},
      {300, 1, {44}},
      {-2, 1, {254}},
      {0x0102030405060708, 10, {8, 7, 6, 5, 4, 3, 2, 1, 0, 0}},
      {INT64_MIN, 10, {0, 0, 0, 0, 0, 0, 0, 0x80, 255, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "," + std::to_string(c.k));
    EXPECT_EQ(intToBytes(c.n, c.k), c.bytes);
  }
}

TEST(FileId, FromInt) {
  FileId five = fileIdFromInt(5);
  EXPECT_EQ(five.size, 5);
  // The digest is the number in 20 bytes, lowest first, and the size holds the same number. The
  // zeros are added by count because a string built from a literal would end at the first one.
  EXPECT_EQ(five.digest, std::string("\x05") + std::string(19, '\0'));
  FileId minus = fileIdFromInt(-1);
  EXPECT_EQ(minus.size, -1);
  EXPECT_EQ(minus.digest, std::string(20, '\xFF'));
}

TEST(FileId, RoundedFileSize) {
  struct Case {
    int64_t size, rounded;
  };
  // Rounds up to a multiple of 4096, as adding 4095 and clearing the low 12 bits would: 4097
  // becomes 8192. Up means towards larger values for negative sizes too, so -4097 gives -4096.
  // Near the top the result wraps: INT64_MAX gives INT64_MIN, and callers get no error.
  const Case cases[] = {
      {0, 0},
      {1, 4096},
      {4095, 4096},
      {4096, 4096},
      {4097, 8192},
      {8192, 8192},
      {-1, 0},
      {-4096, -4096},
      {-4097, -4096},
      {INT64_MAX - 4095, INT64_MAX - 4095},
      {INT64_MAX, INT64_MIN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(roundedFileSize(FileId{c.size, {}}), c.rounded);
  }
}

// ---------------------------------------------------------------- FilePathAttr

TEST(FilePathAttr, Equality) {
  using A = FilePathAttr<FPFile>;
  // Attributes compare their priorities with ==, so Require 1 and Require of the default differ
  // although they order alike.
  EXPECT_NE(A{AttrRequire{P(1)}}, A{AttrRequire{kDef}});
  EXPECT_EQ(A{AttrRequire{P(3)}}, A{AttrRequire{P(3)}});
  EXPECT_EQ((A{AttrProperty{"k", "v"}}), (A{AttrProperty{"k", "v"}}));
  EXPECT_NE((A{AttrProperty{"k", "v"}}), (A{AttrProperty{"k", "w"}}));
  EXPECT_NE((A{AttrProperty{"k", "v"}}), (A{AttrProperty{"j", "v"}}));
  // The kind counts as well as the text: a property with an empty value is not a tag of the same
  // name.
  EXPECT_NE((A{AttrProperty{"k", ""}}), A{AttrTag{"k"}});
  EXPECT_EQ(FilePathAttr<FPPath>{AttrTag{"x"}}, FilePathAttr<FPPath>{AttrTag{"x"}});
}

TEST(Core, StorageMarkerName) { EXPECT_EQ(storageMarkerName, ".gvm-id"); }

// ---------------------------------------------------------------- printed forms

TEST(CoreShow, Priority) {
  struct Case {
    Priority p;
    const char *alone, *asArg;
  };
  // A negative number carries its own parentheses in every context, so as an argument P(-5) ends
  // up with two pairs. The named priorities are single words and never get any.
  const Case cases[] = {
      {kSkip, "Skip", "Skip"},
      {kDef, "DefaultPriority", "DefaultPriority"},
      {kMax, "AsManyAsPossible", "AsManyAsPossible"},
      {P(5), "Priority 5", "(Priority 5)"},
      {P(-5), "Priority (-5)", "(Priority (-5))"},
      {P(-3), "Priority (-3)", "(Priority (-3))"},
      {P(0), "Priority 0", "(Priority 0)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(showPriority(c.p), c.alone);
    // Precedence 10 is the last that leaves the form bare, and 11, used for an argument, is the
    // first to wrap it.
    for (int prec : {0, 10}) {
      std::string out;
      showsPriority(out, prec, c.p);
      EXPECT_EQ(out, c.alone);
    }
    for (int prec : {11, 12}) {
      // Starting from a non-empty string shows that the printer appends and keeps what the caller
      // already wrote.
      std::string out = "<";
      showsPriority(out, prec, c.p);
      EXPECT_EQ(out, std::string("<") + c.asArg);
    }
  }
}

TEST(CoreShow, ListOfPriorities) {
  auto list = [](const std::vector<Priority> &ps) {
    std::string out;
    // Elements print at precedence 0, so Priority 2 stands bare inside the brackets, with no space
    // after the comma.
    showsList(out, ps, [](std::string &o, const Priority &p) { showsPriority(o, 0, p); });
    return out;
  };
  EXPECT_EQ(list({kSkip, P(2)}), "[Skip,Priority 2]");
  EXPECT_EQ(list({P(-1)}), "[Priority (-1)]");
  EXPECT_EQ(list({}), "[]");
}

// The form brings its own parentheses, so an outer pair is not added even at precedence 11. The
// digest prints as lower-case hex, two digits a byte.
TEST(CoreShow, FileIdNeverParenthesised) {
  const std::string form = "FileId(5, \"aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d\")";
  EXPECT_EQ(showFileId(fid(5, kHello)), form);
  std::string out;
  showsPrecFileId(out, 11, fid(5, kHello));
  EXPECT_EQ(out, form);
  EXPECT_EQ(showFileId(fid(-3, "00ff")), "FileId(-3, \"00ff\")");
  EXPECT_EQ(showFileId(fid(0, "")), "FileId(0, \"\")");
}

TEST(CoreShow, FilePathAttr) {
  using A = FilePathAttr<FPPath>;
  struct Case {
    A a;
    const char *alone;
  };
  // The priority inside Require prints as an argument, hence its parentheses. In strings a
  // non-ASCII character becomes its decimal code point, so C3 A9 (U+00E9) prints as \233. When a
  // digit follows, \& is put between them, or \233 and 1 would read as \2331.
  const Case cases[] = {
      {A{AttrRequire{kSkip}}, "Require Skip"},
      {A{AttrRequire{P(3)}}, "Require (Priority 3)"},
      {A{AttrRequire{P(-3)}}, "Require (Priority (-3))"},
      {A{AttrTag{"picture"}}, "Tag \"picture\""},
      {A{AttrTag{"a\"b\\c"}}, "Tag \"a\\\"b\\\\c\""},
      {A{AttrTag{"\xC3\xA9"
                 "1\xC3\xA9"}},
       "Tag \"\\233\\&1\\233\""},
      {A{AttrProperty{"exif:dateTime", "2016-12-12"}}, "Property \"exif:dateTime\" \"2016-12-12\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(showFilePathAttr(c.a), c.alone);
    std::string out;
    showsFilePathAttr(out, 11, c.a);
    EXPECT_EQ(out, std::string("(") + c.alone + ")");
  }
  EXPECT_EQ(showFilePathAttr(FilePathAttr<FPFile>{AttrRequire{P(3)}}), "Require (Priority 3)");
}

// A version is a bare word at any precedence, while a record is wrapped at 11. Inside the braces a
// negative field such as sdat_ts = -100 stays without parentheses, unlike the number of a
// Priority.
TEST(CoreShow, SessionRecords) {
  EXPECT_EQ(showSessionVersion(SessionVersion::V0), "V0");
  std::string v;
  showsPrecSessionVersion(v, 11, SessionVersion::V0_1);
  EXPECT_EQ(v, "V0_1");

  EXPECT_EQ(showValue<MetaDB>(MetaDB{"/home/u/.gvm/db"}), "MetaDB {mdb_file = \"/home/u/.gvm/db\"}");
  std::string m;
  showsValue<MetaDB>(m, 11, MetaDB{"x"});
  EXPECT_EQ(m, "(MetaDB {mdb_file = \"x\"})");

  SessionData s{SessionVersion::V0_1, "s\xC3\xA9", "env 1", -100, 42};
  EXPECT_EQ(showValue<SessionData>(s), "SessionData {sdat_ver = V0_1, sdat_id = \"s\\233\", sdat_env = "
                                "\"env 1\", sdat_ts = -100, sdat_len = 42}");
  std::string p;
  showsValue<SessionData>(p, 11, s);
  EXPECT_EQ(p.front(), '(');
  EXPECT_EQ(p.back(), ')');
}

TEST(CoreShow, FormatSessionData) {
  // Version, id, environment, time and length, joined by single spaces. The time takes the same
  // form as showTimeStamp, so -1 falls in 1969.
  EXPECT_EQ(formatSessionData(SessionData{SessionVersion::V0_1, "ab12", "e9", 1481538605, 300}),
            "V0_1 ab12 e9 2016-12-12T10:30:05 300");
  // Id and environment unquoted and unescaped.
  EXPECT_EQ(formatSessionData(SessionData{SessionVersion::V0, "a b", "\xC3\xA9", -1, -2}),
            "V0 a b \xC3\xA9 1969-12-31T23:59:59 -2");
}

// ---------------------------------------------------------------- backup names

TEST(BackupNames, FileIdNames) {
  struct Case {
    FileId f;
    const char *dir, *file;
  };
  // The first two digest bytes name two directory levels, and the file name repeats the whole
  // digest before the size. A one-byte digest gives a single level and an empty one an empty
  // directory.
  const Case cases[] = {
      {fid(5, kHello), "aa/f4", "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d_5"},
      {fid(0, kEmpty), "da/39", "da39a3ee5e6b4b0d3255bfef95601890afd80709_0"},
      {fid(-3, kHello), "aa/f4", "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d_-3"},
      {fid(5, "aaf4"), "aa/f4", "aaf4_5"},
      {fid(5, "ab"), "ab", "ab_5"},
      {fid(5, ""), "", "_5"},
  };
  for (const auto &c : cases) {
    auto [dir, file] = fileIdNames(c.f);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(file, c.file);
  }
}

TEST(BackupNames, ParseAcceptsExactlyWhatNamesGive) {
  const std::string h = kHello;
  EXPECT_EQ(parseFileIdName("aa/f4/" + h + "_5"), fid(5, kHello));
  EXPECT_EQ(parseFileIdName("aa/f4/" + h + "_-3"), fid(-3, kHello));
  EXPECT_EQ(parseFileIdName("aa/f4/" + h + "_9223372036854775807"), fid(INT64_MAX, kHello));
  EXPECT_EQ(parseFileIdName("aa/f4/" + h + "_-9223372036854775808"), fid(INT64_MIN, kHello));
  EXPECT_EQ(parseFileIdName("aa/f4/aaf4_5"), fid(5, "aaf4"));
  // Names made by fileIdNames must read back to the same id. The number -77 also covers a negative
  // size, with the digest bytes b3, ff and so on.
  for (auto f : {fileIdFromInt(0), fileIdFromInt(-77), fileIdFromInt(123456789), fid(0, kEmpty)}) {
    auto [dir, file] = fileIdNames(f);
    EXPECT_EQ(parseFileIdName(dir + "/" + file), f);
  }
}

TEST(BackupNames, ParseRefusesOtherPaths) {
  const std::string h = kHello;
  // Each id has one spelling, so leading zeros, a plus sign, upper-case hex, extra slashes and
  // directories that disagree with the digest are refused. So are an odd number of hex digits, as
  // in aaf4c, and a size one past int64. The names for digests shorter than two bytes, ab/ab_5 and
  // _5, do not read back either.
  const std::string refused[] = {
      "aa/f4/" + h + "_05",
      "aa/f4/" + h + "_+5",
      "aa/f4/" + h + "_ 5",
      "aa/f4/" + h + "_5 ",
      "aa/f4/" + h + "_",
      "aa/f4/" + h + "_0x5",
      "aa/f4/" + h + "_9223372036854775808",
      "AA/F4/AAF4C61DDCC5E8A2DABEDE0F3B482CD9AEA9434D_5",
      "aa/f4/AAF4C61DDCC5E8A2DABEDE0F3B482CD9AEA9434D_5",
      "/aa/f4/" + h + "_5",
      "./aa/f4/" + h + "_5",
      "aa/f4/" + h + "_5/",
      "aa//f4/" + h + "_5",
      "backup/aa/f4/" + h + "_5",
      "aa/f5/" + h + "_5",
      "aa/f4/" + h,
      "aa/f4/aaf4c_5",
      "aa/f4/" + h + "_5_6",
      "ab/ab_5",
      "_5",
      "",
      "aa/f4/zzf4_5",
  };
  for (const auto &p : refused) {
    SCOPED_TRACE(p);
    EXPECT_EQ(parseFileIdName(p), std::nullopt);
  }
}

} // namespace
} // namespace gvm
