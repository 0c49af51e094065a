// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files of a MemFS: an ordered map from path to content, for listings
// and ranges, with an index by hash of the path beside it, so that a lookup
// among a million files costs a few memory reads instead of a walk down a
// tree of twenty levels. The index holds one pointer per slot (open
// addressing, linear probing, at most three quarters full), pointing at the
// map's own entries, which never move while they live.

#include "GVM/MockFSMonad/Content.hpp"

#include <map>
#include <utility>
#include <string_view>
#include <vector>

namespace gvm {

class MockFileTable {
public:
  using Map = std::map<Text, MockContent, std::less<>>;
  using Entry = Map::value_type;

  MockFileTable() = default;
  MockFileTable(const MockFileTable &o) : map_(o.map_) { rebuild(); }
  MockFileTable &operator=(const MockFileTable &o) {
    if (this != &o) {
      map_ = o.map_;
      rebuild();
    }
    return *this;
  }
  // A moved map keeps its entries where they are, and the index with them.
  MockFileTable(MockFileTable &&) noexcept = default;
  MockFileTable &operator=(MockFileTable &&) noexcept = default;

  // In ascending path order.
  const Map &ordered() const { return map_; }
  size_t size() const { return map_.size(); }

  const MockContent *find(std::string_view path) const;
  MockContent *find(std::string_view path) {
    return const_cast<MockContent *>(std::as_const(*this).find(path));
  }
  // The content at the path, an empty one added when there is none.
  MockContent &at(const Text &path);
  void assign(const Text &path, MockContent content) { at(path) = std::move(content); }
  void erase(const Text &path);

private:
  size_t slotOf(std::string_view path) const;
  void insertSlot(Entry *e);
  void rebuild();

  Map map_;
  std::vector<Entry *> slots_; // empty, or a power of two of slots
};

} // namespace gvm
