// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hash table from keys of one fixed length (1 to 20 bytes) to an index,
// for the registry's digest prefixes. Keys are stored inline, one after the
// other in insertion order (the key bytes, the index, a 32-bit hint); an
// open-addressing table of positions (linear probing from the top bits of
// the hash, at most three quarters full) finds them. Each slot also keeps 32 bits of the key's
// hash, so a probe reads a stored key only when those agree: a miss costs one read of the slots, a
// hit one more. Nothing is ever removed.
//
// The keys are digest prefixes, so they are spread well already; the hash
// still mixes every byte so that keys chosen by hand (a damaged file, a
// test) do not pile up.
//
// The hint is the owner's business (the registry keeps there a hash of the
// digest of the key's identity, 0 for unknown); the table only stores it,
// and sets it to 0 whenever a key is filed without one. It plays no part in
// equality.

#include "GVM.hpp"
#include "GVM/Utils/MappedAllocator.hpp"

#include <algorithm>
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

  static constexpr size_t npos = ~size_t{0};

  // The index under the key (keyLength() bytes at `key`).
  std::optional<FidIndex> find(const char *key) const {
    size_t n = findEntry(key);
    if (n == npos)
      return std::nullopt;
    return indexAt(n);
  }
  // The entry number of the key, or npos.
  size_t findEntry(const char *key) const {
    if (empty())
      return npos;
    uint64_t slot = buckets_[findSlot(key, hash(key))];
    return slot == 0 ? npos : entryOf(slot);
  }

  // Starts fetching the slot where the key's search begins.
  void prefetch(const char *key) const {
    if (!buckets_.empty())
      __builtin_prefetch(&buckets_[home(hash(key))]);
  }

  // Files the key under i with the hint, replacing the index and hint it had.
  void assign(const char *key, FidIndex i, uint32_t hint = 0);

  // Filing many keys at once, for a reader: appendUnfiled keeps the keys
  // in order without making them findable, fileAppended then files them
  // all, with the result of assigning each in order (of equal keys the
  // later wins). In between, nothing else may be called but size(). On a
  // table that already holds filed keys, appendUnfiled is assign.
  void appendUnfiled(const char *key, FidIndex i);
  void fileAppended();

  // The entries in insertion order: the n-th key and its index.
  std::string_view keyAt(size_t n) const { return {entries_.data() + n * stride(), len_}; }
  FidIndex indexAt(size_t n) const {
    FidIndex i;
    std::memcpy(&i, entries_.data() + n * stride() + len_, sizeof i);
    return i;
  }
  uint32_t hintAt(size_t n) const {
    uint32_t h;
    std::memcpy(&h, entries_.data() + n * stride() + len_ + sizeof(FidIndex), sizeof h);
    return h;
  }
  void setHint(size_t n, uint32_t h) {
    std::memcpy(entries_.data() + n * stride() + len_ + sizeof(FidIndex), &h, sizeof h);
  }
  // Sets every hint to 0.
  void forgetHints();

  // The same keys under the same indexes, whatever the order of insertion.
  bool operator==(const KeyTable &o) const;

private:
  size_t stride() const { return len_ + sizeof(FidIndex) + sizeof(uint32_t); }
  // Up to 8 bytes at p as one word, with fixed-size loads only.
  static uint64_t loadUpTo8(const char *p, size_t n) {
    uint64_t w = 0;
    if (n >= 8) {
      std::memcpy(&w, p, 8);
      return w;
    }
    size_t at = 0;
    if (n & 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      w = v;
      at = 4;
    }
    if (n & 2) {
      uint16_t v;
      std::memcpy(&v, p + at, 2);
      w |= uint64_t{v} << (8 * at);
      at += 2;
    }
    if (n & 1)
      w |= uint64_t{static_cast<unsigned char>(p[at])} << (8 * at);
    return w;
  }
  static uint64_t mix(uint64_t h) {
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ULL;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dULL;
    h ^= h >> 33;
    return h;
  }
  uint64_t hash(const char *key) const {
    uint64_t h = 0x9e3779b97f4a7c15ULL * (len_ + 1);
    for (size_t at = 0; at < len_; at += 8)
      h = mix(h ^ loadUpTo8(key + at, std::min<size_t>(8, len_ - at)));
    return h;
  }
  bool sameKey(const char *a, const char *b) const {
    for (size_t at = 0; at < len_; at += 8) {
      size_t n = std::min<size_t>(8, len_ - at);
      if (loadUpTo8(a + at, n) != loadUpTo8(b + at, n))
        return false;
    }
    return true;
  }
  // The slot holding the key, or the empty slot where it would go.
  size_t findSlot(const char *key, uint64_t h) const {
    size_t mask = buckets_.size() - 1;
    uint64_t tag = h >> 32 << 32;
    for (size_t pos = home(h);; pos = (pos + 1) & mask) {
      uint64_t slot = buckets_[pos];
      if (slot == 0 ||
          ((slot >> 32 << 32) == tag && sameKey(entries_.data() + entryOf(slot) * stride(), key)))
        return pos;
    }
  }
  // The first slot to look at: the top bits of the hash, so that a slot's
  // tag alone says where its key belongs in a table of up to 2^32 slots.
  size_t home(uint64_t h) const { return static_cast<size_t>(h >> (64 - shift_)); }
  static size_t entryOf(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  static uint64_t slotOf(uint64_t h, size_t entry) { return h >> 32 << 32 | (entry + 1); }
  void grow();

  size_t len_;
  // Per key: len_ key bytes, the index, the hint (native order).
  std::vector<char, MappedAllocator<char>> entries_;
  // 0: free; else the high 32 bits of the key's hash, then 1 + the entry's
  // position. Size 0 or a power of two.
  std::vector<uint64_t, MappedAllocator<uint64_t>> buckets_;
  unsigned shift_ = 0; // log2 of buckets_.size()
};

} // namespace gvm
