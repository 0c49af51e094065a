// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

std::string hexOf(std::string_view s) { return hexOfBytes(s); }

// The code points sit at the edges of the encoded lengths: 0x7F is the last of one byte, 0x80 to
// 0x7FF take two, 0x800 to 0xFFFF three, and 0x10000 upwards four. The lone surrogate 0xD800 is
// encoded like its neighbours, as eda080, not refused or replaced.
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

TEST(Keys, FromJustNote) {
  EXPECT_EQ(fromJustNote("unused", std::optional<int>(3)), 3);
  try {
    // An empty optional must throw; the caught message is the note with "Nothing: " in front.
    fromJustNote("Unknown FidIndex 7", std::optional<int>());
    FAIL() << "no stop";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Nothing: Unknown FidIndex 7");
  }
}

} // namespace
} // namespace gvm
