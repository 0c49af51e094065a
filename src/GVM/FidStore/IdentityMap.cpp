// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore/IdentityMap.hpp"

#include <atomic>

namespace gvm {

// Stamps are handed out to each thread in blocks, so drawing one is a plain
// increment.
uint64_t freshRegistryStamp() {
  static std::atomic<uint64_t> nextBlock{1};
  constexpr uint64_t kBlock = uint64_t{1} << 20;
  thread_local uint64_t next = 0, end = 0;
  if (next == end) {
    next = nextBlock.fetch_add(1, std::memory_order_relaxed) * kBlock;
    end = next + kBlock;
  }
  return next++;
}

void IdentityMap::assign(FidIndex i, FileId f) {
  stamp_ = freshRegistryStamp();
  if (i >= 1 && static_cast<uint64_t>(i) <= run_.size()) {
    run_[static_cast<size_t>(i - 1)] = std::move(f);
    return;
  }
  if (i < 1 || static_cast<uint64_t>(i) != run_.size() + 1) {
    spill_.insert_or_assign(i, std::move(f));
    return;
  }
  run_.push_back(std::move(f));
  // The run now reaches what was beyond the gap.
  while (!spill_.empty()) {
    auto next = spill_.find(static_cast<FidIndex>(run_.size() + 1));
    if (next == spill_.end())
      break;
    run_.push_back(std::move(next->second));
    spill_.erase(next);
  }
}

std::map<FidIndex, FileId> IdentityMap::toMap() const {
  std::map<FidIndex, FileId> out;
  forEachAscending([&](FidIndex i, const FileId &f) { out.emplace_hint(out.end(), i, f); });
  return out;
}

} // namespace gvm
