// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/Components.hpp"

namespace gvm {

namespace {
// Breaks the memory of the known data down into one figure per field, followed by one for the
// whole. Each field's figure starts a new MemoryMeter with the field's inline size, lets the walk
// add the heap behind it and returns the sum. As no meter is shared between fields, a text block
// reached from two of them counts in both, so the entries need not add up to the last one.
template <class F> uint64_t measured(size_t ownBytes, F &&walk) {
  MemoryMeter m;
  m.add(ownBytes);
  walk(m);
  return m.total();
}
} // namespace

SizeReport ComponentTraits<KnownData>::sizes(const Component<KnownData> &c) {
  const KnownData &kd = c.value;
  SizeReport r;
  r.emplace_back("k3.files", measured(sizeof(kd._kd_files), [&](MemoryMeter &m) { gvm::measureHeap(m, kd._kd_files); }));
  r.emplace_back("k3.storages",
                 measured(sizeof(kd._kd_storages), [&](MemoryMeter &m) { gvm::measureHeap(m, kd._kd_storages); }));
  r.emplace_back("k3.contents", measured(sizeof(kd._kd_contents), [&](MemoryMeter &m) {
                   // sizeof(kd._kd_contents) covers only the map object, so each node is added
                   // here with its inline key and value, then the heap behind both.
                   for (const auto &[sid, tree] : kd._kd_contents) {
                     m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, ContentTree>)));
                     m.addHeap(sid);
                     gvm::measureHeap(m, tree);
                   }
                 }));
  r.emplace_back("k3.priorities", measured(sizeof(kd._kd_priorities), [&](MemoryMeter &m) {
                   for (const auto &[sid, trie] : kd._kd_priorities) {
                     m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, PriorityTrie>)));
                     m.addHeap(sid);
                     gvm::measureHeap(m, trie);
                   }
                 }));
  r.emplace_back("k3", measureKnowledge(c));
  return r;
}

} // namespace gvm
