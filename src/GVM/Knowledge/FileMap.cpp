// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileMap.hpp"

namespace gvm {

FileData &FileMap::grow() {
  if (blocks_.empty() || blocks_.back().size() == kBlock)
    blocks_.emplace_back();
  Block &last = blocks_.back();
  // The first block grows as a vector does (a small map stays small); a
  // later one gets its full room at once (a copied map's last block has
  // none to spare), so it never moves.
  if (blocks_.size() > 1 && last.size() == last.capacity())
    last.reserve(kBlock);
  ++length_;
  present_.push_back(false);
  return last.emplace_back();
}

FileData &FileMap::obtain(FidIndex i, bool &created) {
  if (FileData *fd = find(i)) {
    created = false;
    return *fd;
  }
  created = true;
  ++count_;
  if (i >= 0 && static_cast<uint64_t>(i) < 2 * static_cast<uint64_t>(count_) + kSlack) {
    auto k = static_cast<size_t>(i);
    if (k == length_) {
      // The next index in a row (how the readers and the fold meet them);
      // no side key is below the new length, so none moves.
      FileData &fd = grow();
      present_[k] = true;
      return fd;
    }
    if (k >= length_) {
      while (length_ <= k)
        grow();
      // Side keys that the array now covers move into it.
      for (auto it = sparse_.lower_bound(0);
           it != sparse_.end() && static_cast<uint64_t>(it->first) <= k;) {
        auto j = static_cast<size_t>(it->first);
        at(j) = std::move(it->second);
        present_[j] = true;
        it = sparse_.erase(it);
      }
    }
    present_[k] = true;
    return at(k);
  }
  return sparse_[i];
}

void FileMap::prepareFill(size_t length, size_t count) {
  // The presence bits grow as pushing them one by one would have grown them.
  while (present_.capacity() < length)
    present_.reserve(present_.capacity() == 0 ? 1 : 2 * present_.capacity());
  present_.resize(length, false);
  for (size_t b = 0; b * kBlock < length; ++b)
    blocks_.emplace_back();
  length_ = length;
  count_ = count;
}

void FileMap::finishBlocks(size_t from, size_t to) {
  for (size_t b = from; b < to && b < blocks_.size(); ++b)
    buildBlock(b, std::min(kBlock, length_ - b * kBlock));
}

bool FileMap::operator==(const FileMap &o) const {
  if (count_ != o.count_)
    return false;
  std::vector<std::pair<FidIndex, const FileData *>> a, b;
  forEach([&](FidIndex i, const FileData &fd) { a.emplace_back(i, &fd); });
  o.forEach([&](FidIndex i, const FileData &fd) { b.emplace_back(i, &fd); });
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].first != b[k].first || !(*a[k].second == *b[k].second))
      return false;
  return true;
}

void FileMap::measureHeap(MemoryMeter &m) const {
  m.addArray(blocks_);
  for (const Block &b : blocks_)
    m.addArray(b);
  m.addBlock((present_.capacity() + 7) / 8);
  for (size_t k = 0; k < length_; ++k)
    if (present_[k])
      gvm::measureHeap(m, at(k));
  for (const auto &[i, fd] : sparse_) {
    m.add(MemoryMeter::treeNode(sizeof(std::pair<const FidIndex, FileData>)));
    gvm::measureHeap(m, fd);
  }
}

} // namespace gvm
