// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/FileTable.hpp"

#include <functional>

namespace gvm {

namespace {
// Finds file contents by path through slots_, an open-addressed index of pointers to entries held
// in map_. Its length is a power of two, so masking a hash gives the home slot, and probing steps
// on from there, wrapping round. Some slot must stay null, since that ends the probe for an absent
// path.
size_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }
} // namespace

size_t MockFileTable::slotOf(std::string_view path) const {
  return hashOf(path) & (slots_.size() - 1);
}

const MockContent *MockFileTable::find(std::string_view path) const {
  if (slots_.empty())
    return nullptr;
  for (size_t i = slotOf(path);; i = (i + 1) & (slots_.size() - 1)) {
    const Entry *e = slots_[i];
    if (!e)
      return nullptr;
    if (e->first == path)
      return &e->second;
  }
}

void MockFileTable::insertSlot(Entry *e) {
  size_t i = slotOf(e->first);
  while (slots_[i])
    i = (i + 1) & (slots_.size() - 1);
  slots_[i] = e;
}

void MockFileTable::rebuild() {
  size_t want = 16;
  while (want * 3 / 4 < map_.size() + 1)
    want *= 2;
  slots_.assign(want, nullptr);
  for (Entry &e : map_)
    insertSlot(&e);
}

MockContent &MockFileTable::at(const Text &path) {
  if (MockContent *c = find(path))
    return *c;
  auto [it, added] = map_.emplace(path, MockContent());
  // A rebuild walks map_, which already holds the new entry, so inserting it as well would give it
  // two slots. An empty index rebuilds too, as 0 < 1.
  if (slots_.size() * 3 / 4 < map_.size())
    rebuild();
  else
    insertSlot(&*it);
  return it->second;
}

void MockFileTable::erase(const Text &path) {
  if (slots_.empty())
    return;
  const size_t mask = slots_.size() - 1;
  size_t i = slotOf(path);
  for (;; i = (i + 1) & mask) {
    if (!slots_[i])
      return;
    if (slots_[i]->first == path)
      break;
  }
  slots_[i] = nullptr;
  // Entries after the hole that probed past it move back into it, so every
  // entry stays reachable from its home slot.
  for (size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
    size_t home = slotOf(slots_[j]->first);
    // With the hole at 3 and j at 5, homes 4 and 5 stay and others move. Wrapped in 16 slots, with
    // the hole at 14 and j at 1, homes 15, 0 and 1 stay.
    bool reachesHole = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (reachesHole) {
      slots_[i] = slots_[j];
      slots_[j] = nullptr;
      i = j;
    }
  }
  map_.erase(path);
}

} // namespace gvm
