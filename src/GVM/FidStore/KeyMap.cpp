// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore/KeyMap.hpp"

#include <algorithm>
#include <bit>

namespace gvm {

namespace {
template <size_t... N>
std::array<KeyTable, sizeof...(N)> tablesOfLength(std::index_sequence<N...>) {
  // Table N takes keys of N + 1 bytes, so a key of n bytes is found in tables_[n - 1].
  return {KeyTable(N + 1)...};
}

// The first 8 bytes of a key, most significant first and padded with
// zeros: comparing these first settles most comparisons without reading the
// keys, which lie scattered in memory.
uint64_t headOf(std::string_view key) {
  unsigned char b[8] = {};
  std::memcpy(b, key.data(), std::min<size_t>(8, key.size()));
  uint64_t h = 0;
  // Shifting byte by byte gives the same number on any machine: the key 0A 4B becomes
  // 0x0A4B000000000000, and numeric order follows byte order.
  for (unsigned char c : b)
    h = h << 8 | c;
  return h;
}
} // namespace

KeyMap::KeyMap() : tables_(tablesOfLength(std::make_index_sequence<KeyTable::kMaxLength>())) {}

size_t KeyMap::size() const {
  size_t n = odd_.size();
  for (const auto &t : tables_)
    n += t.size();
  return n;
}

void KeyMap::assign(std::string_view key, FidIndex i, uint32_t hint) {
  stamp_ = freshRegistryStamp();
  // For an empty key, size() - 1 wraps to the largest size_t, so this one test sends both empty
  // and overlong keys to odd_.
  if (key.size() - 1 < KeyTable::kMaxLength) {
    tables_[key.size() - 1].assign(key.data(), i, hintsOff_ ? 0 : hint);
    lengths_ |= uint32_t{1} << key.size();
    return;
  }
  // odd_ compares with std::less<>, so the search needs no Bytes copy of the key. The hint is
  // dropped here.
  auto it = odd_.find(key);
  if (it != odd_.end())
    it->second = i;
  else
    odd_.emplace(Bytes(key), i);
}

void KeyMap::syncHints(uint64_t identityStamp) {
  if (hintStamp_ == identityStamp)
    return;
  for (auto &t : tables_)
    t.forgetHints();
  hintStamp_ = identityStamp;
}

void KeyMap::stopHints() {
  for (auto &t : tables_)
    t.forgetHints();
  hintsOff_ = true;
}

uint32_t digestHint(std::string_view digest) {
  // The size goes into the seed because the last word is padded with zeros: without it, a digest
  // ending in zeros could hash like a shorter one.
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ digest.size();
  size_t at = 0;
  // A 20-byte digest takes two rounds here, at 0 and 8, and leaves 4 bytes for the tail. Words are
  // read in the machine's byte order, so hints are comparable only between machines of the same
  // order.
  for (; at + 8 <= digest.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, digest.data() + at, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (at < digest.size()) {
    uint64_t word = 0;
    std::memcpy(&word, digest.data() + at, digest.size() - at);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  auto hint = static_cast<uint32_t>(h ^ (h >> 29));
  // 0 is kept for "unknown", so a hash of 0 becomes 1.
  return hint == 0 ? 1 : hint;
}

size_t KeyMap::keyBytes() const {
  size_t n = 0;
  for (const auto &t : tables_)
    n += t.size() * t.keyLength();
  for (const auto &entry : odd_)
    n += entry.first.size();
  return n;
}

std::vector<std::pair<std::string_view, FidIndex>> KeyMap::ascending() const {
  struct Item {
    uint64_t head;
    std::string_view key;
    FidIndex index;
  };
  std::vector<Item> items;
  items.reserve(size());
  for (const auto &t : tables_)
    for (size_t k = 0, n = t.size(); k < n; ++k)
      items.push_back({headOf(t.keyAt(k)), t.keyAt(k), t.indexAt(k)});
  for (const auto &[key, i] : odd_)
    items.push_back({headOf(key), key, i});
  // Equal heads: the keys agree on their first 8 bytes (or one ends inside
  // them, padded with zeros), so the full comparison decides.
  std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    return a.head != b.head ? a.head < b.head : a.key < b.key;
  });
  std::vector<std::pair<std::string_view, FidIndex>> out;
  out.reserve(items.size());
  for (const auto &item : items)
    out.emplace_back(item.key, item.index);
  return out;
}

std::map<Bytes, FidIndex> KeyMap::toMap() const {
  std::map<Bytes, FidIndex> out;
  // The keys arrive ascending and distinct, so the end is always the right hint and no search is
  // needed.
  for (const auto &[key, i] : ascending())
    out.emplace_hint(out.end(), key, i);
  return out;
}

} // namespace gvm
