// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FileTree.hpp"

#include <cstdint>

namespace gvm {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
} // namespace

Text decodeTreeName(std::string_view name) {
  Text out;
  out.reserve(name.size());
  size_t i = 0;
  const size_t n = name.size();
  auto byteAt = [&](size_t k) { return static_cast<uint8_t>(name[k]); };
  while (i < n) {
    uint8_t b = byteAt(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b < 0xC0 || b >= 0xFE) {
      appendCodePoint(out, kReplacement);
      ++i;
      continue;
    }
    if (b < 0xE0) {
      // Two-byte form: an interrupting byte is not consumed.
      if (i + 1 >= n || !isContinuation(byteAt(i + 1))) {
        appendCodePoint(out, kReplacement);
        ++i;
        continue;
      }
      char32_t d = (static_cast<char32_t>(b & 0x1F) << 6) | (byteAt(i + 1) & 0x3F);
      appendCodePoint(out, d >= 0x80 ? d : kReplacement);
      i += 2;
      continue;
    }
    int more;
    uint32_t v, smallest;
    if (b < 0xF0) {
      more = 2, v = b & 0x0F, smallest = 0x800;
    } else if (b < 0xF8) {
      more = 3, v = b & 0x07, smallest = 0x10000;
    } else if (b < 0xFC) {
      more = 4, v = b & 0x03, smallest = 0x200000;
    } else {
      more = 5, v = b & 0x01, smallest = 0x4000000;
    }
    ++i;
    bool complete = true;
    for (int k = 0; k < more; ++k) {
      if (i >= n || !isContinuation(byteAt(i))) {
        complete = false;
        break;
      }
      v = (v << 6) | (byteAt(i) & 0x3F);
      ++i;
    }
    bool valid = complete && v >= smallest && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) &&
                 v != 0xFFFE && v != 0xFFFF;
    appendCodePoint(out, valid ? static_cast<char32_t>(v) : kReplacement);
  }
  return out;
}

std::vector<Text> splitDirectories(std::string_view path) {
  std::vector<Text> out;
  size_t i = 0;
  while (i < path.size() && path[i] == '/')
    ++i;
  if (i > 0)
    out.emplace_back(path.substr(0, i));
  while (i < path.size()) {
    size_t start = i;
    while (i < path.size() && path[i] != '/')
      ++i;
    out.emplace_back(path.substr(start, i - start));
    while (i < path.size() && path[i] == '/')
      ++i;
  }
  return out;
}

} // namespace gvm
