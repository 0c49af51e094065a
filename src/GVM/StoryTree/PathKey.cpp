// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/PathKey.hpp"

#include <bit>

namespace gvm {

static_assert(std::endian::native == std::endian::little, "the heap length is read as low bytes");

void PathKey::assign(std::string_view bytes) {
  std::memset(raw_, 0, sizeof raw_);
  if (bytes.size() <= kTag) {
    std::memcpy(raw_, bytes.data(), bytes.size());
    raw_[kTag] = static_cast<char>(bytes.size());
    return;
  }
  if (fitsInline(bytes)) { // 16 bytes, the last its own form byte
    std::memcpy(raw_, bytes.data(), sizeof raw_);
    return;
  }
  char *p = new char[bytes.size()];
  std::memcpy(p, bytes.data(), bytes.size());
  uint64_t n = bytes.size(); // below 2^56: no name comes near
  std::memcpy(raw_, &p, sizeof p);
  std::memcpy(raw_ + 8, &n, 7);
  raw_[kTag] = static_cast<char>(kHeap);
}

} // namespace gvm
