// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore/KeyTable.hpp"

#include "GVM/Error.hpp"

#include <algorithm>
#include <string>

namespace gvm {

namespace {
uint64_t mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x7fb5d329728ea185ULL;
  h ^= h >> 27;
  h *= 0x81dadef4bc2dd44dULL;
  h ^= h >> 33;
  return h;
}
} // namespace

uint64_t KeyTable::hash(const char *key) const {
  uint64_t h = 0x9e3779b97f4a7c15ULL * (len_ + 1);
  for (size_t at = 0; at < len_; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key + at, std::min<size_t>(8, len_ - at));
    h = mix(h ^ word);
  }
  return h;
}

void KeyTable::assign(const char *key, FidIndex i) {
  if ((size() + 1) * 2 > buckets_.size())
    grow();
  uint32_t pos = findSlot(key, hash(key));
  if (buckets_[pos] != 0) {
    std::memcpy(entries_.data() + (buckets_[pos] - 1) * stride() + len_, &i, sizeof i);
    return;
  }
  size_t n = size();
  // Positions are 32 bits and the table stays at most half full; 2^31 keys
  // of one length would take far more memory than any archive needs.
  if (n >= (size_t{1} << 31) - 1)
    fatalError("Too many keys of " + std::to_string(len_) + " bytes");
  entries_.insert(entries_.end(), key, key + len_);
  const char *bytes = reinterpret_cast<const char *>(&i);
  entries_.insert(entries_.end(), bytes, bytes + sizeof i);
  buckets_[pos] = static_cast<uint32_t>(n + 1);
}

void KeyTable::grow() {
  size_t capacity = buckets_.empty() ? 8 : buckets_.size() * 2;
  buckets_.assign(capacity, 0);
  size_t n = size();
  for (size_t k = 0; k < n; ++k) {
    const char *key = entries_.data() + k * stride();
    buckets_[findSlot(key, hash(key))] = static_cast<uint32_t>(k + 1);
  }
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
