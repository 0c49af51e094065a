// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measuring the memory a knowledge value occupies, for the size report.
//
// A measurement walks the value and adds up its own storage and every heap
// block reachable from it: container nodes and arrays, string buffers beyond
// the inline capacity, shared blocks. Each heap block is charged as the
// allocator hands it out (request plus header, rounded up to its 16-byte
// granule). A block reached twice through shared ownership is counted once
// per measurement (`firstVisit`). The figures are estimates of the live
// memory; only their labels and order are part of the system's behaviour.

#include "GVM/Text.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace gvm {

// One entry of a size report: a label and a byte count.
using SizeEntry = std::pair<Text, uint64_t>;
using SizeReport = std::vector<SizeEntry>;

class MemoryMeter {
public:
  // The bytes a heap block of n requested bytes takes (glibc malloc: an
  // 8-byte header, 16-byte granules, 32 bytes at least).
  static constexpr uint64_t block(size_t n) {
    uint64_t c = (static_cast<uint64_t>(n) + 8 + 15) & ~uint64_t{15};
    return c < 32 ? 32 : c;
  }
  // Per-node block of a std::map / std::set holding values of `valueSize`
  // bytes (a red-black node header is 32 bytes).
  static constexpr uint64_t treeNode(size_t valueSize) { return block(32 + valueSize); }

  void add(uint64_t bytes) { total_ += bytes; }
  void addBlock(size_t n) {
    if (n)
      total_ += block(n);
  }
  // True the first time p is met in this measurement.
  bool firstVisit(const void *p) { return seen_.insert(p).second; }

  // The heap part of a string (nothing when it fits inline).
  void addHeap(const std::string &s) {
    if (s.capacity() > kInlineCapacity)
      addBlock(s.capacity() + 1);
  }
  // The array of a vector (not the elements' own heap parts).
  template <class T, class A> void addArray(const std::vector<T, A> &v) { addBlock(v.capacity() * sizeof(T)); }

  uint64_t total() const { return total_; }

private:
  static constexpr size_t kInlineCapacity = 15;
  uint64_t total_ = 0;
  std::unordered_set<const void *> seen_;
};

// The heap parts of common shapes.
inline void measureHeap(MemoryMeter &m, const std::string &s) { m.addHeap(s); }
template <class T> void measureHeap(MemoryMeter &m, const std::vector<T> &v) {
  m.addArray(v);
  for (const auto &e : v)
    measureHeap(m, e);
}
template <class A, class B> void measureHeap(MemoryMeter &m, const std::pair<A, B> &p) {
  measureHeap(m, p.first);
  measureHeap(m, p.second);
}
inline void measureHeap(MemoryMeter &, int64_t) {}
template <class K, class V, class C> void measureHeap(MemoryMeter &m, const std::map<K, V, C> &mp) {
  for (const auto &kv : mp) {
    m.add(MemoryMeter::treeNode(sizeof(kv)));
    measureHeap(m, kv.first);
    measureHeap(m, kv.second);
  }
}
template <class K, class C> void measureHeap(MemoryMeter &m, const std::set<K, C> &s) {
  for (const auto &k : s) {
    m.add(MemoryMeter::treeNode(sizeof(k)));
    measureHeap(m, k);
  }
}

} // namespace gvm
