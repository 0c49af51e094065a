// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The known data's map from file index to file data.
//
// File indexes are dense (the registry hands them out 0, 1, 2, ...), so the
// map keeps them in an array indexed by the file index, which costs no node
// per file and finds an entry in constant time. The array is held in blocks
// of a fixed number of entries, so growing it never moves an entry and
// touches no memory but the new entries' (a replay meets a million files
// one after another). Keys far beyond the array (a damaged cache, a
// registry with gaps) go to an ordered side map instead, so a stray index
// never makes the array huge. Iteration is in ascending index order either
// way.
//
// Invariant: every key of the side map is negative or at least the array's
// length; growing the array moves the side keys it now covers into it.

#include "GVM.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/MemorySize.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace gvm {

class FileMap {
public:
  FileData *find(FidIndex i) {
    if (i >= 0 && static_cast<uint64_t>(i) < length_)
      return present_[static_cast<size_t>(i)] ? &at(static_cast<size_t>(i)) : nullptr;
    auto it = sparse_.find(i);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  const FileData *find(FidIndex i) const { return const_cast<FileMap *>(this)->find(i); }

  // The entry of i, created empty when absent (`created` tells which).
  FileData &obtain(FidIndex i, bool &created);
  // The entry of i made empty, for a reader to fill in place (a repeated
  // index: the later record replaces the earlier one).
  FileData &freshEntry(FidIndex i) {
    bool created = false;
    FileData &fd = obtain(i, created);
    if (!created)
      fd = FileData();
    return fd;
  }

  // Room for n entries of the indexes 1..n (the registry's) without growing
  // the array. Readers pass a bound derived from the input's size, never a
  // count read from it alone.
  void reserve(size_t n) {
    if (n == 0)
      return;
    blocks_.reserve((n + 1) / kBlock + 1);
    present_.reserve(n + 1);
  }

  // Filling an empty map in place from several threads, for a reader of
  // records whose indexes ascend: fillsArray tells whether obtain, on a map
  // of `before` entries all below i, keeps i in the array. prepareFill makes
  // the array `length` entries long, all absent, for `count` entries to come;
  // fillEntry makes entry k present and empty for the reader to fill, and
  // finishBlocks builds what remains absent of blocks [from, to). Threads may
  // work on distinct blocks side by side (a block's presence bits are whole
  // words of their own), each block's entries ascending; the map is whole
  // once every block is finished. The layout is the one obtain would build.
  static constexpr size_t kFillBlock = size_t{1} << 16;
  static bool fillsArray(FidIndex i, size_t before) {
    return i >= 0 && static_cast<uint64_t>(i) < 2 * static_cast<uint64_t>(before + 1) + kSlack;
  }
  void prepareFill(size_t length, size_t count);
  FileData &fillEntry(size_t k) {
    Block &b = buildBlock(k >> kBlockShift, (k & (kBlock - 1)) + 1);
    present_[k] = true;
    return b[k & (kBlock - 1)];
  }
  void finishBlocks(size_t from, size_t to);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // f(index, data) for every entry, ascending by index.
  template <class F> void forEach(F &&f) const { visitAscending(*this, f); }

  bool operator==(const FileMap &o) const;
  void measureHeap(MemoryMeter &m) const;

private:
  // Negative sparse indexes, the dense run, then the sparse rest.
  template <class Self, class F> static void visitAscending(Self &self, F &f) {
    auto it = self.sparse_.begin();
    for (; it != self.sparse_.end() && it->first < 0; ++it)
      f(it->first, it->second);
    for (size_t k = 0; k < self.length_; ++k)
      if (self.present_[k])
        f(static_cast<FidIndex>(k), self.at(k));
    for (; it != self.sparse_.end(); ++it)
      f(it->first, it->second);
  }

  // How far past the present entries the array may grow for one key.
  static constexpr uint64_t kSlack = 4096;
  // Entries per block: some 6 MiB of records.
  static constexpr size_t kBlockShift = 16;
  static constexpr size_t kBlock = size_t{1} << kBlockShift;
  static_assert(kBlock == kFillBlock);

  using Block = std::vector<FileData>;
  FileData &at(size_t k) { return blocks_[k >> kBlockShift][k & (kBlock - 1)]; }
  const FileData &at(size_t k) const { return blocks_[k >> kBlockShift][k & (kBlock - 1)]; }
  // One more entry at the end of the array, empty and absent.
  FileData &grow();
  // Block b built up to `size` entries, with the room grow gives it.
  Block &buildBlock(size_t b, size_t size) {
    Block &blk = blocks_[b];
    if (b > 0 && blk.capacity() < kBlock)
      blk.reserve(kBlock);
    while (blk.size() < size)
      blk.emplace_back();
    return blk;
  }

  // The array: entries 0..length_-1, block b holding kBlock * b onwards;
  // every block but the last is full.
  std::vector<Block> blocks_;
  size_t length_ = 0;
  std::vector<bool> present_;
  std::map<FidIndex, FileData> sparse_;
  size_t count_ = 0;
};

inline void measureHeap(MemoryMeter &m, const FileMap &fm) { fm.measureHeap(m); }

} // namespace gvm
