// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Hex.hpp"

#include <array>

namespace gvm {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The value of each byte as a digit, -1 for a non-digit. A compile-time
// constant, so concurrent first uses have nothing to build.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int v = 0; v < 16; ++v)
    t[static_cast<unsigned char>(kDigits[v])] = static_cast<int8_t>(v);
  return t;
}();

int digitValue(char c) { return kValues[static_cast<unsigned char>(c)]; }

} // namespace

std::string hexOfBytes(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

std::vector<std::optional<uint8_t>> hexToBytes(std::string_view text) {
  std::vector<std::optional<uint8_t>> out;
  out.reserve(text.size() / 2 + 1);
  // Pairs are of characters: a multi-byte character is one (non-digit)
  // member of its pair. A non-ASCII lead byte never has a digit value.
  for (size_t i = 0; i < text.size();) {
    size_t first = i;
    nextCodePoint(text, i);
    if (i >= text.size()) {
      out.emplace_back();
      break;
    }
    size_t second = i;
    nextCodePoint(text, i);
    int hi = second - first == 1 ? digitValue(text[first]) : -1;
    int lo = i - second == 1 ? digitValue(text[second]) : -1;
    if (hi < 0 || lo < 0)
      out.emplace_back();
    else
      out.emplace_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::optional<Bytes> hexToShortBS(std::string_view text) {
  // Only ASCII digits decode, so any text with a multi-byte character fails
  // somewhere and an odd byte length fails as a whole: the byte-wise pass
  // gives what the pair-wise reading gives.
  if (text.size() % 2 != 0)
    return std::nullopt;
  Bytes out(text.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = digitValue(text[2 * i]);
    int lo = digitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

} // namespace gvm
