// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gvm {
namespace {

// One code point back at a time.
size_t slowLastCharsOffset(std::string_view s, int64_t n) {
  size_t i = s.size();
  for (; n > 0 && i > 0; --n) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
      --i;
  }
  return i;
}

// Texts whose ASCII runs are shorter than, as long as and longer than the
// 8 bytes taken at once, with characters of 2 to 4 bytes at every distance
// from the end.
TEST(Text, LastCharsOffsetWalksCodePoints) {
  const std::string pieces[] = {"a", "abcdefg", "abcdefgh", "abcdefghijklmnopq", "\xC3\xA9",
                                "\xE2\x82\xAC", "\xF0\x9F\x93\xB7", "\xED\xA0\x80"};
  std::vector<std::string> texts = {""};
  for (const std::string &a : pieces)
    for (const std::string &b : pieces)
      for (const std::string &c : pieces)
        texts.push_back(a + b + c);
  for (const std::string &t : texts) {
    int64_t chars = charCount(t);
    for (int64_t n = -1; n <= chars + 2; ++n)
      ASSERT_EQ(lastCharsOffset(t, n), slowLastCharsOffset(t, n)) << t << " " << n;
    EXPECT_EQ(lastCharsOffset(t, chars), 0u) << t;
  }
}

} // namespace
} // namespace gvm
