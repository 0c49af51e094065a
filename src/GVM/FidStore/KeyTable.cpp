// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore/KeyTable.hpp"

#include "GVM/Error.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace gvm {

void KeyTable::assign(const char *key, FidIndex i, uint32_t hint) {
  if ((size() + 1) * 4 > buckets_.size() * 3)
    grow();
  uint64_t h = hash(key);
  size_t pos = findSlot(key, h);
  if (buckets_[pos] != 0) {
    size_t n = entryOf(buckets_[pos]);
    std::memcpy(entries_.data() + n * stride() + len_, &i, sizeof i);
    setHint(n, hint);
    return;
  }
  size_t n = size();
  // Positions are 32 bits; 2^32 keys of one length would take far more
  // memory than any archive needs.
  if (n >= uint32_t{0xFFFFFFFF})
    fatalError("Too many keys of " + std::to_string(len_) + " bytes");
  size_t at = entries_.size();
  entries_.resize(at + stride());
  std::memcpy(entries_.data() + at, key, len_);
  std::memcpy(entries_.data() + at + len_, &i, sizeof i);
  std::memcpy(entries_.data() + at + len_ + sizeof i, &hint, sizeof hint);
  buckets_[pos] = slotOf(h, n);
}

void KeyTable::appendUnfiled(const char *key, FidIndex i) {
  if (!buckets_.empty()) {
    assign(key, i);
    return;
  }
  if (size() >= uint32_t{0xFFFFFFFF})
    fatalError("Too many keys of " + std::to_string(len_) + " bytes");
  size_t at = entries_.size();
  entries_.resize(at + stride());
  std::memcpy(entries_.data() + at, key, len_);
  std::memcpy(entries_.data() + at + len_, &i, sizeof i);
  std::memset(entries_.data() + at + len_ + sizeof i, 0, sizeof(uint32_t));
}

// The table is sized once for every key. Filing them in input order would
// touch its slots at random, a cache miss each once it outgrows the cache;
// so the keys are first bucketed by the top bits of their hash (where
// their search starts) and filed bucket by bucket, each within a small
// stretch of slots. Equal keys are only in damaged input: met here, the
// keys are filed again one by one in input order, so the later wins.
void KeyTable::fileAppended() {
  size_t n = size();
  if (n == 0 || !buckets_.empty())
    return;
  size_t slots = 8;
  while (n * 4 > slots * 3)
    slots *= 2;
  buckets_.assign(slots, 0);
  shift_ = static_cast<unsigned>(std::countr_zero(slots));
  auto keyOf = [&](size_t k) { return entries_.data() + k * stride(); };
  constexpr unsigned kBinBits = 12;
  bool duplicate = false;
  auto file = [&](uint64_t h, size_t k) {
    size_t pos = findSlot(keyOf(k), h);
    if (buckets_[pos] != 0)
      duplicate = true;
    else
      buckets_[pos] = slotOf(h, k);
  };
  // Beyond 2^32 slots a slot's tag no longer holds its home, so the slots
  // cannot stand for their hashes there.
  if (shift_ <= kBinBits || shift_ > 32) {
    for (size_t k = 0; k < n && !duplicate; ++k)
      file(hash(keyOf(k)), k);
  } else {
    std::vector<uint64_t> byKey(n);
    std::vector<size_t> start((size_t{1} << kBinBits) + 1, 0);
    for (size_t k = 0; k < n; ++k) {
      byKey[k] = slotOf(hash(keyOf(k)), k);
      ++start[(byKey[k] >> (64 - kBinBits)) + 1];
    }
    for (size_t b = 1; b < start.size(); ++b)
      start[b] += start[b - 1];
    std::vector<uint64_t> byHome(n);
    for (uint64_t slot : byKey)
      byHome[start[slot >> (64 - kBinBits)]++] = slot;
    for (size_t k = 0; k < n && !duplicate; ++k)
      file(byHome[k], entryOf(byHome[k]));
  }
  if (!duplicate)
    return;
  decltype(entries_) appended;
  appended.swap(entries_);
  buckets_.clear();
  shift_ = 0;
  for (size_t at = 0; at < appended.size(); at += stride()) {
    FidIndex i;
    std::memcpy(&i, appended.data() + at + len_, sizeof i);
    assign(appended.data() + at, i);
  }
}

void KeyTable::forgetHints() {
  for (size_t k = 0, n = size(); k < n; ++k)
    setHint(k, 0);
}

// Up to 2^32 slots, a slot's tag holds every bit of its home: the keys are
// moved by walking the old slots in order, without reading a key, and the
// new slots fill nearly in order too.
void KeyTable::grow() {
  decltype(buckets_) old(buckets_.empty() ? 8 : buckets_.size() * 2, 0);
  old.swap(buckets_);
  shift_ = static_cast<unsigned>(std::countr_zero(buckets_.size()));
  size_t mask = buckets_.size() - 1;
  auto place = [&](uint64_t slot, uint64_t h) {
    // The keys are distinct: the first free slot is the key's.
    size_t pos = home(h);
    while (buckets_[pos] != 0)
      pos = (pos + 1) & mask;
    buckets_[pos] = slot;
  };
  if (shift_ <= 32) {
    for (uint64_t slot : old)
      if (slot != 0)
        place(slot, slot);
    return;
  }
  for (uint64_t slot : old)
    if (slot != 0)
      place(slot, hash(entries_.data() + entryOf(slot) * stride()));
}

bool KeyTable::operator==(const KeyTable &o) const {
  if (len_ != o.len_ || size() != o.size())
    return false;
  for (size_t k = 0, n = size(); k < n; ++k)
    if (o.find(keyAt(k).data()) != indexAt(k))
      return false;
  return true;
}

} // namespace gvm
