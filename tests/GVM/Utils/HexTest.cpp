// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using Pairs = std::vector<std::optional<uint8_t>>;
// Stands in the tables for a pair that does not decode, as an empty optional inside Pairs.
constexpr std::nullopt_t no = std::nullopt;

TEST(Hex, EncodesLowerCaseHighHalfFirst) {
  struct Case {
    // The zero byte is given with its length, because a view made from a bare literal ends at the
    // first NUL and would be empty.
    std::string_view bytes;
    const char *hex;
  } cases[] = {
      {"", ""},       {{"\x00", 1}, "00"},  {"\x0F", "0f"},
      {"\xF0", "f0"}, {"\xAB\x01", "ab01"}, {"\xFF", "ff"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hexOfBytes(c.bytes), c.hex);
  std::string expected;
  for (int k = 0; k < 20; ++k)
    expected += "5a";
  EXPECT_EQ(hexOfShort(std::string(20, '\x5A')), expected);
}

// An odd last digit forms a pair of its own that fails: "abc" gives 0xab = 171, then nothing for
// "c". A bad pair does not shift the next one, so "0x12" still yields 0x12 = 18. The literals
// holding \xA9 are split because a hex escape would otherwise swallow the digits after it.
TEST(Hex, DecodesPairByPair) {
  struct Case {
    const char *text;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"00", {0}},
      {"ff", {255}},
      {"0f", {15}},
      {"f0", {240}},
      {"abc", {171, no}},
      {"a", {no}},
      {"5", {no}},
      {"AB", {no}},
      {"aB", {no}},
      {"zz12", {no, 18}},
      {"0x12", {no, 18}},
      {"1 2", {no, no}},
      // a character outside ASCII is one member of its pair
      {"\xC3\xA9"
       "1"
       "12",
       {no, 18}},
      {"1\xC3\xA9"
       "12",
       {no, 18}},
      {"12\xF0\x9F\x98\x80", {18, no}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(hexToBytes(c.text), c.pairs) << c.text;
    // Empty text counts as whole, since all_of over no pairs is true; hexToShortBS must then give
    // empty bytes, not nullopt.
    bool whole = std::all_of(c.pairs.begin(), c.pairs.end(), [](auto p) { return p.has_value(); });
    EXPECT_EQ(hexToShortBS(c.text).has_value(), whole) << c.text;
  }
}

TEST(Hex, WholeDecodingGivesTheBytesOrNothing) {
  EXPECT_EQ(hexToShortBS(""), Bytes());
  EXPECT_EQ(hexToShortBS("00ff10"), Bytes("\x00\xff\x10", 3));
  EXPECT_EQ(hexToShortBS("00fF10"), std::nullopt);
  EXPECT_EQ(hexToShortBS("\xC3\xA9"), std::nullopt);
}

TEST(Hex, DecodingInvertsEncoding) {
  Bytes all;
  // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
  // loop.
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  EXPECT_EQ(hexToShortBS(hexOfBytes(all)), all);
  Bytes digest = sha1ShortStrict("abc");
  EXPECT_EQ(hexToShortBS(hexOfBytes(digest)), digest);
  EXPECT_EQ(hexToBytes(hexOfBytes(digest)).size(), 20u);
}

} // namespace
} // namespace gvm
