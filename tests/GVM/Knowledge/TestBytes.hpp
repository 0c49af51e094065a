// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for byte-exact tests of the knowledge encodings.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace gvm::test {

inline std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs)
    s += static_cast<char>(static_cast<uint8_t>(b));
  return s;
}
inline std::string zeros(size_t n) { return std::string(n, '\0'); }
inline std::string le64(int64_t v) {
  std::string s;
  auto u = static_cast<uint64_t>(v);
  for (int k = 0; k < 8; ++k, u >>= 8)
    s += static_cast<char>(u & 0xFF);
  return s;
}
inline std::string be64(int64_t v) {
  std::string s(8, '\0');
  auto u = static_cast<uint64_t>(v);
  for (int k = 7; k >= 0; --k, u >>= 8)
    s[static_cast<size_t>(k)] = static_cast<char>(u & 0xFF);
  return s;
}
inline std::string le32(uint32_t v) {
  std::string s;
  for (int k = 0; k < 4; ++k, v >>= 8)
    s += static_cast<char>(v & 0xFF);
  return s;
}
inline const std::string kMarker = "\x0A\x4B\x94\x48";
// A text in the little-endian form: count, then 4 bytes per (ASCII) char.
inline std::string leText(const std::string &ascii) {
  std::string s = le64(static_cast<int64_t>(ascii.size()));
  for (unsigned char c : ascii)
    s += le32(c);
  return s;
}
// A text in the big-endian form (ASCII): count, then the bytes.
inline std::string beText(const std::string &ascii) { return be64(static_cast<int64_t>(ascii.size())) + ascii; }

} // namespace gvm::test
