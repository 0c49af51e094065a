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
//
// Hints. Each table key can carry a 32-bit hint for the registry's walk:
// digestHint of the digest of the identity under the key's index, or 0 for
// unknown (keys in the odd map have none). A hint is only as good as the
// identities it was taken from, so the map records the stamp of the
// IdentityMap they came from (hintStamp); whoever trusts a hint first checks
// that stamp against the identities' current one (syncHints). Keys filed
// without a hint (every key a reader files) have an unknown one, so a
// decoded registry is exact whatever its keys are. Hints play no part in
// equality.
//
// Like the identities, the keys draw a new stamp with every change (copies
// keep it), so the registry can tell whether they are still the keys it
// built itself.

#include "GVM/FidStore/IdentityMap.hpp"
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
  // assignments of one key the later wins). The key's hint becomes
  // `hint` (unknown by default; odd keys have none).
  void assign(std::string_view key, FidIndex i, uint32_t hint = 0);

  // Filing many keys at once, for a reader: appendUnfiled files like
  // assign but keeps the table keys unfindable until fileAppended, which
  // leaves the map as assigning each in order would (of equal keys the
  // later wins; hints unknown). In between, nothing else may be called but
  // size().
  void appendUnfiled(std::string_view key, FidIndex i) {
    if (key.size() - 1 < KeyTable::kMaxLength) {
      stamp_ = freshRegistryStamp();
      tables_[key.size() - 1].appendUnfiled(key.data(), i);
      lengths_ |= uint32_t{1} << key.size();
      return;
    }
    assign(key, i);
  }
  void fileAppended() {
    for (auto &t : tables_)
      t.fileAppended();
  }

  // Starts fetching what a search for the key reads first.
  void prefetch(std::string_view key) const {
    if (key.size() - 1 < KeyTable::kMaxLength)
      tables_[key.size() - 1].prefetch(key.data());
  }

  // A key's place, for reading and refreshing its hint.
  struct Entry {
    FidIndex index;
    uint32_t hint; // 0: unknown
    size_t length; // of the key; 0 for an odd key, which has no hint
    size_t entry;
  };
  std::optional<Entry> findEntry(std::string_view key) const {
    if (key.size() - 1 < KeyTable::kMaxLength) {
      const KeyTable &t = tables_[key.size() - 1];
      size_t n = t.findEntry(key.data());
      if (n == KeyTable::npos)
        return std::nullopt;
      return Entry{t.indexAt(n), hintsOff_ ? 0 : t.hintAt(n), key.size(), n};
    }
    auto i = find(key);
    if (!i)
      return std::nullopt;
    return Entry{*i, 0, 0, 0};
  }
  void setHint(const Entry &e, uint32_t hint) {
    if (e.length != 0 && !hintsOff_)
      tables_[e.length - 1].setHint(e.entry, hint);
  }

  // Whether the hints were taken from identities with this stamp.
  bool hintsMatch(uint64_t identityStamp) const { return hintStamp_ == identityStamp; }
  // Makes the hints those of identities with the stamp: when they were
  // taken from another, every hint becomes unknown.
  void syncHints(uint64_t identityStamp);
  // Declares the hints taken from identities with this stamp (after a
  // change to them that leaves every hint true).
  void adoptStamp(uint64_t identityStamp) { hintStamp_ = identityStamp; }
  // Forgets every hint and keeps none from now on (for registries whose
  // identities get replaced under their keys).
  void stopHints();

  // Changes with every assign and appendUnfiled; 0 for a map never changed.
  uint64_t stamp() const { return stamp_; }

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
  uint64_t hintStamp_ = 0;
  uint64_t stamp_ = 0;
  bool hintsOff_ = false;
};

// The hint of a digest: a hash of every byte, never 0, so that two
// digests with different hints differ.
uint32_t digestHint(std::string_view digest);

} // namespace gvm
