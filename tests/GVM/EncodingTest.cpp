// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/BeEncoding.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Show.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

std::string hex(std::string_view s) {
  static const char *d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty())
      out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

TEST(BeEncoding, TextCountsCharactersNotBytes) {
  auto bytes = beEncode([](BeWriter &w) { w.putText("caf\xC3\xA9"); });
  EXPECT_EQ(hex(bytes), "00 00 00 00 00 00 00 04 63 61 66 C3 A9");
  auto back = runBe(bytes, [](BeReader &r) { return r.getText(); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "caf\xC3\xA9");
}

TEST(BeEncoding, ShortInputFailsWithNotEnoughBytes) {
  auto r = runBe(std::string_view("\x00\x00\x00", 3), [](BeReader &r) { return r.getInt64(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not enough bytes");
  EXPECT_EQ(r.error().offset, 0);
}

TEST(BeEncoding, CodePointAboveUnicodeIsRefused) {
  auto r = runBe(std::string_view("\xF4\x90\x80\x80"), [](BeReader &r) { return r.getChar(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Not a valid Unicode code point!");
}

TEST(LeEncoding, MapWithMarker) {
  auto bytes = leEncode([](LeWriter &w) {
    w.putMarker();
    w.putCount(1);
    w.putText("a");
    w.putInt64(1);
  });
  EXPECT_EQ(hex(bytes), "0A 4B 94 48 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61 00 00 "
                        "00 01 00 00 00 00 00 00 00");
}

TEST(LeEncoding, DecodeMustConsumeAllInput) {
  auto r = leDecode(std::string_view("\x01\x00", 2), [](LeReader &r) { return r.getIndex(4); });
  ASSERT_FALSE(r);
  EXPECT_EQ(showPeekException(r.error()),
            "PeekException {peekExBytesFromEnd = 1, peekExMessage = \"Didn't consume all input.\"}");
}

TEST(Show, TextEscapes) {
  EXPECT_EQ(showText("\xC3\xA9"
                     "1"),
            "\"\\233\\&1\"");
  EXPECT_EQ(showText("a\"b\\\n"), "\"a\\\"b\\\\\\n\"");
  EXPECT_EQ(showText("\x0EH"), "\"\\SO\\&H\"");
}

TEST(Show, Floating) {
  EXPECT_EQ(showFloat(33.333332f), "33.333332");
  EXPECT_EQ(showDouble(0.05), "5.0e-2");
  EXPECT_EQ(showDouble(1.0e7), "1.0e7");
  EXPECT_EQ(showDouble(1234567.0), "1234567.0");
  EXPECT_EQ(showDouble(0.1), "0.1");
  std::string out;
  showsDouble(out, 11, -2.5);
  EXPECT_EQ(out, "(-2.5)");
}

} // namespace
} // namespace gvm
