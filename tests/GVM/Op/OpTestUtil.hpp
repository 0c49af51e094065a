// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers of the operation-log tests: hex in and out, identities.

#include "GVM.hpp"
#include "GVM/Error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace gvm::testing {

// "53 3A 00" -> bytes; blanks are ignored.
inline std::string unhex(std::string_view h) {
  std::string out;
  int hi = -1;
  for (char c : h) {
    if (c == ' ')
      continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                       : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

// Bytes -> "53 3A 00".
inline std::string hexOf(std::string_view s) {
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

// An identity with a digest of 20 bytes first, first+1, ...
inline FileId fidOf(int64_t size, unsigned char first) {
  std::string d;
  for (int k = 0; k < 20; ++k)
    d += static_cast<char>(first + k);
  return FileId{size, d};
}

// The message of the fatal stop that `f` raises ("" when it returns).
template <class F> std::string fatalMessage(F &&f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

} // namespace gvm::testing
