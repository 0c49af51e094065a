// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers of the operation-log tests: hex in and out, identities.

#include "GVM.hpp"
#include "GVM/Error.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gvm::testing {

// "53 3A 00" -> bytes, and back.
inline std::string unhex(std::string_view h) { return test::bytesOfHex(h); }
inline std::string hexOf(std::string_view s) { return test::spacedHex(s); }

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
