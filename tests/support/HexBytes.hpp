// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte strings written as spaced upper-case hexadecimal ("70 00 FF"), for
// golden tests of the record encodings.

#include <stdexcept>
#include <string>
#include <string_view>

namespace gvm::test {

inline std::string spacedHex(std::string_view s) {
  static constexpr char d[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty())
      out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// "70 00 ff" -> the bytes; blanks and commas between the pairs are ignored.
inline std::string bytesOfHex(std::string_view h) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  std::string out;
  int hi = -1;
  for (char c : h) {
    if (c == ' ' || c == ',')
      continue;
    if (hi < 0) {
      hi = val(c);
    } else {
      out += static_cast<char>(hi * 16 + val(c));
      hi = -1;
    }
  }
  if (hi >= 0)
    throw std::invalid_argument("odd number of hex digits");
  return out;
}

} // namespace gvm::test
