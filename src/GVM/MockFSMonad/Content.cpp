// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/Content.hpp"

#include <algorithm>

namespace gvm {

// Holds content in small_ until an append would take it past kBlock, and from then on in the
// blocks of big_, whose running size must equal the sum of their lengths. Whether big_ is set
// decides which form a read uses.
int64_t MockContent::size() const {
  return big_ ? big_->size : static_cast<int64_t>(small_.size());
}

void MockContent::append(std::string_view bytes) {
  if (!big_) {
    if (small_.size() + bytes.size() <= kBlock) {
      small_.append(bytes);
      return;
    }
    big_ = std::make_unique<Blocks>();
    big_->size = static_cast<int64_t>(small_.size());
    if (!small_.empty())
      big_->blocks.push_back(std::move(small_));
    small_ = Bytes();
  }
  big_->size += static_cast<int64_t>(bytes.size());
  while (!bytes.empty()) {
    // The >= also covers a first block longer than kBlock, for which kBlock - last.size() would
    // wrap. After 65,000 bytes, an append of 1,000 puts 536 here and 464 in a new block.
    if (big_->blocks.empty() || big_->blocks.back().size() >= kBlock) {
      big_->blocks.emplace_back();
      big_->blocks.back().reserve(kBlock);
    }
    Bytes &last = big_->blocks.back();
    size_t take = std::min(bytes.size(), kBlock - last.size());
    last.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

Bytes MockContent::bytes() const {
  if (!big_)
    return small_;
  Bytes out;
  out.reserve(static_cast<size_t>(big_->size));
  for (const Bytes &b : big_->blocks)
    out += b;
  return out;
}

Bytes MockContent::slice(int64_t offset, int64_t length) const {
  int64_t size = this->size();
  if (offset < 0 || length <= 0 || offset >= size)
    return {};
  length = std::min(length, size - offset);
  if (!big_)
    return small_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  Bytes out;
  out.reserve(static_cast<size_t>(length));
  int64_t at = 0;
  for (const Bytes &b : big_->blocks) {
    auto n = static_cast<int64_t>(b.size());
    if (at + n > offset && length > 0) {
      // Later blocks are taken from their start, because offset moves on with each take. With
      // blocks of 65,536 and 464 bytes, slice(65530, 10) takes 6 bytes, then 4.
      int64_t from = std::max<int64_t>(offset - at, 0);
      int64_t take = std::min(n - from, length);
      out.append(b, static_cast<size_t>(from), static_cast<size_t>(take));
      length -= take;
      offset += take;
    }
    at += n;
    if (length == 0)
      break;
  }
  return out;
}

} // namespace gvm
