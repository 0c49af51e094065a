// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

std::string hexOf(std::string_view s) { return hexOfBytes(s); }

TEST(Keys, Utf8EncodingTable) {
  struct Case {
    char32_t c;
    const char *hex;
  } cases[] = {
      {0x41, "41"},       {0x7F, "7f"},          {0x80, "c280"},        {0xE9, "c3a9"},
      {0x7FF, "dfbf"},    {0x800, "e0a080"},     {0x20AC, "e282ac"},    {0xD800, "eda080"},
      {0xFFFF, "efbfbf"}, {0x10000, "f0908080"}, {0x1F600, "f09f9880"}, {0x10FFFF, "f48fbfbf"},
  };
  EXPECT_EQ(encodeUtf8(""), Bytes());
  for (const auto &c : cases) {
    Text t = fromCodePoints(std::u32string(1, c.c));
    EXPECT_EQ(hexOf(encodeUtf8(t)), c.hex) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(stringToShort(t), encodeUtf8(t));
  }
}

TEST(Keys, ShortToStringReplacesEveryBadFormWithOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x80", R},
      {"\xC0\x80", R}, // overlong two-byte form
      {"\xC1\xBF", R},
      {"\xE0\x80\x80", R},             // overlong three-byte form
      {"\xED\xA0\x80", R},             // surrogate
      {"\xEF\xBF\xBE", R},             // U+FFFE
      {"\xEF\xBF\xBF", R},             // U+FFFF
      {"\xF0\x8F\xBF\xBF", R},         // overlong four-byte form
      {"\xF4\x90\x80\x80", R},         // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", R},     // five-byte form: all consumed
      {"\xFC\x84\x80\x80\x80\x80", R}, // six-byte form: all consumed
      {"\xFE", R},
      {"\xFF", R},
      {"\xC3\x41", R + "A"},
      {"\xE2\x82\x41", R + "A"},
      {"\xC3", R},
      {"\xE2\x82", R},
      {"\xF0\x9F\x98", R},
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + R},
      {"a\x80\x80z", "a" + R + R + "z"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hexOf(shortToString(c.bytes)), hexOf(c.text)) << hexOf(c.bytes);
}

TEST(Keys, KeyRoundTripKeepsTextsButNotSurrogates) {
  for (const char *t : {"a/b", "caf\xC3\xA9", "\xF0\x9F\x98\x80 smile", ""})
    EXPECT_EQ(shortToString(stringToShort(t)), t);
  Text withSurrogate = fromCodePoints(U"x\xDC80y");
  EXPECT_EQ(shortToString(stringToShort(withSurrogate)), "x\xEF\xBF\xBDy");
}

TEST(Keys, FromJustNote) {
  EXPECT_EQ(fromJustNote("unused", std::optional<int>(3)), 3);
  try {
    fromJustNote("Unknown FidIndex 7", std::optional<int>());
    FAIL() << "no stop";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Nothing: Unknown FidIndex 7");
  }
}

} // namespace
} // namespace gvm
