// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry's keys: an ordered map from a byte string to an index in
// behaviour, held as one hash table per key length 1..20 (every key that
// registration makes) and a small ordered map for the keys only a decoded
// registry can hold (empty, or longer than 20 bytes). A key's length alone
// says where it lives, so each key is in exactly one place.
//
// Ascending order (unsigned bytes, a prefix before its extensions) is made
// only when asked for: printing and encoding.

#include "GVM/FidStore/KeyTable.hpp"

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

class KeyMap {
public:
  KeyMap();

  size_t size() const;
  bool empty() const { return size() == 0; }

  std::optional<FidIndex> find(std::string_view key) const {
    if (key.size() - 1 < KeyTable::kMaxLength)
      return tables_[key.size() - 1].find(key.data());
    if (odd_.empty())
      return std::nullopt;
    auto it = odd_.find(key);
    if (it == odd_.end())
      return std::nullopt;
    return it->second;
  }

  // Files the key under i, replacing the index it had (so of two
  // assignments of one key the later wins).
  void assign(std::string_view key, FidIndex i);

  // Bit n set when some key of n bytes (1..20) is in a table.
  uint32_t tableLengths() const { return lengths_; }
  // Whether some key is empty or longer than 20 bytes.
  bool hasOddKeys() const { return !odd_.empty(); }

  // Sum of the key lengths.
  size_t keyBytes() const;

  // Every (key, index), keys ascending as unsigned bytes. The views point
  // into this map and stay valid until it next changes.
  std::vector<std::pair<std::string_view, FidIndex>> ascending() const;

  // The keys as an ordered map (for tests and diagnostics).
  std::map<Bytes, FidIndex> toMap() const;

  // The same keys under the same indexes.
  bool operator==(const KeyMap &o) const { return tables_ == o.tables_ && odd_ == o.odd_; }

private:
  std::array<KeyTable, KeyTable::kMaxLength> tables_; // tables_[n - 1]: the keys of n bytes
  std::map<Bytes, FidIndex, std::less<>> odd_;
  uint32_t lengths_ = 0;
};

} // namespace gvm
