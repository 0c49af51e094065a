// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Keys.hpp"

#include <algorithm>

namespace gvm {

namespace {

// Decodes by lead byte: ASCII text is returned as it is, and otherwise each turn of the loop
// consumes at least one byte and appends one character. Longer forms gather six bits from each
// continuation byte and are checked once complete.
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

Text shortToString(std::string_view key) {
  // Names are nearly always ASCII, which decodes to itself.
  if (std::all_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(key);
  Text out;
  out.reserve(key.size());
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(key[k]); };
  while (i < key.size()) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b < 0xC0 || b >= 0xFE) { // stray continuation byte, or FE / FF
      appendCodePoint(out, kReplacement);
      ++i;
      continue;
    }
    if (b < 0xE0) { // two-byte form
      if (i + 1 >= key.size()) {
        appendCodePoint(out, kReplacement);
        break;
      }
      // Only the lead byte is consumed, so the byte after it is decoded afresh.
      if (!isContinuation(at(i + 1))) {
        appendCodePoint(out, kReplacement);
        ++i;
        continue;
      }
      // C3 A9 gives 3 * 64 + 0x29 = 0xE9; C1 81 gives 0x41, below 0x80, so both bytes become one
      // replacement.
      char32_t d = ((b & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
      appendCodePoint(out, d >= 0x80 ? d : kReplacement);
      i += 2;
      continue;
    }
    int n;
    char32_t v, smallest;
    if (b < 0xF0) {
      n = 2, v = b & 0x0F, smallest = 0x800;
    } else if (b < 0xF8) {
      n = 3, v = b & 0x07, smallest = 0x10000;
    } else if (b < 0xFC) {
      n = 4, v = b & 0x03, smallest = 0x200000;
    } else {
      // Five- and six-byte forms always end above 0x10FFFF or cut, yet are read whole so that each
      // gives one replacement, not one per byte.
      n = 5, v = b & 0x01, smallest = 0x4000000;
    }
    ++i;
    bool cut = false;
    for (int k = 0; k < n; ++k) {
      if (i >= key.size() || !isContinuation(at(i))) {
        cut = true; // the byte that broke the form is read again
        break;
      }
      v = (v << 6) | (at(i) & 0x3Fu);
      ++i;
    }
    if (cut || v < smallest || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE ||
        v == 0xFFFF)
      appendCodePoint(out, kReplacement);
    else
      appendCodePoint(out, v);
  }
  return out;
}

} // namespace gvm
