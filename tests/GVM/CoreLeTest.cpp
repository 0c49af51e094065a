// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian forms of the core values: golden bytes, sizes, round trips
// and decode failures.
#include "GVM.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using test::bytesOfHex;
using test::spacedHex;
using Attr = FilePathAttr<FPPath>;

// Exercises the little-endian writers, size functions and readers on fixed values and on malformed
// input. In the golden tests a value goes through leEncode, its bytes are compared with a hex
// string, its size function must agree with the encoded length, and leDecode must give the value
// back. The failure tests go the other way: they start from hand-written bytes and compare both
// the message and the count of unread bytes. The constant is a digest in hex that the file id test
// turns into twenty raw bytes.
const char *kHello = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";

TEST(CoreLe, PriorityGoldenAndSize) {
  struct Case {
    Priority p;
    const char *bytes;
  };
  // The first byte is the case index, and only a numbered priority adds a payload of eight bytes,
  // low byte first. The forms are therefore one or nine bytes long, and -1 fills the payload with
  // FF.
  const Case cases[] = {
      {Priority::skip(), "00"},
      {Priority::defaultPriority(), "01"},
      {Priority::asManyAsPossible(), "03"},
      {Priority::numbered(3), "02 03 00 00 00 00 00 00 00"},
      {Priority::numbered(-1), "02 FF FF FF FF FF FF FF FF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showPriority(c.p));
    auto bytes = leEncode([&](LeWriter &w) { pokePriority(w, c.p); });
    EXPECT_EQ(spacedHex(bytes), c.bytes);
    EXPECT_EQ(sizePriority(c.p), static_cast<int64_t>(bytes.size()));
    auto back = leDecode(bytes, peekPriority);
    // ASSERT stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.p);
  }
}

TEST(CoreLe, FilePathAttrGoldenAndSize) {
  struct Case {
    Attr a;
    const char *bytes;
  };
  // The first byte selects require, tag or property, and a require continues with the priority's
  // own form, so numbered(5) gives 1 + 9 = 10 bytes. Text is an eight-byte count of characters
  // followed by four bytes for each. The tag with U+00E9 and U+1F600 has a count of 2, although it
  // takes six bytes in memory.
  const Case cases[] = {
      {Attr{AttrRequire{Priority::numbered(5)}}, "00 02 05 00 00 00 00 00 00 00"},
      {Attr{AttrRequire{Priority::skip()}}, "00 00"},
      {Attr{AttrTag{"pic"}}, "01 03 00 00 00 00 00 00 00 70 00 00 00 69 00 00 00 63 00 00 00"},
      {Attr{AttrProperty{"k", "v"}},
       "02 01 00 00 00 00 00 00 00 6B 00 00 00 01 00 00 00 00 00 00 00 76 00 00 00"},
      {Attr{AttrTag{"\xC3\xA9\xF0\x9F\x98\x80"}},
       "01 02 00 00 00 00 00 00 00 E9 00 00 00 00 F6 01 00"},
      {Attr{AttrTag{"\xED\xB2\x80"}}, "01 01 00 00 00 00 00 00 00 80 DC 00 00"}, // a lone surrogate
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(showFilePathAttr(c.a));
    auto bytes = leEncode([&](LeWriter &w) { pokeFilePathAttr(w, c.a); });
    EXPECT_EQ(spacedHex(bytes), c.bytes);
    EXPECT_EQ(sizeFilePathAttr(c.a), static_cast<int64_t>(bytes.size()));
    auto back = leDecode(bytes, peekFilePathAttr<FPPath>);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.a);
    // Same bytes for the other marker.
    FilePathAttr<FPFile> asFile{c.a.attr};
    // The marker exists only in the type, so encoded bytes cannot tell a reader which one was
    // meant; the caller picks it with the template argument.
    EXPECT_EQ(leEncode([&](LeWriter &w) { pokeFilePathAttr(w, asFile); }), bytes);
  }
}

TEST(CoreLe, FileIdGoldenAndSize) {
  FileId f{5, bytesOfHex(kHello)};
  auto bytes = leEncode([&](LeWriter &w) { pokeFileId(w, f); });
  EXPECT_EQ(spacedHex(bytes), "05 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 AA F4 C6 1D DC C5 "
                              "E8 A2 DA BE DE 0F 3B 48 2C D9 AE A9 43 4D");
  // Eight bytes of size, eight of digest length (0x14 = 20) and the twenty digest bytes make 36.
  EXPECT_EQ(sizeFileId(f), 36);
  EXPECT_EQ(leDecode(bytes, peekFileId).value(), f);
  // Sizes and digest lengths the big-endian form cannot hold.
  for (FileId g : {FileId{-1, "\x01\x02\x03"}, FileId{INT64_MAX, ""}, fileIdFromInt(INT64_MIN)}) {
    auto b = leEncode([&](LeWriter &w) { pokeFileId(w, g); });
    // The size must follow the digest's real length: three digest bytes give 8 + 8 + 3 = 19, and
    // an empty digest gives 16.
    EXPECT_EQ(sizeFileId(g), static_cast<int64_t>(b.size()));
    EXPECT_EQ(leDecode(b, peekFileId).value(), g);
  }
}

TEST(CoreLe, OptionalPriority) {
  std::optional<Priority> two = Priority::numbered(2), none;
  auto put = [](const std::optional<Priority> &p) {
    return spacedHex(leEncode([&](LeWriter &w) { w.putOptional(p, pokePriority); }));
  };
  // The leading 01 says a value is present, the first 02 is the index of a numbered priority, and
  // the second 02 is the low byte of the number.
  EXPECT_EQ(put(two), "01 02 02 00 00 00 00 00 00 00");
  EXPECT_EQ(put(none), "00");
  // Decoding starts from literal bytes, not from the output of put, so a mistake shared by writer
  // and reader would still show.
  auto back = leDecode(bytesOfHex("01 02 02 00 00 00 00 00 00 00"),
                       [](LeReader &r) { return r.getOptional(peekPriority); });
  EXPECT_EQ(back.value(), two);
}

struct Failure {
  const char *name;
  const char *bytes;
  // Bytes still unread when the failure was raised. A read that finds too little input takes none
  // of it, while a rejected index or character has already been consumed.
  int64_t fromEnd;
  std::string message;
};

// Runs each case through the same reader. A failed ASSERT returns from this helper only, so the
// remaining cases are skipped but the calling test carries on.
template <class F> void expectFailures(const std::vector<Failure> &cases, F &&peek) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = leDecode(bytesOfHex(c.bytes), peek);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().peekExMessage, c.message);
    EXPECT_EQ(r.error().peekExBytesFromEnd, c.fromEnd);
  }
}

TEST(CoreLe, PriorityFailures) {
  // In "04 AA BB" the index is consumed before it is rejected, which leaves 2. In "02 01 02 03"
  // the index is accepted and the eight-byte read takes nothing, which leaves 3. The trailing-byte
  // case decodes a complete value and fails only because leDecode wants the whole input used.
  expectFailures(
      {
          {"empty", "", 0,
           "Attempted to read too many bytes for Word8. Needed 1, but only 0 remain."},
          {"index 4 last", "04", 0, "Sum tag invalid"},
          {"index 4 then more", "04 AA BB", 2, "Sum tag invalid"},
          {"index 255", "FF", 0, "Sum tag invalid"},
          {"short number", "02 01 02 03", 3,
           "Attempted to read too many bytes for Int. Needed 8, but only 3 remain."},
          {"trailing byte", "01 00", 1, "Didn't consume all input."},
      },
      peekPriority);
}

TEST(CoreLe, FilePathAttrFailuresAndLenientCounts) {
  // "00 04 00" passes the attribute index and fails on the nested priority's index, with one byte
  // left. The cut text reads its first character and stops before the two stray bytes. The last
  // case holds 0x110000, one above the highest code point.
  expectFailures(
      {
          {"index 3", "03", 0, "Sum tag invalid"},
          {"bad priority", "00 04 00", 1, "Sum tag invalid"},
          {"text cut short", "01 02 00 00 00 00 00 00 00 61 00 00 00 62 00", 2,
           "Attempted to read too many bytes for Char. Needed 4, but only 2 remain."},
          {"code point above Unicode", "01 01 00 00 00 00 00 00 00 00 00 11 00", 0,
           "Not a valid Unicode code point!"},
      },
      peekFilePathAttr<FPFile>);
  // A negative count reads as an empty text, consuming only the count.
  auto r = leDecode(bytesOfHex("01 FF FF FF FF FF FF FF FF"), peekFilePathAttr<FPFile>);
  // Success also shows that the count was consumed, since leDecode refuses leftover bytes.
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, FilePathAttr<FPFile>{AttrTag{""}});
}

TEST(CoreLe, FileIdFailuresAndAnyDigestLength) {
  // Forty hex digits, which become twenty digest bytes. These strings must outlive the case list,
  // which keeps only their c_str pointers.
  const std::string twenty(40, 'a');
  const std::string len25 = "05 00 00 00 00 00 00 00 19 00 00 00 00 00 00 00 " + twenty;
  const std::string lenMinus5 = "05 00 00 00 00 00 00 00 FB FF FF FF FF FF FF FF " + twenty;
  // Both bad lengths are found after the size and length fields are read, so all twenty digest
  // bytes still count as unread.
  expectFailures(
      {
          {"length 25, 20 bytes", len25.c_str(), 20,
           "Attempted to read too many bytes for ShortByteString. Needed 25, but only 20 remain."},
          {"length -5", lenMinus5.c_str(), 20,
           "Attempted to read negative number of bytes for ShortByteString. Tried to read -5.  "
           "This probably means that we're trying to read invalid data."},
          {"short size", "05 00 00", 3,
           "Attempted to read too many bytes for Int. Needed 8, but only 3 remain."},
      },
      peekFileId);
  auto r =
      leDecode(bytesOfHex("05 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 AB CD EF"), peekFileId);
  ASSERT_TRUE(r);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(*r, (FileId{5, "\xAB\xCD\xEF"}));
}

// The value's record form, and the sentence that messages carrying the
// failure use.
TEST(CoreLe, PeekExceptionPrintedForms) {
  struct Case {
    const char *bytes;
    const char *record;
    const char *sentence;
  };
  // The record form quotes the message and the sentence form does not. In "01 FF FF" the first
  // byte is a whole priority, so the two bytes after it are the leftovers.
  const Case cases[] = {
      {"04", "PeekException {peekExBytesFromEnd = 0, peekExMessage = \"Sum tag invalid\"}",
       "Exception while peeking, 0 bytes from end: Sum tag invalid"},
      {"02 03 00 00",
       "PeekException {peekExBytesFromEnd = 3, peekExMessage = \"Attempted to read too many "
       "bytes for Int. Needed 8, but only 3 remain.\"}",
       "Exception while peeking, 3 bytes from end: Attempted to read too many bytes for Int. "
       "Needed 8, but only 3 remain."},
      {"01 FF FF",
       "PeekException {peekExBytesFromEnd = 2, peekExMessage = \"Didn't consume all input.\"}",
       "Exception while peeking, 2 bytes from end: Didn't consume all input."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    auto r = leDecode(bytesOfHex(c.bytes), peekPriority);
    ASSERT_FALSE(r);
    EXPECT_EQ(showPeekException(r.error()), c.record);
    EXPECT_EQ(displayPeekException(r.error()), c.sentence);
  }
}

} // namespace
} // namespace gvm
