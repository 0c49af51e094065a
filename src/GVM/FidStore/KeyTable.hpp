// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hash table from keys of one fixed length (1 to 20 bytes) to an index,
// for the registry's digest prefixes. Keys are stored inline, one after the
// other in insertion order (the key bytes, then the index); an
// open-addressing table of positions (linear probing, at most half full)
// finds them. Nothing is ever removed.
//
// The keys are digest prefixes, so they are spread well already; the hash
// still mixes every byte so that keys chosen by hand (a damaged file, a
// test) do not pile up.

#include "GVM.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace gvm {

class KeyTable {
public:
  static constexpr size_t kMaxLength = 20;

  // Requires 1 <= length <= kMaxLength.
  explicit KeyTable(size_t length) : len_(length) {}

  size_t keyLength() const { return len_; }
  size_t size() const { return entries_.size() / stride(); }
  bool empty() const { return entries_.empty(); }

  // The index under the key (keyLength() bytes at `key`).
  std::optional<FidIndex> find(const char *key) const {
    if (empty())
      return std::nullopt;
    uint32_t pos = findSlot(key, hash(key));
    if (buckets_[pos] == 0)
      return std::nullopt;
    return indexAt(buckets_[pos] - 1);
  }

  // Files the key under i, replacing the index it had.
  void assign(const char *key, FidIndex i);

  // The entries in insertion order: the n-th key and its index.
  std::string_view keyAt(size_t n) const { return {entries_.data() + n * stride(), len_}; }
  FidIndex indexAt(size_t n) const {
    FidIndex i;
    std::memcpy(&i, entries_.data() + n * stride() + len_, sizeof i);
    return i;
  }

  // The same keys under the same indexes, whatever the order of insertion.
  bool operator==(const KeyTable &o) const;

private:
  size_t stride() const { return len_ + sizeof(FidIndex); }
  uint64_t hash(const char *key) const;
  // The slot holding the key, or the empty slot where it would go.
  uint32_t findSlot(const char *key, uint64_t h) const {
    uint32_t mask = static_cast<uint32_t>(buckets_.size() - 1);
    for (uint32_t pos = static_cast<uint32_t>(h) & mask;; pos = (pos + 1) & mask) {
      uint32_t b = buckets_[pos];
      if (b == 0 || std::memcmp(entries_.data() + (b - 1) * stride(), key, len_) == 0)
        return pos;
    }
  }
  void grow();

  size_t len_;
  std::vector<char> entries_;     // per key: len_ key bytes, then the index (native order)
  std::vector<uint32_t> buckets_; // 0: free; n: the entry n-1. Size 0 or a power of two
};

} // namespace gvm
