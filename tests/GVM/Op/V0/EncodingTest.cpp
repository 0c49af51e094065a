// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/V0/Encoding.hpp"

#include "GVM/Op/OpTestUtil.hpp"
#include "GVM/Op/V0/Show.hpp"

#include <gtest/gtest.h>

namespace gvm::v0 {
namespace {

using namespace gvm::testing;
using K = Requirement::Kind;

// Writes one bare record with no count or version wrapper, so the expected bytes begin with the
// operation's own code.
std::string encode(const Op &op) {
  return beEncode([&](BeWriter &w) { putV0Op(w, op); });
}

TEST(OpLegacyEncoding, RecordBytes) {
  // Some well-known names have a two-byte form, and the match is exact: "picture" is 5F 70, but
  // "Email" with a capital falls back to 74, an eight-byte count of 5 and the text. The same goes
  // for "exif:DateTime" against "exif:dateTime". An override requirement adds a 21 after the 72,
  // where a merge goes straight to the priority code.
  struct Case {
    Op op;
    std::string hex;
  } cases[] = {
      {WithTag{"picture"}, "5F 70"},
      {WithTag{"email"}, "5F 6D"},
      {WithTag{"Email"}, "74 00 00 00 00 00 00 00 05 45 6D 61 69 6C"},
      {WithTag{""}, "74 00 00 00 00 00 00 00 00"},
      {MTag{"picture"}, "54 00 00 00 00 00 00 00 07 70 69 63 74 75 72 65"},
      {WithProperty{"exif:DateTime", "x"}, "5E 44 00 00 00 00 00 00 00 01 78"},
      {WithProperty{"exif:dateTime", ""},
       "61 00 00 00 00 00 00 00 0D 65 78 69 66 3A 64 61 74 65 54 69 6D 65 00 00 00 00 00 00 00 00"},
      {RetailPath{3, "abc"}, "70 03 00 00 00 00 00 00 00 03 61 62 63"},
      {PatchPath{1, 2, ""}, "50 01 02 00 00 00 00 00 00 00 00"},
      {WithKnownFid{Bytes("\xAB\xCD\xEF")}, "49 00 00 00 00 00 00 00 03 AB CD EF"},
      {StartSession{SessionVersion::V0, "a", "b", 1, 2},
       "53 30 00 00 00 00 00 00 00 01 61 00 00 00 00 00 00 00 01 62 00 00 00 00 00 00 00 01 00 00 "
       "00 00 00 00 00 02"},
      {StartSession{SessionVersion::V0_1, "", "", 0, 0},
       "53 3A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00"},
      {WithRequire{{K::MergePriority, Priority::skip()}}, "72 30"},
      {WithRequire{{K::MergePriority, Priority::numbered(5)}}, "72 70 00 00 00 00 00 00 00 05"},
      {WithRequire{{K::OverridePriority, Priority::asManyAsPossible()}}, "72 21 7A"},
      {WithRequire{{K::OverridePriority, Priority::numbered(-1)}}, "72 21 70 FF FF FF FF FF FF FF FF"},
      {Seen{}, "31"},
      {Mark{}, "6D"},
      {SeenMark{}, "4D"},
      {Missing{}, "30"},
      {EndSession{}, "45"},
      {BackupPath{}, "62"},
  };
  for (const auto &c : cases) {
    std::string bytes = encode(c.op);
    EXPECT_EQ(hexOf(bytes), c.hex) << showV0Op(c.op);
    // Each record reads back equal and is consumed exactly.
    size_t end = 0;
    // The added "E" is byte 45, the code of EndSession, so the reader faces what looks like
    // another record and must still stop after the first. The offset is taken inside the lambda
    // because the reader is not available once runBe returns.
    auto back = runBe(bytes + "E", [&](BeReader &r) {
      Op o = getV0Op(r);
      end = r.offset();
      return o;
    });
    ASSERT_TRUE(back) << c.hex;
    EXPECT_EQ(*back, c.op) << c.hex;
    EXPECT_EQ(end, bytes.size());
  }
  std::string list = beEncode([](BeWriter &w) { putV0OpList(w, {}); });
  // An empty list is its eight-byte count and nothing more; a list of one adds the record straight
  // after a count of 1, as checked below.
  EXPECT_EQ(list, std::string(8, '\0'));
  std::vector<Op> one{EndSession{}};
  list = beEncode([&](BeWriter &w) { putV0OpList(w, one); });
  EXPECT_EQ(hexOf(list), "00 00 00 00 00 00 00 01 45");
}

TEST(OpLegacyEncoding, EveryOperationReadsBackEqual) {
  // Boundary values are spread over the list: 0 and 255 for the one-byte path numbers, 4294967295
  // for the four-byte size, INT64_MIN for a priority, and both U+10FFFF and a surrogate in texts.
  const std::vector<Op> ops = {
      StartSession{SessionVersion::V0, "s", "\xC3\xA9", -5, 42},
      EndSession{},
      AddEnvironmentLabel{"e", "l"},
      AddStorageLabel{"s", "l"},
      WithStorage{"s", "/\xF4\x8F\xBF\xBF"},
      WithRequire{{K::MergePriority, Priority::defaultPriority()}},
      WithRequire{{K::OverridePriority, Priority::skip()}},
      WithRequire{{K::OverridePriority, Priority::numbered(INT64_MIN)}},
      MTag{"m"},
      RetailPath{255, "x"},
      PatchPath{0, 255, "\xED\xA0\x80"},
      BackupPath{},
      WithFid{fidOf(4294967295, 3)},
      WithKnownFid{Bytes(20, '\x01')},
      WithTag{"picture"},
      WithTag{"-"},
      WithProperty{"exif:DateTime", "v"},
      WithProperty{"k", "v"},
      Seen{},
      Mark{},
      SeenMark{},
      Missing{},
  };
  // The records are joined without count or separator, so a single one that reads a byte too many
  // or too few shifts everything behind it and spoils the comparison.
  std::string bytes = beEncode([&](BeWriter &w) {
    for (const Op &o : ops)
      putV0Op(w, o);
  });
  std::vector<Op> back;
  auto r = runBe(bytes, [&](BeReader &r) {
    while (!r.atEnd())
      back.push_back(getV0Op(r));
    // The decoded operations are collected in the captured vector; this value merely gives runBe
    // something to return on success.
    return 0;
  });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(back, ops);
}

TEST(OpLegacyEncoding, ReaderEdges) {
  // The leading code is read as an encoded character while path numbers are raw bytes. So C1 B0
  // decodes as (1 << 6) + 30 hex = 70 hex, the RetailPath code, although one byte would do,
  // whereas the C3 after a plain 70 is simply the number 195.
  struct Case {
    std::string hex;
    Op op;
  } cases[] = {
      {"5F 78", WithTag{"-"}},
      {"5E 64 00 00 00 00 00 00 00 00", WithProperty{"-", ""}},
      {"70 C3 00 00 00 00 00 00 00 01 61", RetailPath{195, "a"}},
      {"C1 B0 01 00 00 00 00 00 00 00 00", RetailPath{1, ""}},
      {"49 00 00 00 00 00 00 00 00", WithKnownFid{Bytes()}},
      {"74 00 00 00 00 00 00 00 01 C3 A9", WithTag{"\xC3\xA9"}},
      {"69 FF FF FF FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13",
       WithFid{fidOf(4294967295, 0)}},
  };
  for (const auto &c : cases) {
    auto r = runBe(unhex(c.hex), [](BeReader &r) { return getV0Op(r); });
    // Stops the test at the first row that fails to read, since the next line dereferences the
    // result.
    ASSERT_TRUE(r) << c.hex << ": " << r.error().message;
    EXPECT_EQ(*r, c.op) << c.hex << " read as " << showV0Op(*r);
  }

  // These inputs make runBe return an error value. A text or byte-string count of -1 reads on
  // until the input ends, hence "not enough bytes", and an unknown session version is reported in
  // decimal, 31 hex being 49.
  struct Failure {
    std::string hex;
    std::string message;
  } failures[] = {
      {"", "not enough bytes"},
      {"74", "not enough bytes"},
      {"72 70 00 00 00 00 00 00 00", "not enough bytes"},
      {"74 FF FF FF FF FF FF FF FF 61", "not enough bytes"},
      {"49 FF FF FF FF FF FF FF FF 61", "not enough bytes"},
      {"FF 80 80 80", "Not a valid Unicode code point!"},
      {"53 31", "Error unserializing SessionVersion: unknown version: 49"},
  };
  for (const auto &f : failures) {
    auto r = runBe(unhex(f.hex), [](BeReader &r) { return getV0Op(r); });
    ASSERT_FALSE(r) << f.hex;
    EXPECT_EQ(r.error().message, f.message) << f.hex;
  }

  // An unknown code does not come back as an error value: it raises FatalError out of runBe, which
  // is why these rows go through fatalMessage. The reported code is the decoded character, so C3
  // A9 gives 3 * 64 + 41 = 233. Requirement codes are case-sensitive: 70 is valid after 72, but 50
  // is not.
  struct Stop {
    std::string hex;
    std::string message;
  } stops[] = {
      {"52", "Wrong tag: (code 82)"},
      {"78", "Wrong tag: (code 120)"},
      {"C3 A9", "Wrong tag: (code 233)"},
      {"6A", "Wrong tag: (code 106)"},
      {"72 78", "Wrong requirement code: (code 120)"},
      {"72 50", "Wrong requirement code: (code 80)"},
      {"72 21 21", "src/GVM:(202,5)-(206,36): Non-exhaustive patterns in case"},
  };
  // If a row returned an ordinary error instead of raising, fatalMessage would yield an empty
  // string and the comparison would fail.
  for (const auto &s : stops)
    EXPECT_EQ(fatalMessage([&] { (void)runBe(unhex(s.hex), [](BeReader &r) { return getV0Op(r); }); }),
              s.message);
}

TEST(OpLegacyShow, PrintedForms) {
  // In the control-character row, byte 0E prints as \SO and needs \& before the H, because \SOH
  // would read as byte 01. The real byte 01 prints as \SOH and can be followed directly by H.
  struct Case {
    Op op;
    std::string text;
  } cases[] = {
      {WithRequire{{K::OverridePriority, Priority::numbered(3)}},
       "WithRequire (OverridePriority (Priority 3))"},
      {WithRequire{{K::MergePriority, Priority::skip()}}, "WithRequire (MergePriority Skip)"},
      {WithRequire{{K::MergePriority, Priority::numbered(-2)}},
       "WithRequire (MergePriority (Priority (-2)))"},
      {StartSession{SessionVersion::V0, "s1", "e1", 1500000000, 42},
       "StartSession V0 \"s1\" \"e1\" 1500000000 42"},
      {StartSession{SessionVersion::V0_1, "s1", "e1", -5, 42}, "StartSession V0_1 \"s1\" \"e1\" (-5) 42"},
      {RetailPath{2, "x/y"}, "RetailPath 2 \"x/y\""},
      {PatchPath{1, 0, "\xC3\xA9"}, "PatchPath 1 0 \"\\233\""},
      {WithTag{"a\"b"}, "WithTag \"a\\\"b\""},
      {MTag{""}, "MTag \"\""},
      {WithKnownFid{Bytes("\xDA\x39")}, "WithKnownFid \"\\218\\&9\""},
      {WithProperty{"k", "v"}, "WithProperty \"k\" \"v\""},
      {MTag{"\x0EH\x01H\x7F"}, "MTag \"\\SO\\&H\\SOHH\\DEL\""},
      {EndSession{}, "EndSession"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(showV0Op(c.op), c.text);
  std::string s;
  // At precedence 11 an operation with a field is wrapped, while the field-less Missing below
  // stays bare. The string is cleared in between because the printer appends.
  showsPrecV0Op(s, 11, cases[0].op);
  EXPECT_EQ(s, "(WithRequire (OverridePriority (Priority 3)))");
  s.clear();
  showsPrecV0Op(s, 11, Missing{});
  EXPECT_EQ(s, "Missing");
}

} // namespace
} // namespace gvm::v0
