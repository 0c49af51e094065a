// SPDX-License-Identifier: GPL-3.0-or-later
// Big-endian forms of the core values: golden bytes, round trips, decode
// failures and the fatal stops of unknown tags.
#include "GVM.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using test::bytesOfHex;
using test::spacedHex;
using Attr = FilePathAttr<FPFile>;

// Forty hex digits, so bytesOfHex gives the 20 raw bytes that a FileId digest needs.
const char *kAbc = "a9993e364706816aba3e25717850c26c9cd0d89d"; // SHA-1 of "abc"

// Gives the encoded bytes as upper-case hex pairs with single spaces, so results compare directly
// with the golden strings and a mismatch can be read byte by byte.
template <class F> std::string encode(F &&f) { return spacedHex(beEncode(f)); }

// Encoding and decoding are each held against the golden bytes, not just against each other: a
// change made alike in putPriority and getPriority would still round-trip, but it would fail here.
TEST(CoreBe, PriorityGolden) {
  struct Case {
    Priority p;
    const char *bytes;
  };
  // Three of the priorities are a lone tag byte. A numbered one is the tag 70 and then its number
  // as eight big-endian two's-complement bytes, which is why -1 becomes eight times FF.
  const Case cases[] = {
      {Priority::skip(), "30"},
      {Priority::defaultPriority(), "61"},
      {Priority::asManyAsPossible(), "7A"},
      {Priority::numbered(5), "70 00 00 00 00 00 00 00 05"},
      {Priority::numbered(-1), "70 FF FF FF FF FF FF FF FF"},
      {Priority::numbered(1), "70 00 00 00 00 00 00 00 01"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showPriority(c.p));
    EXPECT_EQ(encode([&](BeWriter &w) { putPriority(w, c.p); }), c.bytes);
    auto back = runBe(bytesOfHex(c.bytes), [](BeReader &r) { return getPriority(r); });
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.p); // structural: Priority 1 stays apart from DefaultPriority
  }
}

TEST(CoreBe, FileIdGolden) {
  FileId f{300, bytesOfHex(kAbc)};
  // The size 300 is 0x12C, written in four bytes as 00 00 01 2C. The 20 digest bytes follow with
  // no count before them, 24 bytes in all.
  const char *golden = "00 00 01 2C A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D";
  EXPECT_EQ(encode([&](BeWriter &w) { putFileId(w, f); }), golden);
  auto back = runBe(bytesOfHex(golden), [](BeReader &r) { return getFileId(r); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
}

TEST(CoreBe, FileIdSizeLimits) {
  // Both ends of the unsigned 32-bit range, and 0x7FFFFFFF as the last size that leaves the top
  // bit clear.
  for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{0x7FFFFFFF}, int64_t{0xFFFFFFFF}}) {
    FileId f{size, std::string(20, '\x11')};
    auto bytes = beEncode([&](BeWriter &w) { putFileId(w, f); });
    ASSERT_EQ(bytes.size(), 24u);
    auto back = runBe(bytes, [](BeReader &r) { return getFileId(r); });
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f); // 2^32-1 reads back positive
  }
  // Four bytes print as eight hex digits and three spaces, hence the 11 characters compared.
  EXPECT_EQ(spacedHex(beEncode([](BeWriter &w) {
              putFileId(w, {0xFFFFFFFF, std::string(20, 0)});
            })).substr(0, 11),
            "FF FF FF FF");
}

TEST(CoreBe, FileIdThatDoesNotFitIsFatal) {
  // The nearest sizes outside the range on either side, and the most negative one. Cut to 32 bits,
  // 2^32 would look like size 0 and -1 like 2^32-1, so a silent cut would store a different file's
  // size.
  for (int64_t size : {int64_t{0x100000000}, int64_t{-1}, INT64_MIN}) {
    std::string out;
    BeWriter w(out);
    try {
      putFileId(w, fileIdFromInt(size));
      ADD_FAILURE() << "no stop for size " << size;
    } catch (const FatalError &e) {
      EXPECT_NE(e.message().find("does not fit the 4-byte size field"), std::string::npos);
      EXPECT_NE(e.message().find("FileId(" + std::to_string(size) + ", "), std::string::npos);
    }
    EXPECT_TRUE(out.empty()); // nothing half-written
  }
  std::string out;
  BeWriter w(out);
  // Here the size fits but the digest has two bytes instead of 20. With no count in the encoding,
  // a reader would take the missing 18 from whatever comes next. The output must stay empty, so
  // the digest has to be checked before the size is written.
  EXPECT_THROW(putFileId(w, FileId{5, "\xAA\xF4"}), FatalError);
  EXPECT_TRUE(out.empty());
}

TEST(CoreBe, SessionVersion) {
  EXPECT_EQ(encode([](BeWriter &w) { putSessionVersion(w, SessionVersion::V0); }), "30");
  EXPECT_EQ(encode([](BeWriter &w) { putSessionVersion(w, SessionVersion::V0_1); }), "3A");
  EXPECT_EQ(encode([](BeWriter &w) { putVersionV0(w); }), "30");
  EXPECT_EQ(encode([](BeWriter &w) { putVersionV0_1(w); }), "3A");
  auto get = [](std::string_view in) {
    return runBe(in, [](BeReader &r) { return getSessionVersion(r); });
  };
  EXPECT_EQ(get("\x30").value(), SessionVersion::V0);
  EXPECT_EQ(get("\x3A").value(), SessionVersion::V0_1);
  auto bad = get("\x31");
  ASSERT_FALSE(bad);
  // The message gives the byte in decimal: 0x31 is 49. The offset of 1 shows that the byte is
  // consumed before it is rejected.
  EXPECT_EQ(bad.error().message, "Error unserializing SessionVersion: unknown version: 49");
  EXPECT_EQ(bad.error().offset, 1);
  // The version is read as an unsigned byte, so FF is reported as 255 and not as -1.
  EXPECT_EQ(get("\xFF").error().message,
            "Error unserializing SessionVersion: unknown version: 255");
  EXPECT_EQ(get("").error().message, "not enough bytes");
}

TEST(CoreBe, FilePathAttrGolden) {
  struct Case {
    Attr a;
    const char *bytes;
  };
  // A text is an eight-byte count followed by its UTF-8 bytes, and the count is in characters: the
  // last case has count 4 but five bytes, as C3 A9 is one character. A property is two such texts
  // in a row, here with counts 0D (13) and 0A (10).
  const Case cases[] = {
      {Attr{AttrRequire{Priority::numbered(3)}}, "72 70 00 00 00 00 00 00 00 03"},
      {Attr{AttrRequire{Priority::skip()}}, "72 30"},
      {Attr{AttrRequire{Priority::defaultPriority()}}, "72 61"},
      {Attr{AttrRequire{Priority::asManyAsPossible()}}, "72 7A"},
      {Attr{AttrTag{"picture"}}, "74 00 00 00 00 00 00 00 07 70 69 63 74 75 72 65"},
      {Attr{AttrProperty{"exif:dateTime", "2016-12-12"}},
       "70 00 00 00 00 00 00 00 0D 65 78 69 66 3A 64 61 74 65 54 69 6D 65 "
       "00 00 00 00 00 00 00 0A 32 30 31 36 2D 31 32 2D 31 32"},
      {Attr{AttrTag{"caf\xC3\xA9"}}, "74 00 00 00 00 00 00 00 04 63 61 66 C3 A9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showFilePathAttr(c.a));
    EXPECT_EQ(encode([&](BeWriter &w) { putFilePathAttr(w, c.a); }), c.bytes);
    auto back = runBe(bytesOfHex(c.bytes), [](BeReader &r) { return getFilePathAttr<FPFile>(r); });
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.a);
    // The marker leaves no trace.
    FilePathAttr<FPPath> asPath{c.a.attr};
    EXPECT_EQ(encode([&](BeWriter &w) { putFilePathAttr(w, asPath); }), c.bytes);
  }
}

TEST(CoreBe, ListOfCoreValues) {
  std::vector<Priority> ps = {Priority::skip(), Priority::numbered(2)};
  // The list starts with an eight-byte count of elements, here 2. The elements follow without
  // lengths of their own, one byte for skip and nine for the numbered priority, so each reader
  // must consume exactly its element.
  auto bytes = beEncode([&](BeWriter &w) { w.putListOf(ps, putPriority); });
  EXPECT_EQ(spacedHex(bytes), "00 00 00 00 00 00 00 02 30 70 00 00 00 00 00 00 00 02");
  auto back = runBe(bytes, [](BeReader &r) { return r.getListOf(getPriority); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, ps);

  // The property value is a single character of four UTF-8 bytes, the longest form, so the text
  // count is 1 there.
  std::vector<Attr> attrs = {Attr{AttrTag{"x"}}, Attr{AttrRequire{Priority::numbered(-7)}},
                             Attr{AttrProperty{"k", "\xF0\x9D\x84\x9E"}}};
  auto abytes = beEncode([&](BeWriter &w) {
    w.putListOf(attrs, [](BeWriter &ww, const Attr &a) { putFilePathAttr(ww, a); });
  });
  auto aback = runBe(abytes, [](BeReader &r) { return r.getListOf(getFilePathAttr<FPFile>); });
  ASSERT_TRUE(aback);
  EXPECT_EQ(*aback, attrs);
}

TEST(CoreBe, ShortInputFailsWithNotEnoughBytes) {
  struct Case {
    const char *name;
    std::string in;
    int64_t offset;
  };
  const std::string digest = bytesOfHex(kAbc);
  // The offset is where reading stopped. An incomplete number consumes nothing: three size bytes
  // give 0, and three bytes after a priority tag give 1. Digest and text bytes that are present do
  // count: 4 + 19 is 23, and tag, count and one of two characters make 1 + 8 + 1 = 10. In the
  // property case the key is empty, so the value's count fails at 9.
  const Case cases[] = {
      {"empty priority", "", 0},
      {"numbered priority, 3 bytes", bytesOfHex("70 00 00 00"), 1},
      {"fileid, 3 size bytes", bytesOfHex("00 00 01"), 0},
      {"fileid, 19 digest bytes", bytesOfHex("00 00 01 2C") + digest.substr(0, 19), 23},
      {"attr, empty", "", 0},
      {"attr, require without priority", "r", 1},
      {"attr, tag count only", bytesOfHex("74 00 00 00 00 00 00 00 02 61"), 10},
      {"attr, property without value", bytesOfHex("70 00 00 00 00 00 00 00 00"), 9},
      {"multi-byte tag cut short", bytesOfHex("C3"), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The start of the case name picks the decoder, and a name with neither prefix goes to
    // getPriority; keep this in mind when renaming or adding cases.
    auto r = runBe(c.in, [&](BeReader &rd) {
      std::string_view n = c.name;
      if (n.starts_with("fileid"))
        getFileId(rd);
      else if (n.starts_with("attr"))
        getFilePathAttr<FPPath>(rd);
      else
        getPriority(rd);
      return 0;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not enough bytes");
    EXPECT_EQ(r.error().offset, c.offset);
  }
}

TEST(CoreBe, UnknownTagsAreFatal) {
  const std::string priorityStop = "src/GVM:(202,5)-(206,36): Non-exhaustive patterns in case";
  const std::string attrStop = "src/GVM:(214,5)-(217,40): Non-exhaustive patterns in case";
  struct Case {
    const char *in;
    bool attr;
    std::string message;
  };
  // Tags are case-sensitive, so P, A and Z are unknown although p, a and z are valid. In "rq" the
  // r is accepted and the nested priority stops, hence the priority message for an attribute. C3
  // A9 is one complete character, so it reaches the tag comparison, unlike a lone C3, which is
  // short input.
  const Case cases[] = {
      {"q", false, priorityStop},
      {"P", false, priorityStop},
      {"A", false, priorityStop},
      {"Z", false, priorityStop},
      {"\xC3\xA9", false, priorityStop},
      {"rq", true, priorityStop},
      {"rP", true, priorityStop},
      {"x", true, attrStop},
      {"R", true, attrStop},
      {"T", true, attrStop},
      {"\xC3\xA9", true, attrStop},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    try {
      // A fatal stop is no decode failure: runBe lets it through.
      (void)runBe(std::string_view(c.in), [&](BeReader &r) {
        if (c.attr)
          getFilePathAttr<FPFile>(r);
        else
          getPriority(r);
        return 0;
      });
      ADD_FAILURE() << "no fatal stop";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(CoreBe, TagAboveUnicodeIsADecodeFailure) {
  for (bool attr : {false, true}) {
    // These four bytes would stand for 0x110000, one above the last code point 0x10FFFF. The
    // character itself fails to decode, before it is compared with known tags, so runBe returns an
    // error and no FatalError is thrown. All four bytes are consumed by then.
    auto r = runBe(bytesOfHex("F4 90 80 80"), [&](BeReader &rd) {
      if (attr)
        getFilePathAttr<FPFile>(rd);
      else
        getPriority(rd);
      return 0;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Not a valid Unicode code point!");
    EXPECT_EQ(r.error().offset, 4);
  }
}

// Two calls on one reader take one byte each and leave the FF untouched, which is what lets these
// readers be chained inside lists and larger records.
TEST(CoreBe, ReadersLeaveTheRestUnread) {
  std::string in = bytesOfHex("30 61 FF");
  BeReader r(in);
  EXPECT_EQ(getPriority(r), Priority::skip());
  EXPECT_EQ(getPriority(r), Priority::defaultPriority());
  EXPECT_EQ(r.offset(), 2u);
}

} // namespace
} // namespace gvm
