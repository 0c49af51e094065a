// SPDX-License-Identifier: GPL-3.0-or-later
// The core values themselves: byte splitting, placeholder identities and
// block-rounded sizes. Printed forms, encodings and backup names live in
// GVM/Core*.cpp.
#include "GVM.hpp"

namespace gvm {

std::vector<uint8_t> intToBytes(int64_t n, int k) {
  std::vector<uint8_t> out;
  if (k <= 0)
    return out;
  out.reserve(static_cast<size_t>(k));
  // Arithmetic shift is division by 256 rounding towards minus infinity, and
  // the low byte is the matching remainder: past the eighth byte this keeps
  // giving 0 (n >= 0) or 255 (n < 0).
  for (int i = 0; i < k; ++i, n >>= 8)
    out.push_back(static_cast<uint8_t>(n & 0xFF));
  return out;
}

FileId fileIdFromInt(int64_t n) {
  auto bytes = intToBytes(n, 20);
  return FileId{n, Bytes(bytes.begin(), bytes.end())};
}

int64_t roundedFileSize(const FileId &f) {
  // ((size - 1) div 4096 + 1) * 4096; the subtraction and the product wrap
  // as 64-bit arithmetic does, instead of overflowing, at the range's ends.
  auto below = static_cast<int64_t>(static_cast<uint64_t>(f.size) - 1);
  auto blocks = static_cast<uint64_t>((below >> 12) + 1);
  return static_cast<int64_t>(blocks * 4096);
}

} // namespace gvm
