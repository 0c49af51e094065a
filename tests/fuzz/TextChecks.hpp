// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every decoded Text owes: the generalised UTF-8 form, and character
// helpers that agree with each other on it.

#include "Check.hpp"

#include "GVM/Show.hpp"
#include "GVM/Text.hpp"

namespace gvm::fuzz {

// `n` is a character count taken from the input, to cut the text at.
inline void checkText(const Text &t, int64_t n) {
  require(isGeneralisedUtf8(t), "a decoded text is not in the generalised UTF-8 form", showText(t));
  std::u32string cps = toCodePoints(t);
  int64_t count = charCount(t);
  require(count == static_cast<int64_t>(cps.size()), "charCount differs from the code points",
          showText(t));
  require(fromCodePoints(cps) == t, "a text does not come back from its code points", showText(t));
  size_t at = charOffset(t, n);
  require(takeChars(t, n) + dropChars(t, n) == t, "takeChars and dropChars do not make the text");
  require(fromCodePoints(cps.substr(0, std::min<size_t>(cps.size(), n < 0 ? 0 : n))) ==
              t.substr(0, at),
          "charOffset differs from the code points", showText(t));
  size_t last = lastCharsOffset(t, n);
  size_t expected = n <= 0 ? t.size() : n >= count ? 0 : charOffset(t, count - n);
  require(last == expected, "lastCharsOffset differs from charOffset", showText(t));
  require(dropLastChars(t, n) == t.substr(0, n <= 0 ? t.size() : last),
          "dropLastChars differs from lastCharsOffset", showText(t));
}

} // namespace gvm::fuzz
