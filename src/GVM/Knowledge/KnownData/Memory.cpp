// SPDX-License-Identifier: GPL-3.0-or-later
// The memory walk of the known data, for the report.
#include "GVM/Knowledge/KnownData.hpp"

#include <vector>

namespace gvm {

// Adds the heap memory held by known data to the meter. The KnownData overload counts the map
// nodes and their keys, then hands each value to the overload for its type. The two tree overloads
// count only what hangs below the root, whose own bytes belong to its holder.
void measureHeap(MemoryMeter &m, const ContentTree &t) {
  // Depth first over the directories, without recursion.
  std::vector<const ContentTree *> stack{&t};
  while (!stack.empty()) {
    const ContentTree *node = stack.back();
    stack.pop_back();
    if (!node->isDir())
      continue;
    const auto &children = node->children();
    m.addBlock(sizeof(children));
    children.forEachBlock([&](size_t bytes) { m.addBlock(bytes); });
    for (const auto &[key, story] : children) {
      m.addBlock(key.heapBytes());
      // A single version adds no block of its own; three versions add one block of 3 *
      // sizeof(ContentTree::Version).
      if (story.size() > 1)
        m.addBlock(story.size() * sizeof(ContentTree::Version));
      for (const auto &v : story)
        stack.push_back(&v.value);
    }
  }
}

void measureHeap(MemoryMeter &m, const PriorityTrie &t) {
  std::vector<const PriorityTrie *> stack{&t};
  while (!stack.empty()) {
    const PriorityTrie *node = stack.back();
    stack.pop_back();
    for (const auto &[key, child] : node->_pn_children) {
      // The pair's size already includes the child trie object, so the child pushed below adds
      // only its own children's nodes and keys.
      m.add(MemoryMeter::treeNode(sizeof(std::pair<const Bytes, PriorityTrie>)));
      m.addHeap(key);
      stack.push_back(&child);
    }
  }
}

void measureHeap(MemoryMeter &m, const KnownData &kd) {
  measureHeap(m, kd._kd_files);
  measureHeap(m, kd._kd_storages);
  for (const auto &[sid, tree] : kd._kd_contents) {
    m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, ContentTree>)));
    m.addHeap(sid);
    measureHeap(m, tree);
  }
  for (const auto &[sid, trie] : kd._kd_priorities) {
    m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, PriorityTrie>)));
    m.addHeap(sid);
    measureHeap(m, trie);
  }
}

} // namespace gvm
